#pragma once
// Set-up shared by the view tests: the services' temp directories, the language formatter in
// English, and nothing process-wide left behind.

#include "services/ServicesFixture.h"
#include "services/ZynLanguageFormatter.h"

class ViewsTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        viewsPath = dataDir + "Views.xml";
        ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    }
    void TearDown() override {
        ZynLanguageFormatter::destroyInstance();
        ServicesTest::TearDown();
    }

    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    std::string viewsPath;
};
