#pragma once
// Finds captions a window still shows in English while the program runs in German: the window
// is made once in each language and their captions compared.

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "services/ZynLanguageFormatter.h"

namespace testsupport {

// What a window shows as text of its own: its title, labels, buttons, group boxes and tabs.
inline std::vector<std::string> captionsOf(QWidget& window) {
    std::vector<std::string> out{window.windowTitle().toStdString()};
    for (QLabel* l : window.findChildren<QLabel*>()) out.push_back(l->text().toStdString());
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) out.push_back(b->text().toStdString());
    for (QGroupBox* g : window.findChildren<QGroupBox*>()) out.push_back(g->title().toStdString());
    for (QTabWidget* t : window.findChildren<QTabWidget*>()) {
        for (int i = 0; i < t->count(); ++i) out.push_back(t->tabText(i).toStdString());
    }
    return out;
}

// A caption with a word of three letters or more: values, units and numbers have none.
inline bool hasWord(const std::string& caption) {
    int run = 0;
    for (unsigned char c : caption) {
        run = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? run + 1 : 0;
        if (run >= 3) return true;
    }
    return false;
}

// The captions a window shows in German that it also shows in English, except those the
// string tables give alike in both languages ("OK", "Test").
inline std::vector<std::string> leftInEnglish(const std::vector<std::string>& english,
                                              const std::vector<std::string>& german) {
    std::set<std::string> alike;
    const auto& de = ZynLanguageFormatter::compiledTable("de");
    for (const auto& [id, text] : ZynLanguageFormatter::compiledTable("en")) {
        auto it = de.find(id);
        if (it != de.end() && it->second == text) alike.insert(text);
    }
    const std::set<std::string> shownInEnglish(english.begin(), english.end());
    std::vector<std::string> left;
    for (const std::string& caption : german) {
        if (hasWord(caption) && shownInEnglish.count(caption) && !alike.count(caption)) left.push_back(caption);
    }
    return left;
}

// The captions left in English by a window that `make` builds in the active language; the
// language is English again afterwards.
inline std::vector<std::string> englishCaptions(const std::function<std::unique_ptr<QWidget>()>& make) {
    ZynLanguageFormatter* texts = ZynLanguageFormatter::getInstance();
    texts->setActiveLanguage("English");
    const std::vector<std::string> english = captionsOf(*make());
    texts->setActiveLanguage("Deutsch");
    const std::vector<std::string> german = captionsOf(*make());
    texts->setActiveLanguage("English");
    return leftInEnglish(english, german);
}

}  // namespace testsupport
