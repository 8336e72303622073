// The main frame's measurement and device commands: F5 and F6, the start and stop
// commands of the panels, the calibration and device menus and the device options.

#include <QMenu>
#include <algorithm>

#include "DBCommon/Logger.h"
#include "platform/ui/DocTemplate.h"
#include "services/UnitCatalogue.h"
#include "shell/MainFrame.h"
#include "shell/OnlineSession.h"
#include "shell/ShellIds.h"
#include "shell/ShellText.h"
#include "shell/ShellToolbars.h"
#include "shell/StartupSettings.h"

using platform::CommandId;
using platform::CommandState;

namespace {

// The command word of an item carries its check mark in bit 16, beside the command itself: 0x10005
// is command 5 with a check mark, 0x00005 the same command without one.
constexpr std::int32_t kCheckedBit = 0x10000;

QString qs(const std::string& s) { return QString::fromStdString(s); }

void showItemState(QAction& action, const DeviceActionItem& item) {
    // A check mark where the item is checked; an empty box only for an option.
    const std::int32_t word = item.command;
    const bool checked = (word & kCheckedBit) != 0;
    // Set before setChecked, because Qt shows no check mark on an action that is not checkable. An
    // item that comes checked is therefore made checkable even if it does not ask for it.
    action.setCheckable(item.checkable || checked);
    action.setChecked(checked);
    // The check bit is masked out first: a word of 0x10000 is a checked item without a command, so
    // it shows its mark but stays grey.
    action.setEnabled((word & ~kCheckedBit) != 0);
}

}  // namespace

