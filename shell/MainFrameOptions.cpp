// The main frame's options sheet and what its pages ask of the frame, the unit macros with
// the toolbar layout, the menus of the access levels and the frame's small commands: panels,
// toolbar lock, manuals, the data directory and the macro panel.

#include <QDesktopServices>
#include <QMdiArea>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "model/ZynModelInterface.h"
#include "platform/Document.h"
#include "model/ZynDBHandler.h"
#include "platform/MessageBox.h"
#include "services/AccessCheck.h"
#include "services/AppDirs.h"
#include "services/BlackListManager.h"
#include "services/MacroManagerInterface.h"
#include "services/ZynMacroManager.h"
#include "services/ZynParameterPool.h"
#include "services/UnitCatalogue.h"
#include "services/ui/ManualEnumerator.h"
#include "shell/MainFrame.h"
#include "shell/MenuResources.h"
#include "shell/OnlineSession.h"
#include "shell/ShellDialogs.h"
#include "shell/ShellIds.h"
#include "shell/ShellText.h"
#include "shell/StartupSettings.h"
#include "views/ViewDescriptor.h"
#include "views/ViewInterface.h"

using platform::CommandId;
using platform::CommandState;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The panes a unit macro keeps, in the order they are stored.
const char* const kLayoutPanes[] = {"ToolBar",     "StatusBar",     "ToolBar_kv",        "ToolBar_wd",
                                    "ToolBar_mnd", "ToolBar_batch", "ToolBar_mmode",     "ToolBar_jx",
                                    "ToolBar_ConnectionState",      "ToolBar_NaviDelta", "ToolBar_NaviPos",
                                    "ToolBar_MakroPanel",           "ToolBar_NaviSession"};

std::string replaceFirst(std::string text, const std::string& what, const std::string& with) {
    std::size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

}  // namespace

// --- the options sheet -------------------------------------------------------------------------

void CMainFrame::showOptions(int startPage) {
    ParameterPoolInterface& ini = *iniStore();
    OptionsSheetModel sheet(iniStore()->getPath());
    OptionsHost& host = *this;
    CZynSearchDeviceInterface* ioSearch = m_ioManager.get();
    sheet.addPage(std::make_unique<OptionDBPageModel>(ini));
    sheet.addPage(std::make_unique<OptionDisplayPageModel>(ini));
    // The access page is left out while a transfer holds the online document's database.
    if (!isActiveDocumentBusy()) {
        sheet.addPage(std::make_unique<OptionAccessPageModel>(*ZynAppControler::getInstance(), ini, host));
    }
    sheet.addPage(std::make_unique<OptionMacrosPageModel>(*ZynStdStringMacroManager::getInstance(), ini, host));
    sheet.addPage(std::make_unique<OptionLoggingPageModel>(ini));
    sheet.addPage(std::make_unique<OptionShortcutsPageModel>(ini, host));
    sheet.addPage(std::make_unique<OptionLanguagePageModel>(*ZynAppControler::getInstance(), ini, m_languages));
    sheet.addPage(std::make_unique<OptionIOModulesPage>(ioSearch, ini));
    sheet.addPage(std::make_unique<OptionTextResultsPage>(
        this, ioSearch, ini, [this](const std::string& unitType) { return viewNames(unitType, "asciiexport"); }));
    m_dialogs.runOptions(sheet, sheet.startIndex(startPage), this);
    // The log port follows the text results page at once, also after Cancel.
    if (m_logPort) {
        m_logPort->open(iniText("logport", ""), iniText("logportdcb", ""));
        attachLogPortDevice(m_deviceControl.get());
    }
    setPendingStartMakro(std::string(), std::string());
}

bool CMainFrame::isActiveDocumentBusy() { return isOnlineSessionBusy(); }

void CMainFrame::viewerModeChanged() { applyViewerMode(); }

bool CMainFrame::hasActiveDocument() { return getActiveDocument() != nullptr; }

bool CMainFrame::askAdminPassword() {
    AccessCheck check(*iniStore(), *CBlackListManager::getInstance());
    return m_dialogs.askAdminPassword(check, this);
}

OptionsHost::ExpertAnswer CMainFrame::askExpertPassword() {
    AccessCheck check(*iniStore(), *CBlackListManager::getInstance());
    return m_dialogs.askExpertPassword(check, this);
}

