/*
 * Connects the frame's measurement commands and device menus to the current device control. The
 * control is fetched from DeviceConnection at each use and may be null, so the handlers check it
 * or first have it created. Starting looks up the configured unit type, which decides between
 * showing a control window and creating a control that measures; the stop commands are routed
 * through AccF6. Menu entries are matched to device items by position: a command's offset from the
 * first id of its range is the index into a list read anew from the control.
 */
#include "shell/MainFrameMeasurement.h"

#include <QMenu>
#include <algorithm>

#include "DBCommon/Logger.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiFrame.h"
#include "services/UnitCatalogue.h"
#include "shell/DeviceConnection.h"
#include "shell/MainFrameHost.h"
#include "shell/MainFrameOnlineDocument.h"
#include "shell/MainFramePanels.h"
#include "shell/OnlineSession.h"
#include "shell/ShellIds.h"
#include "shell/ShellText.h"
#include "shell/ShellToolbars.h"
#include "shell/StartupSettings.h"

using platform::CommandId;
using platform::CommandState;

namespace {

// Flag inside DeviceActionItem::command that marks the item as checked; showItemState masks it out
// before it looks at the remaining bits.
constexpr std::int32_t kCheckedBit = 0x10000;

QString qs(const std::string& s) { return QString::fromStdString(s); }

void showItemState(QAction& action, const DeviceActionItem& item) {
    // A check mark where the item is checked; an empty box only for an option.
    const std::int32_t word = item.command;
    const bool checked = (word & kCheckedBit) != 0;
    // Has to come before setChecked, since only a checkable action can be checked.
    action.setCheckable(item.checkable || checked);
    action.setChecked(checked);
    // The bits besides the flag decide: 0x10005 is checked and enabled, 0x10000 checked but
    // greyed, 0 unchecked and greyed.
    action.setEnabled((word & ~kCheckedBit) != 0);
}

}  // namespace

CZynMFCOnlineDeviceInterface* MainFrameMeasurement::control() const { return m_host.device().deviceControl(); }

// False without a control as well as with a busy one, so true also tells the caller that a control
// exists.
bool MainFrameMeasurement::deviceIdle() const { return control() && !control()->isBusy(); }

// --- commands ----------------------------------------------------------------------------------

void MainFrameMeasurement::registerCommands() {
    registerStartStopCommands();
    registerDeviceDataCommands();
    registerDeviceMenus();
    registerDeviceCommands();
    registerParameterSets();
    registerOptionToggles();
}

void MainFrameMeasurement::registerStartStopCommands() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    window.onCommand(ids::AccF5, [this](CommandId) { OnAccF5(); });
    window.onCommand(ids::AccF6, [this](CommandId) { OnAccF6(); });
    window.onCommand(ids::AccF8, [](CommandId) {});

    for (CommandId id : {ids::StartDeviceMeasurement, ids::StartDeviceMeasurement2, ids::StartDeviceMeasurement3}) {
        window.onCommand(id, [this](CommandId) { startActiveDeviceMeasurement(); });
        window.onUpdate(id, [this](CommandState& s) {
            // These entries need an idle control that already exists and an online session. AccF5
            // has no update handler here; OnAccF5 makes its own checks.
            s.enable(deviceIdle() && m_host.onlineDocument().getOnlineSession() != nullptr);
        });
    }
    for (CommandId id : {ids::StopDeviceMeasurement, ids::StopDeviceMeasurement2, ids::StopDeviceMeasurement3}) {
        window.onCommand(id, [this](CommandId) { sendStopMeasurement(); });
        window.onUpdate(id, [this](CommandState& s) { s.enable(m_host.device().isDeviceControlBusy()); });
    }
    // The active document handles 1829 before the frame does.
    window.onCommand(ids::StopMeasurement, [](CommandId) {});
    window.onUpdate(ids::StopMeasurement, [](CommandState&) {});
}

void MainFrameMeasurement::registerDeviceDataCommands() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    window.onCommand(ids::SetAirPressure, [this](CommandId) {
        // A control may offer no such role; the command then does nothing, although the entry is
        // enabled for an idle control whether it has the role or not.
        if (DeviceAirPressureRole* role = control() ? control()->airPressureRole() : nullptr) role->setAirPressure();
    });
    window.onUpdate(ids::SetAirPressure, [this](CommandState& s) { s.enable(deviceIdle()); });
    for (CommandId id : {ids::ImportDeviceData, ids::ImportDeviceData2}) {
        window.onCommand(id, [this](CommandId) {
            if (DeviceDataImportRole* role = control() ? control()->dataImportRole() : nullptr) role->importDeviceData();
        });
        // Importing depends on viewer mode and the session or document, not on whether the device
        // is idle.
        window.onUpdate(id, [this](CommandState& s) { s.enable(canStartMeasurement()); });
    }
}

