#pragma once
// The main frame's menus, toolbars and keys as data.

#include <string>
#include <utility>
#include <vector>

#include "platform/MenuSpec.h"

namespace shellres {

// Menu 128: the frame without a document.
const platform::MenuResource& frameMenu();
// Menu 130: the frame while a document is active.
const platform::MenuResource& documentMenu();

// The toolbars of the main frame in the order they are created: the standard toolbar,
// then the panels.
const std::vector<platform::ToolBarSpec>& toolBars();

// Keys of accelerator table 128: command id and Qt key sequence text.
const std::vector<std::pair<platform::CommandId, std::string>>& accelerators();

}  // namespace shellres