// The handlers read m_deviceControl when they run and do not keep the pointer, because the control
// is replaced whenever the unit type changes. Each one has to cope with there being no control.
void CMainFrame::registerMeasurementCommands() {
    // Without a control both idle and busy are false, so neither can be written as the negation of
    // the other.
    auto idle = [this] { return m_deviceControl && !m_deviceControl->isBusy(); };
    auto busy = [this] { return m_deviceControl && m_deviceControl->isBusy(); };

    onCommand(ids::AccF5, [this](CommandId) { OnAccF5(); });
    onCommand(ids::AccF6, [this](CommandId) { OnAccF6(); });
    onCommand(ids::AccF8, [](CommandId) {});

    for (CommandId id : {ids::StartDeviceMeasurement, ids::StartDeviceMeasurement2, ids::StartDeviceMeasurement3}) {
        onCommand(id, [this](CommandId) { startActiveDeviceMeasurement(); });
        // An idle control is not enough: a document must also be there for the results.
        // getOnlineSession may make or replace the cached session object while it answers.
        onUpdate(id, [this, idle](CommandState& s) { s.enable(idle() && getOnlineSession() != nullptr); });
    }
    for (CommandId id : {ids::StopDeviceMeasurement, ids::StopDeviceMeasurement2, ids::StopDeviceMeasurement3}) {
        onCommand(id, [this](CommandId) { sendStopMeasurement(); });
        onUpdate(id, [busy](CommandState& s) { s.enable(busy()); });
    }
    // The active document handles 1829 before the frame does.
    onCommand(ids::StopMeasurement, [](CommandId) {});
    onUpdate(ids::StopMeasurement, [](CommandState&) {});

    onCommand(ids::SetAirPressure, [this](CommandId) {
        // Roles are optional parts of a control. A null role means that this control does not
        // offer the function, and the command then does nothing.
        if (DeviceAirPressureRole* role = m_deviceControl ? m_deviceControl->airPressureRole() : nullptr) role->setAirPressure();
    });
    onUpdate(ids::SetAirPressure, [idle](CommandState& s) { s.enable(idle()); });
    for (CommandId id : {ids::ImportDeviceData, ids::ImportDeviceData2}) {
        onCommand(id, [this](CommandId) {
            if (DeviceDataImportRole* role = m_deviceControl ? m_deviceControl->dataImportRole() : nullptr) role->importDeviceData();
        });
        // Tied to the document and its database, not to the control being idle as the start
        // commands are.
        onUpdate(id, [this](CommandState& s) { s.enable(canStartMeasurement()); });
    }

    // The two menus work alike and differ in their id range and in the source of their items, so
    // one loop registers both.
    for (bool calibrations : {true, false}) {
        CommandId first = calibrations ? ids::CalibrationFirst : ids::DeviceActionFirst;
        CommandId last = calibrations ? ids::CalibrationLast : ids::DeviceActionLast;
        onCommandRange(first, last, [this, first, calibrations](CommandId id) {
            // The list is fetched again on the click, and the distance from the first id picks the
            // item: first + 2 runs items[2]. The order of the list must therefore be the one that
            // fillDeviceMenu showed.
            std::vector<DeviceActionItem> items = deviceMenuItems(calibrations);
            std::size_t at = id - first;
            // The list may have become shorter since the menu was filled. An empty list also
            // covers a missing control, which is why m_deviceControl is used below without a test.
            if (at >= items.size()) return;
            if (calibrations) {
                // The word is passed on as the control listed it, including the check bit.
                if (DeviceCalibrationsRole* role = m_deviceControl->calibrationsRole()) (void)role->startCalibration(items[at].command);
            } else {
                (void)m_deviceControl->performDeviceAction(items[at].command);
            }
        });
        onMenuFill(first, [this, first, calibrations](QMenu& menu, QAction&) { fillDeviceMenu(menu, first, calibrations); });
    }
    // The "Device" entry of the menu that holds the device submenu is greyed with it.
    onMenuFill(ids::ConnectComPort, [this](QMenu& menu, QAction&) {
        // The submenu is recognised by the action it contains, the head item, which fillDeviceMenu
        // leaves in place. Decided while the parent menu is filled, because a greyed entry cannot
        // be opened to bring itself back.
        QAction* first = findCommandAction(ids::DeviceActionFirst);
        for (QAction* a : menu.actions()) {
            if (a->menu() && first && a->menu()->actions().contains(first)) {
                a->setEnabled(m_deviceControl && !m_deviceControl->isBusy() && !deviceMenuItems(false).empty());
            }
        }
    });

    onCommand(ids::DeviceCommand, [this](CommandId) {
        if (m_deviceControl) m_deviceControl->startMeasurementWith(MeasurementStartRequest{2, 0, false, false});
    });
    onUpdate(ids::DeviceCommand, [idle](CommandState& s) { s.enable(idle()); });
    onCommandRange(ids::DeviceCommandFirst, ids::DeviceCommandLast, [this](CommandId id) {
        // The distance from the first id becomes the second value of the request: first + 3 sends
        // 3. From a distance of 8 on nothing is started.
        std::int32_t index = static_cast<std::int32_t>(id - ids::DeviceCommandFirst);
        if (m_deviceControl && index < 8) m_deviceControl->startMeasurementWith(MeasurementStartRequest{3, index, false, false});
    });
    onUpdateRange(ids::DeviceCommandFirst, ids::DeviceCommandLast, [idle](CommandState& s) { s.enable(idle()); });
    for (CommandId id : {ids::MeasurementOption, ids::Transmission, ids::Cleaning}) {
        onCommand(id, [](CommandId) {});
        onUpdate(id, [idle](CommandState& s) { s.enable(idle()); });
    }
    // Parameters > Parameterset: the device's parameter sets, the first 20; the entry and the
    // separator above it go while the device names none.
    onMenuFill(ids::ParameterSetFirst, [this](QMenu& menu, QAction&) {
        // actions() returns a copy of the list, so entries can be removed while the loop runs.
        // removeAction takes an action out of the menu without deleting it.
        for (QAction* a : menu.actions()) {
            const auto id = static_cast<CommandId>(a->data().toULongLong());
            if (id > ids::ParameterSetFirst && id <= ids::ParameterSetLast) menu.removeAction(a);
        }
        const std::size_t count = parameterSetNames().size();
        // Starts at 1 because the first entry never left the menu. With three names first + 1 and
        // first + 2 are added; their texts come from the update handler below.
        for (std::size_t i = 1; i < count; ++i) menu.addAction(commandAction(ids::ParameterSetFirst + static_cast<CommandId>(i)));
    });
    onUpdateRange(ids::ParameterSetFirst, ids::ParameterSetLast, [this](CommandState& s) {
        const std::vector<std::string> names = parameterSetNames();
        const std::size_t at = s.id - ids::ParameterSetFirst;
        // With no names even the entry at position 0 is hidden, so nothing of the list stays
        // behind.
        s.show(at < names.size());
        if (at < names.size()) s.setText(names[at]);
    });
    onCommandRange(ids::ParameterSetFirst, ids::ParameterSetLast, [this](CommandId id) {
        const std::vector<std::string> names = parameterSetNames();
        const std::size_t at = id - ids::ParameterSetFirst;
        DeviceParameterSetsRole* sets = m_deviceControl ? m_deviceControl->parameterSetsRole() : nullptr;
        // The set is chosen by its name, not its position. The names are read again here, so an id
        // beyond the present list is ignored.
        if (sets && at < names.size()) (void)sets->selectDeviceParameterSet(names[at]);
    });
    onCommand(ids::CommentAtStart, [this](CommandId) { toggleOption("commentonmstart"); });
    onCommand(ids::Activity, [this](CommandId) { toggleOption("activity"); });
    for (CommandId id : {ids::CommentAtStart, ids::Activity}) onUpdate(id, [idle](CommandState& s) { s.enable(idle()); });
}