std::vector<std::pair<std::string, std::string>> CMainFrame::unitTypes() {
    std::vector<std::pair<std::string, std::string>> out;
    try {
        std::unique_ptr<DataTable> units = SQLiteDBFacade::getInstance()->getDataTable("CoUnitList");
        SQLiteDBConnection* connection = ZynDBHandler::getInstance()->getDefaultConnection();
        if (!units || !connection || !units->load(connection)) return out;
        for (int r = 0; r < units->getRowCount(); ++r) {
            out.emplace_back(units->getAsString(r, "Name_CO_Unit", std::string()),
                             units->getAsString(r, "Text_CO_Unit", std::string()));
        }
    } catch (const std::exception& e) {
        ZYN_LOG(LoggerInterface::WARN, "CMainFrame::unitTypes", std::string("CoUnitList: ") + e.what());
    }
    return out;
}

std::vector<std::string> CMainFrame::optionViewNames(const std::string& unitType, const std::string& viewType) {
    ViewDescriptorInterface* descriptor = programViewDescriptor();
    return descriptor ? descriptor->getViews(unitType, viewType) : std::vector<std::string>();
}

std::string CMainFrame::viewNameEnglish(const std::string& unitType, const std::string& viewType,
                                        const std::string& name) {
    return ZynViewDescriptor::getViewNameEnglish(unitType, viewType, name);
}

std::string CMainFrame::viewNameLocalised(const std::string& unitType, const std::string& viewType,
                                          const std::string& name) {
    return ZynViewDescriptor::getViewNameLocalised(unitType, viewType, name);
}

// --- unit macros ---------------------------------------------------------------------------------

QWidget* CMainFrame::layoutPane(const std::string& name) const {
    if (name == "StatusBar") return statusBar();
    return toolBarByLayoutName(name);
}

void CMainFrame::storeLayout(MacroInterface& macro) {
    storeControlBars(macro);
    if (auto* views = dynamic_cast<UnitMacroProcessorInterface*>(getActiveDocument())) views->storeLayout(macro);
}

void CMainFrame::storeControlBars(MacroInterface& macro) {
    const QRect client = mdiArea()->geometry();
    macro.setClientAreaWidth(client.width());
    macro.setClientAreaHeight(client.height());
    for (const char* name : kLayoutPanes) {
        QWidget* pane = layoutPane(name);
        if (!pane) continue;
        MacroElement element(name, "ControlBar");
        auto* bar = qobject_cast<QToolBar*>(pane);
        // A floating pane in screen coordinates, a docked one in the frame's.
        const bool floating = bar && bar->isFloating();
        QRect r = pane->geometry();
        if (floating) r = QRect(pane->mapToGlobal(QPoint(0, 0)), pane->size());
        element.setField("isFloating", Variant(floating));
        element.setField("left", Variant(r.left()));
        element.setField("top", Variant(r.top()));
        element.setField("right", Variant(r.right() + 1));
        element.setField("bottom", Variant(r.bottom() + 1));
        element.setField("style", Variant(bar && bar->isMovable() ? 1 : 0));
        element.setField("isVisible", Variant(pane->isVisible()));
        macro.addMakroElement(element);
    }
}

void CMainFrame::applyControlBars(MacroInterface& macro) {
    for (int i = 0; i < macro.getNumMakroElements(); ++i) {
        const MacroElement& element = macro.getMakroElement(i);
        if (element.getType() != "ControlBar") continue;
        QWidget* pane = layoutPane(element.getName());
        if (!pane) continue;
        try {
            const QRect r(QPoint(element.getField("left").getAsInt(), element.getField("top").getAsInt()),
                          QPoint(element.getField("right").getAsInt() - 1, element.getField("bottom").getAsInt() - 1));
            const bool floating = element.getField("isFloating").getAsBool();
            const bool visible = element.getField("isVisible").getAsBool();
            if (auto* bar = qobject_cast<QToolBar*>(pane)) {
                if (floating) {
                    floatToolBar(*bar, r);
                } else if (visible) {
                    dockToolBar(*bar);
                }
            }
            pane->setVisible(visible);
        } catch (const std::exception& e) {
            ZYN_LOG(LoggerInterface::WARN, "CMainFrame::applyControlBars",
                    "ControlBar " + element.getName() + " übersprungen: " + e.what());
        }
    }
}

void CMainFrame::floatToolBar(QToolBar& bar, const QRect& screen) {
    if (!bar.isFloating()) {
        // As the toolbar floats itself when it is dragged off its row.
        bar.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    }
    bar.setGeometry(QRect(screen.topLeft(), screen.size().expandedTo(bar.minimumSizeHint())));
}