void MainFrameMeasurement::registerDeviceMenus() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    for (bool calibrations : {true, false}) {
        CommandId first = calibrations ? ids::CalibrationFirst : ids::DeviceActionFirst;
        CommandId last = calibrations ? ids::CalibrationLast : ids::DeviceActionLast;
        window.onCommandRange(first, last, [this, first, calibrations](CommandId id) {
            // The list is read again on the click, not kept from the menu fill, so the position
            // refers to what the control reports now: id first + 2 picks items[2].
            std::vector<DeviceActionItem> items = deviceMenuItems(calibrations);
            std::size_t at = id - first;
            // Without a control the list is empty, so getting past this check also means that
            // control() returned one for the list.
            if (at >= items.size()) return;
            if (calibrations) {
                if (DeviceCalibrationsRole* role = control()->calibrationsRole()) (void)role->startCalibration(items[at].command);
            } else {
                (void)control()->performDeviceAction(items[at].command);
            }
        });
        window.onMenuFill(first, [this, first, calibrations](QMenu& menu, QAction&) { fillDeviceMenu(menu, first, calibrations); });
    }
    // The "Device" entry of the menu that holds the device submenu is greyed with it.
    window.onMenuFill(ids::ConnectComPort, [this](QMenu& menu, QAction&) {
        // The submenu is recognised by containing the first device action, not by its title. If
        // that action is not found, nothing changes.
        QAction* first = m_host.frameWindow().findCommandAction(ids::DeviceActionFirst);
        for (QAction* a : menu.actions()) {
            if (a->menu() && first && a->menu()->actions().contains(first)) {
                a->setEnabled(deviceIdle() && !deviceMenuItems(false).empty());
            }
        }
    });
}

void MainFrameMeasurement::registerDeviceCommands() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    window.onCommand(ids::DeviceCommand, [this](CommandId) {
        if (control()) control()->startMeasurementWith(MeasurementStartRequest{2, 0, false, false});
    });
    window.onUpdate(ids::DeviceCommand, [this](CommandState& s) { s.enable(deviceIdle()); });
    window.onCommandRange(ids::DeviceCommandFirst, ids::DeviceCommandLast, [this](CommandId id) {
        std::int32_t index = static_cast<std::int32_t>(id - ids::DeviceCommandFirst);
        // Offsets 0 to 7 are passed on as the second value of the request; a higher one is
        // ignored.
        if (control() && index < 8) control()->startMeasurementWith(MeasurementStartRequest{3, index, false, false});
    });
    window.onUpdateRange(ids::DeviceCommandFirst, ids::DeviceCommandLast, [this](CommandState& s) { s.enable(deviceIdle()); });
    for (CommandId id : {ids::MeasurementOption, ids::Transmission, ids::Cleaning}) {
        window.onCommand(id, [](CommandId) {});
        window.onUpdate(id, [this](CommandState& s) { s.enable(deviceIdle()); });
    }
}

// Parameters > Parameterset: the device's parameter sets, the first 20; the entry and the
// separator above it go while the device names none.
void MainFrameMeasurement::registerParameterSets() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    window.onMenuFill(ids::ParameterSetFirst, [this](QMenu& menu, QAction&) {
        // actions() returns a list of its own, so removing entries from the menu does not disturb
        // the loop.
        for (QAction* a : menu.actions()) {
            // An action without data, such as a plain separator, gives 0 here, which lies below
            // the range, and is therefore kept.
            const auto id = static_cast<CommandId>(a->data().toULongLong());
            if (id > ids::ParameterSetFirst && id <= ids::ParameterSetLast) menu.removeAction(a);
        }
        const std::size_t count = parameterSetNames().size();
        // Starts at 1 because the entry for the first name stays in the menu: three names add the
        // ids ParameterSetFirst + 1 and + 2.
        for (std::size_t i = 1; i < count; ++i) {
            menu.addAction(m_host.frameWindow().commandAction(ids::ParameterSetFirst + static_cast<CommandId>(i)));
        }
    });
    // The fill only adds the actions; their texts are set here. With no names, even the first
    // entry is hidden.
    window.onUpdateRange(ids::ParameterSetFirst, ids::ParameterSetLast, [this](CommandState& s) {
        const std::vector<std::string> names = parameterSetNames();
        const std::size_t at = s.id - ids::ParameterSetFirst;
        s.show(at < names.size());
        if (at < names.size()) s.setText(names[at]);
    });
    window.onCommandRange(ids::ParameterSetFirst, ids::ParameterSetLast, [this](CommandId id) {
        const std::vector<std::string> names = parameterSetNames();
        const std::size_t at = id - ids::ParameterSetFirst;
        DeviceParameterSetsRole* sets = control() ? control()->parameterSetsRole() : nullptr;
        // Names and role are fetched again on the click, so an entry whose position no longer
        // exists selects nothing.
        if (sets && at < names.size()) (void)sets->selectDeviceParameterSet(names[at]);
    });
}

