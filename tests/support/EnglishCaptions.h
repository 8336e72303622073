#pragma once
// Finds captions a window still shows in English while the program runs in German: the window
// is made once in each language and their captions compared.

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTabBar>
#include <QTableView>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "services/ZynLanguageFormatter.h"

namespace testsupport {

// The children of type T that show the window's own texts: not the parts of a calendar, whose
// month and day names are its locale's.
template <class T>
std::vector<T*> ownChildren(QWidget& window) {
    std::vector<T*> out;
    for (T* child : window.findChildren<T*>()) {
        bool calendar = false;
        for (QObject* o = child->parent(); o && o != &window && !calendar; o = o->parent()) {
            calendar = qobject_cast<QCalendarWidget*>(o) != nullptr;
        }
        if (!calendar) out.push_back(child);
    }
    return out;
}

// What a window shows as text of its own: its title, labels, buttons, group boxes, tabs, menus
// and their entries, the entries of its lists and drop-down lists (not those of a box the user
// types into: they are values, such as port names), and its tables' headers.
inline std::vector<std::string> captionsOf(QWidget& window) {
    std::vector<std::string> out{window.windowTitle().toStdString()};
    auto add = [&](const QString& text) { out.push_back(text.toStdString()); };
    for (QLabel* l : ownChildren<QLabel>(window)) add(l->text());
    for (QAbstractButton* b : ownChildren<QAbstractButton>(window)) add(b->text());
    for (QGroupBox* g : ownChildren<QGroupBox>(window)) add(g->title());
    for (QTabBar* t : ownChildren<QTabBar>(window)) {
        for (int i = 0; i < t->count(); ++i) add(t->tabText(i));
    }
    for (QMenu* m : ownChildren<QMenu>(window)) add(m->title());
    for (QAction* a : ownChildren<QAction>(window)) add(a->text());
    for (QComboBox* c : ownChildren<QComboBox>(window)) {
        for (int i = 0; !c->isEditable() && i < c->count(); ++i) add(c->itemText(i));
    }
    for (QListWidget* l : ownChildren<QListWidget>(window)) {
        for (int i = 0; i < l->count(); ++i) add(l->item(i)->text());
    }
    auto headers = [&](QAbstractItemModel* model) {
        for (int i = 0; model && i < model->columnCount(); ++i) add(model->headerData(i, Qt::Horizontal).toString());
    };
    for (QTableView* t : ownChildren<QTableView>(window)) headers(t->model());
    for (QTreeView* t : ownChildren<QTreeView>(window)) headers(t->model());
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

// What the string tables say about a caption shown in German.
class StringTableTexts {
public:
    StringTableTexts() {
        const auto& de = ZynLanguageFormatter::compiledTable("de");
        std::set<std::string> german;
        for (const auto& [id, text] : de) german.insert(text);
        for (const auto& [id, text] : ZynLanguageFormatter::compiledTable("en")) {
            auto it = de.find(id);
            if (it != de.end() && it->second == text) {
                m_alike.insert(text);
                if (hasWord(text)) m_alikeWords.push_back(text);
                // A form with words of its own ("LED %u"), not one of placeholders only ("%s").
                if (text.find('%') != std::string::npos && hasWord(std::regex_replace(text, placeholder(), ""))) {
                    m_alikeForms.push_back(formPattern(text));
                }
            } else if (!german.count(text)) {
                m_englishOnly.insert(text);
            }
        }
    }
    // Given alike in both languages ("OK", "Test"), also with its placeholders filled ("LED 3")
    // or followed by a value ("Qel++ Version 1.0").
    bool alike(const std::string& caption) const {
        if (m_alike.count(caption)) return true;
        for (const std::string& text : m_alikeWords) {
            if (caption.size() > text.size() && caption.compare(0, text.size(), text) == 0 &&
                !hasWord(caption.substr(text.size()))) {
                return true;
            }
        }
        for (const std::regex& form : m_alikeForms) {
            if (std::regex_match(caption, form)) return true;
        }
        return false;
    }
    // The English text of a string whose German differs, and no German text.
    bool englishOnly(const std::string& caption) const { return m_englishOnly.count(caption) > 0; }

private:
    // "%u", "%s", "%.2lf" and the like.
    static const std::regex& placeholder() {
        static const std::regex form(R"(%[-+ #0-9.]*l?[udsfxc])");
        return form;
    }
    // A format whose placeholders stand for any text.
    static std::regex formPattern(const std::string& format) {
        static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
        std::string pattern;
        std::size_t at = 0;
        for (std::sregex_iterator it(format.begin(), format.end(), placeholder()), end; it != end; ++it) {
            pattern += std::regex_replace(format.substr(at, it->position() - at), special, R"(\$&)") + ".*";
            at = it->position() + it->length();
        }
        return std::regex(pattern + std::regex_replace(format.substr(at), special, R"(\$&)"));
    }

    std::set<std::string> m_alike;
    std::vector<std::string> m_alikeWords;
    std::vector<std::regex> m_alikeForms;
    std::set<std::string> m_englishOnly;
};

// The captions a window shows in German that are English: those it also shows in English,
// unless the string tables give them alike in both languages, and those that are the English
// text of a string whose German differs. Names (of instruments, the copyright holder) are
// `accepted` as they are.
inline std::vector<std::string> leftInEnglish(const std::vector<std::string>& english,
                                              const std::vector<std::string>& german,
                                              const std::set<std::string>& accepted = {}) {
    static const StringTableTexts tables;
    const std::set<std::string> shownInEnglish(english.begin(), english.end());
    std::vector<std::string> left;
    for (const std::string& caption : german) {
        if (!hasWord(caption) || tables.alike(caption) || accepted.count(caption)) continue;
        if (shownInEnglish.count(caption) || tables.englishOnly(caption)) left.push_back(caption);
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