// --- start and stop ---------------------------------------------------------------------------

void CMainFrame::OnAccF5() {
    if (viewerMode()) return;
    COnlineSessionInterface* session = getOnlineSession();
    if (!session) return;
    // Switched on before the start, so that the views follow the measurement from its beginning;
    // stopOnlineDevice switches it off again.
    session->updateViews(true);
    const std::string unitType = iniText("unittype", "");
    const units::UnitType* unit = units::find(unitType);
    if (!unit) {
        // An empty setting means that no unit type is configured and passes silently; a name the
        // catalogue does not know is logged.
        if (!unitType.empty()) ZYN_LOG(LoggerInterface::WARN, "CMainFrame::OnAccF5", "Unbekannter Unittype: " + unitType);
        return;
    }
    // The control code can differ from the configured type, since several unit types may share one
    // control. The control is created under this code.
    const std::string code(unit->controlCode);
    switch (unit->start) {
        // Types of this kind are not started from here: F5 brings up their window.
        case units::StartRoad::Window: showDeviceControl(code); return;
        case units::StartRoad::BatchMeasure:
            if (!createDeviceControl(code)) return;
            // The two options count only while the batch toolbar is visible; otherwise the plain
            // start is used.
            if (isToolBarVisible("ToolBar_batch") && m_batchPanel) {
                m_deviceControl->startMeasurementWith(
                    MeasurementStartRequest{1, 0, m_batchPanel->getFirstOption(), m_batchPanel->getSecondOption()});
            } else {
                m_deviceControl->startMeasurement(1);
            }
            return;
        case units::StartRoad::Measure:
            if (!createDeviceControl(code)) return;
            m_deviceControl->startMeasurement(1);
            // A control that shows a measurement state of its own (the fish-tank monitor's run
            // mode): its observers show the new one.
            if (m_deviceControl && m_deviceControl->getMeasurementState() != -1) notifyActiveDeviceObservers();
            return;
    }
}

void CMainFrame::OnAccF6() {
    // The observers are told after the stop was requested, so what they read from the device is no
    // longer the state before it.
    stopOnlineDevice();
    notifyActiveDeviceObservers();
}

// The panels' start. Unlike OnAccF5 it does not switch on the view updates and does not read the
// options of the batch panel; types that start from their own window are left alone.
void CMainFrame::startActiveDeviceMeasurement() {
    const std::string unitType = iniText("unittype", "");
    const units::UnitType* unit = units::find(unitType);
    if (unitType.empty() || (unit && unit->start == units::StartRoad::Window)) return;
    if (!unit) {
        ZYN_LOG(LoggerInterface::WARN, "CMainFrame::startActiveDeviceMeasurement", "Unbekannter Unittype: " + unitType);
        return;
    }
    if (createDeviceControl(std::string(unit->controlCode))) m_deviceControl->startMeasurement(1);
}

// Goes through the F6 command and not straight to the control, so that a panel's stop and the key
// do the same, observers included.
void CMainFrame::sendStopMeasurement() { sendCommand(ids::AccF6); }

FortschrittsanzeigeInterface* CMainFrame::getProgressDisplay() {
    (void)getActiveDevice();
    // A control with a progress display on a panel of its own gets none here.
    const units::UnitType* unit = units::find(m_deviceUnitType);
    if (unit && !unit->panelProgress) return nullptr;
    return m_mndPanel && m_mndPanel->progressBar() ? m_mndPanel.get() : nullptr;
}

// With an online session its database decides alone, and the control is not asked. The active
// window counts only when there is no session.
bool CMainFrame::canStartMeasurement() {
    if (viewerMode()) return false;
    if (COnlineSessionInterface* session = getOnlineSession()) return !session->isDatabaseBusy();
    platform::MdiChildFrame* child = activeChildFrame();
    return child && child->document();
}

// Outside viewer mode exactly one of this and canStartMeasurement is true; in viewer mode both are
// false.
bool CMainFrame::canStopMeasurement() { return !viewerMode() && !canStartMeasurement(); }

