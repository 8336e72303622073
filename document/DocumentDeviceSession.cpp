// The document's reaction to data-change events of its file, the changes it announces, and the
// commands of the device control measuring into it.

#include "document/DocumentDeviceSession.h"

#include "document/DocumentCommands.h"
#include "document/DocumentHost.h"
#include "document/DocumentShell.h"
#include "document/DocumentSelection.h"
#include "model/DataEvent.h"
#include "model/ImportRun.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynModel.h"
#include "model/ZynModelSessionHandler.h"
#include "services/UnitCatalogue.h"
#include "services/ZynParameterPool.h"
#include "views/DayTime.h"
#include "views/WindowsManager.h"

using namespace doccmd;

using platform::CommandId;
using platform::CommandState;

namespace {

std::string iniText(const char* key) { return iniStore()->getParamOr(key, Variant()).getAsString("null"); }

// The unit type of units named after the instrument they run on whose instrument's measurements
// are tied to `code`, or null.
const units::UnitType* tiedUnitOn(const std::string& code) {
    for (const units::UnitType& unit : units::all()) {
        if (!unit.instrumentPrefix.empty() && unit.tiedTo == code) return &unit;
    }
    return nullptr;
}

}  // namespace

DocumentDeviceSession::DocumentDeviceSession(DocumentHost& host) : m_host(host) {}

void DocumentDeviceSession::registerCommands() {
    platform::CommandTarget& commands = m_host.commands();
    commands.onCommand(AutoUpdate, [this](CommandId) { m_autoUpdate = !m_autoUpdate; });
    commands.onUpdate(AutoUpdate, [this](CommandState& s) {
        const bool online = isOnlineDocument();
        s.enable(online);
        s.setCheck(online && m_autoUpdate);
    });
    const DocumentShellHooks& hooks = m_host.shellHooks();
    for (CommandId id : {StartMeasurement, StartMeasurement2}) {
        commands.onCommand(id, [this](CommandId) { OnStartMeasurement(); });
        commands.onUpdate(id, [this, &hooks](CommandState& s) {
            s.enable(m_host.hasMainWindow() && hooks.canStartMeasurement && hooks.canStartMeasurement());
        });
    }
    for (CommandId id : {StopMeasurement, StopMeasurement2}) {
        commands.onCommand(id, [this](CommandId) { OnStopMeasurement(); });
        commands.onUpdate(id, [this, &hooks](CommandState& s) {
            s.enable(m_host.hasMainWindow() && hooks.canStopMeasurement && hooks.canStopMeasurement());
        });
    }
    // The alternative stop buttons of a device panel.
    commands.onCommandRange(PanelStopFirst, PanelStopLast, [this](CommandId) { OnStopMeasurement(); });
    commands.onUpdateRange(PanelStopFirst, PanelStopLast, [](CommandState& s) { s.enable(true); });
}

// --- data-change events ---------------------------------------------------------------------

bool DocumentDeviceSession::isOnlineDocument() {
    return ZynWindowsManager::getInstance()->isOnlineDocument(m_host.docSession());
}

bool DocumentDeviceSession::isTransferRunning() {
    const std::string& path = m_host.pathText();
    return isOnlineDocument() && !path.empty() && ZynDBSessionManager::getInstance()->isReserved(path);
}

bool DocumentDeviceSession::takeNewDataPending() { return std::exchange(m_newDataPending, false); }

void DocumentDeviceSession::reload(DataEvent* event) {
    if (!event) return;
    CZynModel* model = m_host.model();
    // A device's data that another program's hold keeps from the views is told by the device
    // (its status line) and published again once the file is free: no message over its run.
    struct QuietRefusals {
        CZynModel* model;
        bool was;
        ~QuietRefusals() {
            if (model) model->setRefusalsQuiet(was);
        }
    } quiet{event->hasFlags(DataEvent::DeviceData) ? model : nullptr, model && model->refusalsQuiet()};
    if (quiet.model) quiet.model->setRefusalsQuiet(true);
    const bool online = isOnlineDocument();
    bool handled = false;
    if (event->hasFlags(DataEvent::DeviceData | DataEvent::TimeRange)) m_newDataPending = true;
    if (event->hasFlags(DataEvent::DeviceData | DataEvent::ShowProgress | DataEvent::TimeRange)) {
        handled = online && loadEventData(*event);
    } else if (event->hasFlags(DataEvent::DeviceData | DataEvent::TimeRange) && online) {
        handled = followLiveData(*event);
    }
    if (!handled && model) model->reload();
}

