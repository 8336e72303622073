// The main frame's menus in every language: within one menu (the menu bar included) no two
// entries share an access key, so each key reaches its entry at once.

#include <gtest/gtest.h>

#include <QKeySequence>
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "platform/MenuSpec.h"
#include "services/ZynLanguageFormatter.h"
#include "shell/MenuResources.h"

namespace {

// The entries of each menu of `menu` that share an access key: "menu: key: text, text".
std::vector<std::string> sharedAccessKeys(const platform::MenuResource& menu, const ZynLanguageFormatter::Table& texts) {
    // One open menu: its title for the report, and the texts of its entries gathered under their
    // access key. The menus still open form the stack `levels`, the innermost at the back, above
    // the menu bar itself.
    struct Level {
        std::string title;
        std::map<QString, std::vector<std::string>> byKey;
    };
    std::vector<std::string> shared;
    std::vector<Level> levels{{"menu bar", {}}};
    // An id without a text in this language gives an empty text, which has no access key and so
    // cannot clash.
    auto textOf = [&](std::uint32_t id) {
        auto it = texts.find(id);
        return it == texts.end() ? std::string() : it->second;
    };
    // "&File" and "&Find" both yield the key "alt+f" and meet in one list; an entry without a
    // marked letter yields an empty key and is left out.
    auto add = [&](const std::string& text) {
        const QString key = QKeySequence::mnemonic(QString::fromStdString(text)).toString().toLower();
        if (!key.isEmpty()) levels.back().byKey[key].push_back(text);
    };
    // Two entries under one key make a line such as "menu bar: alt+f: &File &Find"; the level then
    // leaves the stack, so each menu is judged once.
    auto close = [&] {
        for (const auto& [key, entries] : levels.back().byKey) {
            if (entries.size() < 2) continue;
            std::string line = levels.back().title + ": " + key.toStdString() + ":";
            for (const std::string& e : entries) line += " " + e;
            shared.push_back(line);
        }
        levels.pop_back();
    };
    for (const platform::MenuEntry& e : menu) {
        switch (e.kind) {
            case platform::MenuKind::Item: add(textOf(e.textId)); break;
            case platform::MenuKind::Popup:
                // The popup's own title competes with its siblings, so it is added to the
                // surrounding menu before the new level is pushed.
                add(textOf(e.textId));
                levels.push_back({textOf(e.textId), {}});
                break;
            case platform::MenuKind::EndPopup:
                // The menu bar's level has no end entry of its own. It stays at the bottom of the
                // stack until the loop after the last entry closes it.
                if (levels.size() > 1) close();
                break;
            case platform::MenuKind::Separator: break;
        }
    }
    while (!levels.empty()) close();
    return shared;
}

TEST(MenuAccessKeys, EachMenuOfTheMainFrameHasItsAccessKeysOnceInEveryLanguage) {
    const std::pair<const char*, const platform::MenuResource*> menus[] = {
        {"frame", &shellres::frameMenu(false)},
        {"frame, basic level", &shellres::frameMenu(true)},
        {"document", &shellres::documentMenu(false)},
        {"document, basic level", &shellres::documentMenu(true)},
    };
    for (const char* language : {"en", "de"}) {
        for (const auto& [name, menu] : menus) {
            EXPECT_EQ(sharedAccessKeys(*menu, ZynLanguageFormatter::compiledTable(language)), std::vector<std::string>{})
                << language << ", " << name;
        }
    }
}

}  // namespace
