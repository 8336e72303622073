/*
 * Stores the frame's pane layout in unit macros and applies a macro's layout to the frame and the
 * active document. Panel buttons, start macros and the waiting macro all end in execUnitMakro.
 * Without an active document it keeps the request in m_pendingMakroName and m_pendingMakroUnitType
 * and posts ExecPendingMakro, so registerPendingCommand has to run first for the retry to happen.
 * The m_pendingStartMakro pair is separate and holds a request until runPendingStartMakro is
 * called.
 */
#include "shell/MainFrameMacros.h"

#include <QMdiArea>
#include <QToolBar>

#include "DBCommon/Logger.h"
#include "platform/Document.h"
#include "platform/ui/MdiFrame.h"
#include "services/MacroManagerInterface.h"
#include "services/ZynMacroManager.h"
#include "services/ZynParameterPool.h"
#include "shell/DeviceConnection.h"
#include "shell/MainFrameHost.h"
#include "shell/MainFramePanels.h"
#include "shell/ShellIds.h"
#include "shell/StartupSettings.h"
#include "views/ViewInterface.h"

using platform::CommandId;
using platform::CommandState;

namespace {

// The panes a unit macro keeps, in the order they are stored.
const char* const kLayoutPanes[] = {"ToolBar",     "StatusBar",     "ToolBar_kv",        "ToolBar_wd",
                                    "ToolBar_mnd", "ToolBar_batch", "ToolBar_mmode",     "ToolBar_jx",
                                    "ToolBar_ConnectionState",      "ToolBar_NaviDelta", "ToolBar_NaviPos",
                                    "ToolBar_MakroPanel",           "ToolBar_NaviSession"};

}  // namespace

void MainFrameMacros::registerPendingCommand() {
    m_host.frameWindow().onCommand(ids::ExecPendingMakro, [this](CommandId) {
        // If there is still no document, execUnitMakro stores the name and posts the command
        // again, but the clear below empties the name, so the next command does nothing and the
        // retry ends.
        if (!m_pendingMakroName.empty()) (void)execUnitMakro(m_pendingMakroName, m_pendingMakroUnitType);
        m_pendingMakroName.clear();
    });
}

// The macro panel's buttons run the macros of their position.
void MainFrameMacros::registerPanelCommands() {
    for (int position = 1; position <= 3; ++position) {
        const CommandId id = ids::MacroPanelFirst + static_cast<CommandId>(position - 1);
        // Captures the position by value because the handlers outlive the loop, and reads unit
        // type and macros anew at each call, so a changed unit type takes effect without
        // registering again.
        auto macrosAt = [position] {
            std::vector<std::string> names;
            Variant unitType = iniStore()->getParamOr("unittype", Variant());
            if (unitType.isNull()) return names;
            for (MacroInterface* m : ZynStdStringMacroManager::getInstance()->getMacrosOfUnitType(unitType.getAsString())) {
                if (m->getPanelPosition() == position) names.push_back(m->getName());
            }
            return names;
        };
        // Macros that share a position run one after another; their names are collected first, so
        // no macro pointer is held here while execUnitMakro runs.
        m_host.frameWindow().onCommand(id, [this, macrosAt](CommandId) {
            for (const std::string& name : macrosAt()) (void)execUnitMakro(name, iniText("unittype", "null"));
        });
        m_host.frameWindow().onUpdate(id, [macrosAt](CommandState& s) { s.enable(!macrosAt().empty()); });
    }
}

void MainFrameMacros::storeLayout(MacroInterface& macro) {
    storeControlBars(macro);
    if (auto* views = dynamic_cast<UnitMacroProcessorInterface*>(m_host.getActiveDocument())) views->storeLayout(macro);
}

void MainFrameMacros::storeControlBars(MacroInterface& macro) {
    const QRect client = m_host.frameWindow().mdiArea()->geometry();
    macro.setClientAreaWidth(client.width());
    macro.setClientAreaHeight(client.height());
    for (const char* name : kLayoutPanes) {
        QWidget* pane = m_host.panels().layoutPane(name);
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
        // QRect::right() is left + width - 1, so 1 is added to store the edge just past the pane:
        // left 10 and width 200 give 209, stored as 210. applyControlBars takes the 1 off again.
        element.setField("right", Variant(r.right() + 1));
        element.setField("bottom", Variant(r.bottom() + 1));
        element.setField("style", Variant(bar && bar->isMovable() ? 1 : 0));
        element.setField("isVisible", Variant(pane->isVisible()));
        macro.addMakroElement(element);
    }
}