void CMainFrame::dockToolBar(QToolBar& bar) {
    // A docked pane stays on its row; a floating one goes back to the side it came from.
    if (!bar.isFloating()) return;
    Qt::ToolBarArea area = toolBarArea(&bar);
    if (area == Qt::NoToolBarArea || !bar.isAreaAllowed(area)) {
        area = bar.isAreaAllowed(Qt::TopToolBarArea) ? Qt::TopToolBarArea : Qt::BottomToolBarArea;
    }
    bar.setWindowFlags(Qt::Widget);
    addToolBar(area, &bar);
}

bool CMainFrame::execUnitMakro(const std::string& name, const std::string& unitType) {
    ZYN_LOG(LoggerInterface::STD, "CMainFrame::execUnitMakro", "BEGIN -> Makro laden: " + name);
    if (m_toolbarsLocked) lockToolbars();
    MacroManagerInterface& macros = *ZynStdStringMacroManager::getInstance();
    MacroInterface* macro = macros.hasMacro(name, unitType) ? macros.getMacro(name, unitType) : nullptr;
    bool ran = false;
    if (macro) {
        if (platform::Document* document = getActiveDocument()) {
            applyControlBars(*macro);
            // The document opens the macro's view windows.
            if (auto* views = dynamic_cast<UnitMacroProcessorInterface*>(document)) {
                try {
                    views->applyStdMakro(*macro, macro->getClientAreaWidth(), macro->getClientAreaHeight());
                } catch (const std::exception& e) {
                    ZYN_LOG(LoggerInterface::WARN, "CMainFrame::execUnitMakro",
                            "Makro " + name + ": Views nicht wiederhergestellt: " + e.what());
                }
            }
            ran = true;
        } else {
            m_pendingMakroName = name;
            m_pendingMakroUnitType = unitType;
            postCommand(ids::ExecPendingMakro);
        }
    }
    if (isAnyDevicePanelVisible() && !viewerMode() && !m_deviceControl) {
        m_panelUnitType = iniText("unittype", "null");
        postCommand(ids::CreateHiddenDeviceControl);
    }
    applyViewerMode();
    ZYN_LOG(LoggerInterface::STD, "CMainFrame::execUnitMakro", "END <- Makro laden: " + name);
    if (!m_toolbarsLocked) lockToolbars();
    return ran;
}

void CMainFrame::runUnitMakro(const std::string& name, const std::string& unitType) {
    (void)execUnitMakro(name, unitType);
}

bool CMainFrame::applyStartMakro(const std::string& unitType) {
    for (MacroInterface* macro : ZynStdStringMacroManager::getInstance()->getMacrosOfUnitType(unitType)) {
        if (macro->isStartMakro()) {
            (void)execUnitMakro(macro->getName(), unitType);
            return true;
        }
    }
    applyViewerMode();
    return false;
}

void CMainFrame::lockToolbars() {
    m_toolbarsLocked = !m_toolbarsLocked;
    for (QToolBar* bar : findChildren<QToolBar*>()) bar->setMovable(!m_toolbarsLocked);
}

// --- access levels and the frame's small commands --------------------------------------------------

void CMainFrame::onAccessLevelChanged() {
    const int level = ZynAppControler::getInstance()->getAccessLevel();
    const bool basic = level != AccessLevel::Administrator && level != AccessLevel::Expert;
    if (basic == m_basicMenu && m_menuLevelKnown) return;
    m_basicMenu = basic;
    m_menuLevelKnown = true;
    setMenuResource(m_documentMenuShown ? shellres::documentMenu(basic) : shellres::frameMenu(basic));
}

