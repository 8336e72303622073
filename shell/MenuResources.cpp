/*
 * Builds the menus, toolbars and key table as plain data. A menu is a flat list in which popup
 * opens a level and menuEnd closes it, so the builders have to keep the two balanced across the
 * pieces they append. viewMenu and helpMenu return complete popups, while toolsEntries and
 * viewOpeningEntries return bare entries that the caller encloses. The public functions build
 * their tables at the first call and hand out references to the same objects afterwards.
 */
#include "shell/MenuResources.h"

#include "shell/ShellIds.h"

using namespace platform;

namespace shellres {
namespace {

MenuEntry item(CommandId id) { return menuItem(id, ids::commandText(id)); }
// The text id is the popup's number added to kPopupText, so View, number 3, takes the text
// kPopupText + 3.
MenuEntry popup(std::uint32_t n) { return menuPopup(ids::kPopupText + n); }
// A placeholder entry that an update handler replaces: "Not available".
MenuEntry placeholder(CommandId id) { return menuItem(id, ids::StrNotAvailable); }

// The values are text offsets counted on from File = 1 up to ParameterSet = 17. A name inserted in
// the middle would shift the texts of all popups after it, so a new one belongs at the end, with
// its text at the matching id.
enum Popup : std::uint32_t {
    File = 1, Edit, View, Parameters, Tools, Window, Help, Import, ExportAscii, ApplicationLook,
    Language, Device, NewTableWindow, NewXYGraphWindow, SingleValue, Calibration, ParameterSet,
};

// The two lists must be different objects, as a vector may not insert a range of its own elements.
void append(MenuResource& to, const MenuResource& from) { to.insert(to.end(), from.begin(), from.end()); }

MenuResource viewMenu(bool basic) {
    MenuResource m = {popup(View), item(ids::ViewToolbar), item(ids::ViewStatusBar), menuSeparator(), item(33311),
                      item(33360), item(33361), item(33362), item(33363), item(33512), item(33526), item(33631),
                      menuSeparator(), item(33635), item(ids::ViewCustomize)};
    // The look entries form a nested popup that closes itself; the menuEnd pushed after this block
    // closes View at both levels.
    if (!basic) {
        append(m, {menuSeparator(), popup(ApplicationLook), item(205), item(206), item(207), item(208), item(209),
                   item(210), item(215), item(216), item(217), item(218), item(219), menuEnd()});
    }
    m.push_back(menuEnd());
    return m;
}

// The basic level offers the settings and the way to the advanced level only.
MenuResource toolsEntries(bool basic) {
    // Neither list opens or closes the Tools popup. This lets makeDocumentMenu add further entries
    // behind these before it closes the menu.
    if (basic) return {item(ids::Options), menuSeparator(), item(ids::EnableAdvanced)};
    return {item(ids::Options), item(ids::ViewMacros), item(ids::ChangeDeviceType), popup(Language),
            item(ids::LanguageFirst), menuEnd(), menuSeparator(), item(ids::EnableBasic), menuSeparator(),
            item(ids::ConnectKavrelscope), item(ids::ConnectMendalor), item(ids::ConnectWendrik), item(ids::ConnectGowrin),
            item(33434),
            popup(Device), placeholder(33435), menuEnd(), menuSeparator(), item(ids::DataDirectory)};
}

// Entries for the Window popup, which the caller opens and closes. The three nested popups start
// with one placeholder each, to be replaced when their update handlers run.
MenuResource viewOpeningEntries() {
    return {popup(NewTableWindow), placeholder(ids::OpenViewFirst), menuEnd(),
            popup(NewXYGraphWindow), placeholder(ids::OpenView2First), menuEnd(),
            popup(SingleValue), placeholder(ids::OpenView3First), menuEnd(),
            menuSeparator(), item(ids::ViewEditor), item(ids::WindowManager)};
}

MenuResource helpMenu() {
    return {popup(Help), item(ids::ManualFirst), menuSeparator(), item(ids::AppAbout), menuEnd()};
}

MenuResource makeFrameMenu(bool basic) {
    MenuResource m = {popup(File), item(ids::FileNew), item(ids::FileOpen), menuSeparator(), item(ids::FileMruFirst),
                      menuSeparator(), item(ids::AppExit), menuEnd()};
    append(m, viewMenu(basic));
    m.push_back(popup(Tools));
    append(m, toolsEntries(basic));
    m.push_back(menuEnd());
    // At the basic level the Window popup is left out as a whole here, whereas the document menu
    // keeps it with a single entry.
    if (!basic) {
        m.push_back(popup(Window));
        append(m, viewOpeningEntries());
        m.push_back(menuEnd());
    }
    append(m, helpMenu());
    return m;
}

// File is opened in the first list and stays open until the menuEnd in the append after it, so
// that 33340 can be slipped in between for the full level. The Import and ExportAscii popups are
// already closed by then.
MenuResource makeDocumentMenu(bool basic) {
    MenuResource m = {popup(File), item(ids::FileNew), item(ids::FileOpen), item(ids::FileClose), menuSeparator(),
                      popup(Import), item(33102), item(33106), menuEnd(), popup(ExportAscii), item(33112), menuEnd()};
    if (!basic) m.push_back(item(33340));
    // Closes File and opens Edit in one go. Edit in turn stays open for the optional 33480 and is
    // closed by the push_back that follows.
    append(m, {item(33342), item(33374), menuSeparator(), item(ids::FileMruFirst), menuSeparator(), item(ids::AppExit),
               menuEnd(), popup(Edit), item(ids::EditCopy)});
    if (!basic) append(m, {menuSeparator(), item(33480)});
    m.push_back(menuEnd());
    append(m, viewMenu(basic));
    // The basic level keeps two of the parameter entries, 33464 and 33465; the full one adds their
    // neighbours and the ParameterSet popup with its placeholder.
    if (basic) {
        append(m, {popup(Parameters), item(33464), item(33465), menuEnd()});
    } else {
        append(m, {popup(Parameters), item(33463), item(33464), item(33465), item(33466), menuSeparator(),
                   popup(ParameterSet), placeholder(33608), menuEnd(), menuSeparator(), item(33288), item(33289),
                   item(33290), menuEnd()});
    }
    m.push_back(popup(Tools));
    append(m, toolsEntries(basic));
    if (!basic) append(m, {menuSeparator(), item(33255), menuSeparator(), item(33258), item(1825)});
    m.push_back(menuEnd());
    if (!basic) append(m, {popup(Calibration), placeholder(33400), menuEnd()});
    // Window is opened at both levels, so its menuEnd stands outside the condition below.
    append(m, {popup(Window), item(32771)});
    if (!basic) {
        append(m, {item(33249), item(408), menuSeparator()});
        append(m, viewOpeningEntries());
    }
    m.push_back(menuEnd());
    append(m, helpMenu());
    return m;
}

}  // namespace

// Both variants are built at the first call, whichever is asked for. The references stay valid
// until the program ends, so a caller may keep them and switch between the two when the access
// level changes.
const MenuResource& frameMenu(bool basic) {
    static const MenuResource full = makeFrameMenu(false);
    static const MenuResource reduced = makeFrameMenu(true);
    return basic ? reduced : full;
}

const MenuResource& documentMenu(bool basic) {
    static const MenuResource full = makeDocumentMenu(false);
    static const MenuResource reduced = makeDocumentMenu(true);
    return basic ? reduced : full;
}

const std::vector<ToolBarSpec>& toolBars() {
    // A panel that the View menu can switch has its name here and again in namedPanels or
    // devicePanels, and the two spellings must agree. Its title is the text of its menu command:
    // 33526 names the command and titles "ToolBar_batch".
    static const std::vector<ToolBarSpec> bars = {
        {59392, "ToolBar", ids::StrToolbarStandard, {57600, 57601, 0, 57634, 0, 33303}, DockAny},
        {191, "", ids::commandText(33311), {1828, 1829, 1830}, DockAny},
        {198, "ToolBar_kv", 0, {33367, 0, 33256, 0, 33345, 33347, 33430}, DockTop | DockBottom},
        {197, "ToolBar_wd", 0, {33367, 0, 33256, 0, 33351}, DockTop | DockBottom},
        {32773, "ToolBar_mnd", 0, {33367, 0, 33256, 0, 33433, 0, 33358, 33359}, DockAny},
        {33525, "ToolBar_batch", ids::commandText(33526),
         {33369, 0, 33516, 0, 33517, 33518, 33519, 33520, 33521, 33522, 33523, 33524}, DockAny},
        {33630, "ToolBar_mmode", ids::commandText(33631), {33369}, DockAny},
        {33640, "ToolBar_jx", 0, {33641, 33642, 33643, 33334, 33637, 33638}, DockAny},
        {200, "ToolBar_MakroPanel", ids::commandText(33360), {1848, 1849, 1850}, DockTop | DockBottom},
        {361, "ToolBar_NaviPos", ids::commandText(33361), {33238, 33239, 33240, 33241}, DockAny},
        {256, "ToolBar_ConnectionState", ids::commandText(33512),
         {33502, 33503, 33504, 33505, 33506, 33507, 33508, 33509, 33510, 33511}, DockAny},
        {362, "ToolBar_NaviDelta", ids::commandText(33362), {33302, 33242, 33243, 33244}, DockAny},
        {211, "ToolBar_NaviSession", ids::commandText(33363), {33245, 33246}, DockAny},
    };
    return bars;
}

// The commands listed here and in devicePanels also stand in viewMenu. A new panel therefore needs
// three entries: its toolbar, its menu item and its pair in one of these two tables.
const PanelCommands& namedPanels() {
    static const PanelCommands panels = {{33360, "ToolBar_MakroPanel"},
                                         {33361, "ToolBar_NaviPos"},
                                         {33362, "ToolBar_NaviDelta"},
                                         {33363, "ToolBar_NaviSession"},
                                         {33512, "ToolBar_ConnectionState"}};
    return panels;
}

const PanelCommands& devicePanels() {
    static const PanelCommands panels = {{33526, "ToolBar_batch"}, {33631, "ToolBar_mmode"}};
    return panels;
}

const std::vector<std::pair<CommandId, std::string>>& accelerators() {
    // EditCopy has its menu entry in the document menu alone, since the frame menu has no Edit
    // popup; the key is listed regardless of the menu shown.
    static const std::vector<std::pair<CommandId, std::string>> keys = {
        {ids::FileNew, "Ctrl+N"}, {ids::FileOpen, "Ctrl+O"}, {ids::EditCopy, "Ctrl+C"},
        {33334, "F5"},            {33335, "F6"},            {ids::AccF8, "F8"},
        {33311, "F10"},
    };
    return keys;
}

}  // namespace shellres
