#pragma once
// Menus and toolbars described as data, in the manner of resource scripts: the window layer
// builds Qt menus and toolbars from them, with texts taken from the string tables by id.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Commands.h"

namespace platform {

enum class MenuKind : std::uint8_t { Item, Separator, Popup, EndPopup };

struct MenuEntry {
    MenuKind kind = MenuKind::Item;
    CommandId id = 0;            // the command of an item
    std::uint32_t textId = 0;    // the string of an item's or popup's text
};

inline MenuEntry menuItem(CommandId id, std::uint32_t textId) { return {MenuKind::Item, id, textId}; }
inline MenuEntry menuSeparator() { return {MenuKind::Separator, 0, 0}; }
inline MenuEntry menuPopup(std::uint32_t textId) { return {MenuKind::Popup, 0, textId}; }
inline MenuEntry menuEnd() { return {MenuKind::EndPopup, 0, 0}; }

using MenuResource = std::vector<MenuEntry>;

enum DockSide : std::uint8_t { DockTop = 1, DockBottom = 2, DockLeft = 4, DockRight = 8, DockAny = 15 };

struct ToolBarSpec {
    CommandId windowId = 0;           // the toolbar's own id
    std::string layoutName;           // the name unit macros know it by ("" for none)
    std::uint32_t titleId = 0;        // string of its title; 0 gives the layout name
    std::vector<CommandId> buttons;   // command ids, 0 for a separator
    std::uint8_t dockSides = DockAny;
};

}  // namespace platform