void CMainFrame::registerUtilityCommands() {
    onCommand(ids::Options, [this](CommandId) { showOptions(-1); });
    onCommand(ids::ViewMacros, [this](CommandId) { showOptions(optionpage::Macros); });
    onCommand(ids::ChangeDeviceType, [this](CommandId) {
        showOptions(optionpage::Access);
        showWindowOfUnitType();
    });
    onCommand(ids::EnableBasic, [](CommandId) {
        ZynAppControler* controler = ZynAppControler::getInstance();
        if (controler->getAccessLevel() != AccessLevel::User) controler->setAccessLevel(AccessLevel::User);
    });
    onCommand(ids::EnableAdvanced, [this](CommandId) {
        ZynAppControler* controler = ZynAppControler::getInstance();
        if (controler->getAccessLevel() != AccessLevel::User) return;
        AccessCheck check(*iniStore(), *CBlackListManager::getInstance());
        if (check.grantedWithoutDialog(AccessLevel::Expert, AccessLevel::User) || askExpertPassword().accepted) {
            controler->setAccessLevel(AccessLevel::Expert);
        }
    });
    onCommand(ids::ExecPendingMakro, [this](CommandId) {
        if (!m_pendingMakroName.empty()) (void)execUnitMakro(m_pendingMakroName, m_pendingMakroUnitType);
        m_pendingMakroName.clear();
    });

    // Panels shown and hidden by name.
    for (const auto& [id, name] : shellres::namedPanels()) {
        onCommand(id, [this, bar = std::string(name)](CommandId) { (void)toggleToolBar(bar); });
        onUpdate(id, [this, bar = std::string(name)](CommandState& s) { s.setCheck(isToolBarVisible(bar)); });
    }
    // The batch and measurement-mode panels go with a device control of their unit types.
    for (const auto& [id, name] : shellres::devicePanels()) {
        onCommand(id, [this, bar = std::string(name)](CommandId) {
            if (viewerMode()) return;
            const std::string unitType = iniText("unittype", "null");
            const bool shown = toggleToolBar(bar);
            if (unitType != m_panelUnitType) postCommand(shown ? ids::CreateHiddenDeviceControl : ids::ClosePanel);
            m_panelUnitType = unitType;
        });
        onUpdate(id, [this, id = id, bar = std::string(name)](CommandState& s) {
            const bool visible = isToolBarVisible(bar);
            const units::UnitType* unit = units::find(iniText("unittype", "null"));
            const unsigned panel = id == 33526 ? units::BatchPanel : units::ModePanel;
            const bool offered = unit && (unit->panels & panel) != 0;
            s.setCheck(visible);
            s.enable(!viewerMode() && (visible || offered));
        });
    }
    onCommand(ids::LockToolbars, [this](CommandId) { lockToolbars(); });
    onUpdate(ids::LockToolbars, [this](CommandState& s) { s.setCheck(m_toolbarsLocked); });

    // The data folder and the manuals open with the desktop's own programs, never a shell.
    onCommand(ids::DataDirectory, [](CommandId) {
        const std::string dir = getUserDataDir();
        if (!dir.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(qs(dir)));
    });
    onUpdate(ids::DataDirectory, [](CommandState& s) { s.enable(!getUserDataDir().empty()); });
    m_manuals = std::make_unique<CMFCManualEnumerator>(ids::ManualFirst + 1, ids::ManualLast);
    onMenuFill(ids::ManualFirst, [this](QMenu& menu, QAction& placeholder) {
        for (const auto& [id, name] : m_manuals->getManuals()) {
            QAction* a = commandAction(id);
            a->setText(qs(name));
            markFilled(*a);
            menu.insertAction(&placeholder, a);
        }
        menu.removeAction(&placeholder);
    });
    onCommandRange(ids::ManualFirst + 1, ids::ManualLast, [this](CommandId id) {
        switch (m_manuals->openManual(id)) {
            case 0: break;
            case 1:
                platform::showMessage(replaceFirst(shellText(33497), "%u", std::to_string(id)), platform::MessageIcon::Warning);
                break;
            case 2:
                platform::showMessage(replaceFirst(shellText(33498), "%s", m_manuals->getManualName(id)),
                                      platform::MessageIcon::Warning);
                break;
            case 3: platform::showMessage(shellText(33499), platform::MessageIcon::Warning); break;
            default: platform::showMessage(shellText(33500), platform::MessageIcon::Warning); break;
        }
    });

    // The macro panel's buttons run the macros of their position.
    for (int position = 1; position <= 3; ++position) {
        const CommandId id = ids::MacroPanelFirst + static_cast<CommandId>(position - 1);
        auto macrosAt = [position] {
            std::vector<std::string> names;
            Variant unitType = iniStore()->getParamOr("unittype", Variant());
            if (unitType.isNull()) return names;
            for (MacroInterface* m : ZynStdStringMacroManager::getInstance()->getMacrosOfUnitType(unitType.getAsString())) {
                if (m->getPanelPosition() == position) names.push_back(m->getName());
            }
            return names;
        };
        onCommand(id, [this, macrosAt](CommandId) {
            for (const std::string& name : macrosAt()) (void)execUnitMakro(name, iniText("unittype", "null"));
        });
        onUpdate(id, [macrosAt](CommandState& s) { s.enable(!macrosAt().empty()); });
    }

    // Single value view: the F8 command of the active document.
    onCommand(ids::SingleValueView, [this](CommandId) { postCommand(ids::AccF8); });
    onUpdate(ids::SingleValueView, [this](CommandState& s) {
        auto* document = dynamic_cast<CZynMFCDocInterface*>(getActiveDocument());
        CZynModelInterface* model = document ? document->getModel() : nullptr;
        s.enable(model && model->getUnitType() == iniText("unittype", "null"));
    });
}