void MainFrameMacros::applyControlBars(MacroInterface& macro) {
    MainFramePanels& panels = m_host.panels();
    for (int i = 0; i < macro.getNumMakroElements(); ++i) {
        const MacroElement& element = macro.getMakroElement(i);
        if (element.getType() != "ControlBar") continue;
        QWidget* pane = panels.layoutPane(element.getName());
        if (!pane) continue;
        // The fields are all read before the pane is touched, so one that throws leaves its pane
        // as it was, and the loop goes on with the next element.
        try {
            const QRect r(QPoint(element.getField("left").getAsInt(), element.getField("top").getAsInt()),
                          QPoint(element.getField("right").getAsInt() - 1, element.getField("bottom").getAsInt() - 1));
            const bool floating = element.getField("isFloating").getAsBool();
            const bool visible = element.getField("isVisible").getAsBool();
            if (auto* bar = qobject_cast<QToolBar*>(pane)) {
                if (floating) {
                    panels.floatToolBar(*bar, r);
                } else if (visible) {
                    panels.dockToolBar(*bar);
                }
            }
            // Set last, so the stored visibility wins over whatever floating or docking did to it.
            // A pane that is not a toolbar gets only this.
            pane->setVisible(visible);
        } catch (const std::exception& e) {
            ZYN_LOG(LoggerInterface::WARN, "CMainFrame::applyControlBars",
                    "ControlBar " + element.getName() + " übersprungen: " + e.what());
        }
    }
}

bool MainFrameMacros::execUnitMakro(const std::string& name, const std::string& unitType) {
    ZYN_LOG(LoggerInterface::STD, "CMainFrame::execUnitMakro", "BEGIN -> Makro laden: " + name);
    MainFramePanels& panels = m_host.panels();
    // lockToolbars is used as a toggle: here it releases a lock so that the panes can be moved,
    // and the call at the end locks them even if they were unlocked before.
    if (panels.toolbarsLocked()) panels.lockToolbars();
    MacroManagerInterface& macros = *ZynStdStringMacroManager::getInstance();
    MacroInterface* macro = macros.hasMacro(name, unitType) ? macros.getMacro(name, unitType) : nullptr;
    bool ran = false;
    if (macro) {
        if (platform::Document* document = m_host.getActiveDocument()) {
            applyControlBars(*macro);
            // The document opens the macro's view windows.
            if (auto* views = dynamic_cast<UnitMacroProcessorInterface*>(document)) {
                // A failure here is only logged: the panes are already laid out, and the macro
                // still counts as run.
                try {
                    views->applyStdMakro(*macro, macro->getClientAreaWidth(), macro->getClientAreaHeight());
                } catch (const std::exception& e) {
                    ZYN_LOG(LoggerInterface::WARN, "CMainFrame::execUnitMakro",
                            "Makro " + name + ": Views nicht wiederhergestellt: " + e.what());
                }
            }
            ran = true;
        } else {
            // When the pending command is the caller, name and unitType refer to these same
            // members; assigning a string to itself leaves it unchanged.
            m_pendingMakroName = name;
            m_pendingMakroUnitType = unitType;
            m_host.frameWindow().postCommand(ids::ExecPendingMakro);
        }
    }
    DeviceConnection& device = m_host.device();
    if (panels.isAnyDevicePanelVisible() && !viewerMode() && !device.deviceControl()) {
        device.setPanelUnitType(iniText("unittype", "null"));
        m_host.frameWindow().postCommand(ids::CreateHiddenDeviceControl);
    }
    device.applyViewerMode();
    ZYN_LOG(LoggerInterface::STD, "CMainFrame::execUnitMakro", "END <- Makro laden: " + name);
    if (!panels.toolbarsLocked()) panels.lockToolbars();
    return ran;
}

bool MainFrameMacros::applyStartMakro(const std::string& unitType) {
    for (MacroInterface* macro : ZynStdStringMacroManager::getInstance()->getMacrosOfUnitType(unitType)) {
        if (macro->isStartMakro()) {
            (void)execUnitMakro(macro->getName(), unitType);
            // True means a start macro was found, even if execUnitMakro could only put it on hold.
            return true;
        }
    }
    // execUnitMakro does this itself, so the call is needed here only when there was no start
    // macro.
    m_host.device().applyViewerMode();
    return false;
}

bool MainFrameMacros::applyStartMakroUnlessPending(const std::string& unitType) {
    // The unit type marks the waiting macro because the pending command clears only the name.
    // After a wait, the first call returns false and clears the mark, and a second one applies the
    // start macro.
    const bool ran = m_pendingMakroUnitType.empty() && applyStartMakro(unitType);
    m_pendingMakroUnitType.clear();
    return ran;
}

void MainFrameMacros::setPendingStartMakro(const std::string& name, const std::string& unitType) {
    m_pendingStartMakroName = name;
    m_pendingStartMakroUnitType = unitType;
}

void MainFrameMacros::runPendingStartMakro() {
    if (!m_pendingStartMakroName.empty() && !m_pendingStartMakroUnitType.empty()) {
        execUnitMakro(m_pendingStartMakroName, m_pendingStartMakroUnitType);
    }
    // Cleared only after the call, which receives references to these members. Without a document
    // the request lives on in the other pending pair.
    m_pendingStartMakroName.clear();
    m_pendingStartMakroUnitType.clear();
}