// A question with a consequence: for a unit type whose session lives in the document, a yes also
// destroys the control. Ask it only when the document is really about to close.
bool CMainFrame::canCloseOnlineDocument() {
    const units::UnitType* unit = units::find(m_deviceUnitType);
    if (!m_deviceControl || !unit || !unit->sessionInDocument) return true;
    QWidget* window = m_deviceControl->getWindow();
    // A busy control refuses only while its window is visible; otherwise the decision is left to
    // agreesToCloseDocument.
    if (window && window->isVisible() && m_deviceControl->isBusy()) return false;
    if (!m_deviceControl->agreesToCloseDocument()) return false;
    destroyDeviceControl();
    // Lets remakeDeviceControlForDocument build the control again when another document window
    // becomes active.
    m_remakeDeviceControl = true;
    return true;
}

// --- menus and options -------------------------------------------------------------------------

// The calibration menu or the device menu from the control's list: the first item stands
// for the first entry (or "Not available"), the others follow with the next command ids.
std::vector<DeviceActionItem> CMainFrame::deviceMenuItems(bool calibrations) {
    std::vector<DeviceActionItem> items;
    // No control, or a control without the calibrations role, gives an empty list. A list with
    // items therefore proves that a control is there.
    if (m_deviceControl) {
        if (calibrations) {
            if (DeviceCalibrationsRole* role = m_deviceControl->calibrationsRole()) role->getCalibrations(items);
        } else {
            m_deviceControl->getDeviceActions(items);
        }
    }
    return items;
}

void CMainFrame::fillDeviceMenu(QMenu& menu, CommandId first, bool calibrations) {
    std::vector<DeviceActionItem> items = deviceMenuItems(calibrations);
    CommandId last = calibrations ? ids::CalibrationLast : ids::DeviceActionLast;
    for (QAction* a : menu.actions()) {
        CommandId id = static_cast<CommandId>(a->data().toULongLong());
        // The head at the first id stays, because the menu's fill handler is registered under that
        // id.
        if (id > first && id <= last) menu.removeAction(a);
    }
    QAction* head = commandAction(first);
    markFilled(*head);
    // Calibrations are listed with their own states even while the control is busy; the device
    // menu needs an idle control.
    bool usable = calibrations || (m_deviceControl && !m_deviceControl->isBusy());
    if (items.empty() || !usable) {
        // A busy control keeps the text of its first item, greyed; "Not available" stands only for
        // an empty list.
        head->setText(qs(items.empty() ? shellText(ids::StrNotAvailable) : items.front().text));
        head->setCheckable(false);
        head->setEnabled(false);
        if (!calibrations) menu.menuAction()->setEnabled(false);
        // With a busy control the remaining items are still added below, so the menu keeps its
        // length.
        if (items.empty()) return;
    } else {
        head->setText(qs(items.front().text));
        showItemState(*head, items.front());
        if (!calibrations) menu.menuAction()->setEnabled(true);
    }
    // Items beyond the id range are dropped: a range of ten ids shows items 0 to 9 of a longer
    // list.
    for (std::size_t i = 1; i < items.size() && first + i <= last; ++i) {
        QAction* a = commandAction(first + static_cast<CommandId>(i));
        a->setText(qs(items[i].text));
        showItemState(*a, items[i]);
        markFilled(*a);
        menu.addAction(a);
    }
}

std::vector<std::string> CMainFrame::parameterSetNames() {
    DeviceParameterSetsRole* sets = m_deviceControl ? m_deviceControl->parameterSetsRole() : nullptr;
    const std::vector<std::string>* names = sets ? sets->getParameterSetNames() : nullptr;
    if (!names) return {};
    // Both ends of the id range count, hence the + 1. Every kept name has a command id of its own,
    // and further names are cut off.
    const std::size_t count = std::min<std::size_t>(names->size(), ids::ParameterSetLast - ids::ParameterSetFirst + 1);
    return {names->begin(), names->begin() + static_cast<std::ptrdiff_t>(count)};
}

void CMainFrame::toggleOption(const std::string& name) {
    DeviceOptionsRole* options = m_deviceControl ? m_deviceControl->optionsRole() : nullptr;
    if (!options) return;
    std::string value = options->getOption(name);
    // An empty value is left alone: there is no first character to flip.
    if (value.empty()) return;
    // Flips the lowest bit of the first character: '0' (0x30) becomes '1' (0x31) and '1' becomes
    // '0'. The rest of the value is kept.
    value[0] = static_cast<char>(value[0] ^ 1);
    (void)options->setOption(name, value);
}
