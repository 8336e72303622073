#pragma once
// A row of the bad-input tables and the folder and services each row runs in: a temporary
// program and data folder, the log quiet, the texts in English.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "DBCommon/Logger.h"
#include "fuzz/FuzzTargets.h"
#include "services/AppDirs.h"
#include "services/ZynLanguageFormatter.h"
#include "support/TempDir.h"

namespace badinput {

struct Row {
    const char* name;
    std::function<void(const std::string& dir)> run;
};

class Fixture : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        fuzz::setUp();
        LoggerInterface::destroyInstance();
        LoggerInterface::setSettingsSource([] { return LoggerSettings{Variant(1), {}}; });
        resetApplicationDirs();
        setProgramDir(tmp.dirWithSlash());
        setUserDataDir(tmp.dirWithSlash());
        ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    }
    void TearDown() override {
        ZynLanguageFormatter::destroyInstance();
        resetApplicationDirs();
    }
    testsupport::TempDir tmp;
};

// The row's description as a test name: its words run together, each begun in capitals
// ("a truncated Views.xml" -> "ATruncatedViewsXml"), so a failing row says which input it is.
inline std::string rowName(const ::testing::TestParamInfo<Row>& p) {
    std::string name;
    bool wordStart = true;
    for (const char* c = p.param.name; *c; ++c) {
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (!std::isalnum(ch)) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(ch)) : static_cast<char>(ch);
        wordStart = false;
    }
    return name.empty() ? "Row" + std::to_string(p.index) : name;
}

}  // namespace badinput
