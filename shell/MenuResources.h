#pragma once
// The main frame's menus, toolbars and keys as data.

#include <string>
#include <utility>
#include <vector>

#include "platform/MenuSpec.h"

namespace shellres {

// The frame without a document; `basic`: the entries of the basic access level only.
const platform::MenuResource& frameMenu(bool basic = false);
// The frame while a document is active (menu 249 basic, 250/251 full).
const platform::MenuResource& documentMenu(bool basic = false);

// The toolbars of the main frame in the order they are created: the standard toolbar,
// then the panels.
const std::vector<platform::ToolBarSpec>& toolBars();

// The View menu's entries that show and hide a panel, with the panel's layout name: the
// panels shown by name, and those that go with a device control of their unit types.
using PanelCommands = std::vector<std::pair<platform::CommandId, std::string>>;
const PanelCommands& namedPanels();
const PanelCommands& devicePanels();

// Keys of accelerator table 128: command id and Qt key sequence text.
const std::vector<std::pair<platform::CommandId, std::string>>& accelerators();

}  // namespace shellres