void MainFrameMeasurement::registerOptionToggles() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    window.onCommand(ids::CommentAtStart, [this](CommandId) { toggleOption("commentonmstart"); });
    window.onCommand(ids::Activity, [this](CommandId) { toggleOption("activity"); });
    for (CommandId id : {ids::CommentAtStart, ids::Activity}) {
        // Only idleness is checked here; whether the control has the option at all is found out in
        // toggleOption.
        window.onUpdate(id, [this](CommandState& s) { s.enable(deviceIdle()); });
    }
}

// --- start and stop ---------------------------------------------------------------------------

void MainFrameMeasurement::OnAccF5() {
    // Nothing starts in viewer mode, without an online session or without a known unit type. The
    // views are updated before the unit type is looked up, so that happens even when the type is
    // unknown.
    if (viewerMode()) return;
    COnlineSessionInterface* session = m_host.onlineDocument().getOnlineSession();
    if (!session) return;
    session->updateViews(true);
    const std::string unitType = iniText("unittype", "");
    const units::UnitType* unit = units::find(unitType);
    if (!unit) {
        // An empty unit type means none is configured and ends quietly; only a name missing from
        // the catalogue is logged.
        if (!unitType.empty()) ZYN_LOG(LoggerInterface::WARN, "CMainFrame::OnAccF5", "Unbekannter Unittype: " + unitType);
        return;
    }
    DeviceConnection& device = m_host.device();
    const std::string code(unit->controlCode);
    switch (unit->start) {
        // Units of this kind only get their control window shown; no measurement is started from
        // here.
        case units::StartRoad::Window: device.showDeviceControl(code); return;
        case units::StartRoad::BatchMeasure: {
            // The calls below use control() without a check, so createDeviceControl must return
            // true only when a control is in place.
            if (!device.createDeviceControl(code)) return;
            CBatchToolbar* batch = m_host.panels().batchPanel();
            // The two batch options count only while the toolbar is visible; with it hidden or
            // absent, the plain start is used.
            if (m_host.panels().isToolBarVisible("ToolBar_batch") && batch) {
                control()->startMeasurementWith(
                    MeasurementStartRequest{1, 0, batch->getFirstOption(), batch->getSecondOption()});
            } else {
                control()->startMeasurement(1);
            }
            return;
        }
        case units::StartRoad::Measure:
            if (!device.createDeviceControl(code)) return;
            control()->startMeasurement(1);
            // A control that shows a measurement state of its own (the fish-tank monitor's run
            // mode): its observers show the new one.
            if (control() && control()->getMeasurementState() != -1) device.notifyActiveDeviceObservers();
            return;
    }
}

void MainFrameMeasurement::OnAccF6() {
    m_host.device().stopOnlineDevice();
    // Comes after the stop, so that the observers are told once the stop has been requested.
    m_host.device().notifyActiveDeviceObservers();
}

// Unlike OnAccF5, this neither updates the session's views nor passes batch options: batch and
// plain units both get startMeasurement(1), and units with a window of their own are left alone.
void MainFrameMeasurement::startActiveDeviceMeasurement() {
    const std::string unitType = iniText("unittype", "");
    const units::UnitType* unit = units::find(unitType);
    if (unitType.empty() || (unit && unit->start == units::StartRoad::Window)) return;
    if (!unit) {
        ZYN_LOG(LoggerInterface::WARN, "CMainFrame::startActiveDeviceMeasurement", "Unbekannter Unittype: " + unitType);
        return;
    }
    if (m_host.device().createDeviceControl(std::string(unit->controlCode))) control()->startMeasurement(1);
}

// Sends the key's command instead of calling OnAccF6, so menu entries and key take the same road;
// it relies on registerStartStopCommands having bound AccF6.
void MainFrameMeasurement::sendStopMeasurement() { m_host.frameWindow().sendCommand(ids::AccF6); }