void DocumentDeviceSession::nameInstrumentUnit(DataEvent& event, std::string& unitType, std::string& unitName) {
    CZynModel* model = m_host.model();
    const std::string currentType = model->getUnitTypeOfUnit("");
    const std::string modelType = model->getUnitType();
    // With a configured unit type named after its instrument, data of that instrument show
    // the unit (an analyser's data its tox test).
    const units::UnitType* configured = units::find(iniText("unittype"));
    const units::UnitType* named = units::find(unitType);
    const units::UnitType* tied = tiedUnitOn(unitType);
    if (configured && !configured->instrumentPrefix.empty() && (modelType.empty() || modelType == configured->code) &&
        unitType != configured->code && unitName.starts_with(configured->instrumentPrefix)) {
        event.setTiedUnitName(configured->unitNameOf(unitName));
        unitType = configured->code;
        unitName = event.getTiedUnitName();
    } else if (named && !named->instrumentPrefix.empty() && currentType == unitType) {
        unitName = named->unitNameOf(unitName);
    } else if (tied && currentType == unitType) {
        unitName = tied->instrumentNameOf(unitName);
    }
}

bool DocumentDeviceSession::loadEventData(DataEvent event) {
    CZynModel* model = m_host.model();
    if (!model) return false;
    if (event.hasFlags(DataEvent::DeviceData) && !isOnlineDocument()) return false;
    double from = model->getSelectFrom(), to = model->getSelectTo();
    if (event.hasFlags(DataEvent::TimeRange)) {
        from = event.getBeginTime();
        to = event.getEndTime();
    } else if (event.getUnitName() != model->getUnitName()) {
        from = dayOf(localOleNow());
        to = from + 1.0;
    }
    std::string unitType = event.getUnitType();
    std::string unitName = event.getUnitName();
    nameInstrumentUnit(event, unitType, unitName);
    (void)model->load(unitType, unitName, from, to, false);
    if (event.hasFlags(DataEvent::ParameterSet)) {
        if (model->getNumMeasurements() != 0) {
            m_host.refreshAllViews();
        } else {
            m_refreshPending = true;
        }
    }
    return true;
}

bool DocumentDeviceSession::followLiveData(DataEvent event) {
    CZynModel* model = m_host.model();
    bool result = false;
    const bool matches = m_autoUpdate && event.hasFlags(DataEvent::DeviceData | DataEvent::TimeRange) && model &&
                         event.getUnitType() == model->getUnitType() && event.getUnitName() == model->getUnitName();
    if (matches) {
        const double end = event.getEndTime();
        const double to = model->getSelectTo();
        if (to > localOleNow() || to < end) {
            // A range without width (none selected yet) would show no row: it becomes a day.
            double width = to - model->getSelectFrom();
            if (width <= 0.0) width = 1.0;
            const double start = end - 0.75 * width;
            // Only the rows of the event's range are read anew; the rest of the range stays.
            (void)model->loadFollowing(start, start + width, event.getBeginTime());
            result = true;
        }
    } else if (model && model->getSelectFrom() == 0.0 && model->getSelectTo() == 0.0) {
        (void)model->load(model->getUnitType(), model->getUnitName(), event.getBeginTime(), event.getEndTime(), true);
        result = true;
    }
    if (m_refreshPending) {
        m_refreshPending = false;
        m_host.refreshAllViews();
    }
    return result;
}

void DocumentDeviceSession::announceChange(double from, double to) {
    DataEvent event;
    event.setFlags(DataEvent::TimeRange);
    event.setUnitName(m_host.model()->getUnitName());
    event.setDBPath(m_host.pathText());
    event.setBeginTime(from);
    event.setEndTime(to);
    // The document has reloaded itself already; the calculators' codes are not the edit's.
    (void)publishImport(*ZynModelSessionHandler::getInstance(), m_host.docSession(), event);
}

// --- the measurement ----------------------------------------------------------------------------

void DocumentDeviceSession::OnStartMeasurement() {
    if (!m_host.hasMainWindow()) return;
    ZynWindowsManager::getInstance()->host()->postCommand(33334);
}

void DocumentDeviceSession::OnStopMeasurement() {
    if (!m_host.hasMainWindow()) return;
    if (const auto& stop = m_host.shellHooks().sendStopMeasurement) stop();
}