bool MainFrameMeasurement::canStartMeasurement() {
    if (viewerMode()) return false;
    // With a session, its database alone decides. The active child window matters only when there
    // is no session, and the device's state is not asked in either case.
    if (COnlineSessionInterface* session = m_host.onlineDocument().getOnlineSession()) return !session->isDatabaseBusy();
    platform::MdiChildFrame* child = m_host.frameWindow().activeChildFrame();
    return child && child->document();
}

// Outside viewer mode exactly one of canStartMeasurement and canStopMeasurement is true; in viewer
// mode both are false.
bool MainFrameMeasurement::canStopMeasurement() { return !viewerMode() && !canStartMeasurement(); }

// --- menus and options -------------------------------------------------------------------------

// The calibration menu or the device menu from the control's list: the first item stands
// for the first entry (or "Not available"), the others follow with the next command ids.
std::vector<DeviceActionItem> MainFrameMeasurement::deviceMenuItems(bool calibrations) {
    // Stays empty when there is no control or, for calibrations, when the control lacks that role;
    // callers treat both like a device with no entries.
    std::vector<DeviceActionItem> items;
    if (CZynMFCOnlineDeviceInterface* device = control()) {
        if (calibrations) {
            if (DeviceCalibrationsRole* role = device->calibrationsRole()) role->getCalibrations(items);
        } else {
            device->getDeviceActions(items);
        }
    }
    return items;
}

// Rebuilds the menu at each fill: the entries after the first are removed and added again, while
// the first stays because registerDeviceMenus binds the fill to its id.
void MainFrameMeasurement::fillDeviceMenu(QMenu& menu, CommandId first, bool calibrations) {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    std::vector<DeviceActionItem> items = deviceMenuItems(calibrations);
    CommandId last = calibrations ? ids::CalibrationLast : ids::DeviceActionLast;
    for (QAction* a : menu.actions()) {
        CommandId id = static_cast<CommandId>(a->data().toULongLong());
        if (id > first && id <= last) menu.removeAction(a);
    }
    QAction* head = window.commandAction(first);
    platform::MdiFrameWindow::markFilled(*head);
    // A busy device blocks only the device menu; the calibration menu remains usable whenever it
    // has items.
    bool usable = calibrations || deviceIdle();
    if (items.empty() || !usable) {
        head->setText(qs(items.empty() ? shellText(ids::StrNotAvailable) : items.front().text));
        // The action is reused from fill to fill, so a check mark from an earlier item has to be
        // taken away.
        head->setCheckable(false);
        head->setEnabled(false);
        if (!calibrations) menu.menuAction()->setEnabled(false);
        // A busy device with items goes on: its first entry is greyed under its own text, and the
        // others are still added below.
        if (items.empty()) return;
    } else {
        head->setText(qs(items.front().text));
        showItemState(*head, items.front());
        // Undoes the greying that an earlier fill may have left while the device was busy or had
        // no items.
        if (!calibrations) menu.menuAction()->setEnabled(true);
    }
    // The first item is already in the head entry. Items beyond the id range get no entry, so the
    // commands cannot run into the ids after it.
    for (std::size_t i = 1; i < items.size() && first + i <= last; ++i) {
        QAction* a = window.commandAction(first + static_cast<CommandId>(i));
        a->setText(qs(items[i].text));
        showItemState(*a, items[i]);
        platform::MdiFrameWindow::markFilled(*a);
        menu.addAction(a);
    }
}

std::vector<std::string> MainFrameMeasurement::parameterSetNames() {
    DeviceParameterSetsRole* sets = control() ? control()->parameterSetsRole() : nullptr;
    const std::vector<std::string>* names = sets ? sets->getParameterSetNames() : nullptr;
    if (!names) return {};
    // Both ends of the id range count, hence the + 1. The result is a copy cut to that length, so
    // a position within it has a command id.
    const std::size_t count = std::min<std::size_t>(names->size(), ids::ParameterSetLast - ids::ParameterSetFirst + 1);
    return {names->begin(), names->begin() + static_cast<std::ptrdiff_t>(count)};
}

void MainFrameMeasurement::toggleOption(const std::string& name) {
    DeviceOptionsRole* options = control() ? control()->optionsRole() : nullptr;
    if (!options) return;
    std::string value = options->getOption(name);
    // An empty value means there is nothing to flip, and it also keeps value[0] below from
    // touching an empty string.
    if (value.empty()) return;
    // Flips the lowest bit of the first character, which turns '0' (0x30) into '1' (0x31) and
    // back; the rest of the value is kept.
    value[0] = static_cast<char>(value[0] ^ 1);
    (void)options->setOption(name, value);
}
