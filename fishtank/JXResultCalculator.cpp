#include "fishtank/JXResultCalculator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "DBCommon/DataTable.h"
#include "DBCommon/DBConnection.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "calc/CalcDataModel.h"
#include "calc/ParameterSetReader.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "fishtank/JXAlarms.h"
#include "fishtank/JXCommands.h"
#include "fishtank/JXMonitor.h"
#include "model/DataEvent.h"
#include "model/ImportRun.h"
#include "model/ZynImportModel.h"
#include "model/ZynModelSessionHandler.h"
#include "services/ImportTransferFlag.h"
#include "services/Fortschrittsanzeige.h"

namespace {

constexpr const char* kFn = "ZynResultModelCalculatorJX::reload";
constexpr const char* kName = "JXResultCalculator";
constexpr const char* kCancelled = "Berechnung vom Benutzer abgebrochen.";
constexpr int kCancelledCode = 200008;
constexpr int kFailedCode = 200012;
constexpr int kStepTextDataset = 5;
const double kNaN = std::numeric_limits<double>::quiet_NaN();


void log(std::uint32_t module, const std::string& text) { ZYN_LOG(module, kFn, text); }

// The stored raw values of measurement `row` into the working record (NaN where missing; the
// integer and flag values keep what they had then).
void readRawValues(CalcDataModel& model, unsigned row, JXWorkingRecord& w) {
    auto raw = [&](const std::string& column) { return model.getDataAsDouble(row, "RawDataJXList", column, true, kNaN); };
    for (int j = 0; j < 64; ++j) w.lb[j] = raw("lb" + std::to_string(j));
    w.rawTemperature = raw("raw_temperature");
    w.rawFlowrate = raw("raw_flowrate");
    w.rawHeating = raw("raw_heating");
    w.rawHeatingIntegral = raw("raw_heatingintegral");
    if (double v = raw("raw_opmode"); !std::isnan(v)) w.rawOpmode = static_cast<std::int32_t>(std::trunc(v));
    if (double v = raw("raw_hardwarestat"); !std::isnan(v)) w.rawHardwarestat = static_cast<std::int32_t>(std::trunc(v));
    if (double v = raw("raw_feeding"); !std::isnan(v)) w.rawFeeding = v != 0.0;
    if (double v = raw("ticks"); !std::isnan(v)) w.ticks = static_cast<double>(static_cast<std::uint32_t>(std::trunc(v)));
    w.rawTopRowCoverage = raw("raw_toprowcoverage");
}

// The period's measured values (the raw ones as read) as its result row begins; the missing
// numbers are left out.
NamedValueList measuredValues(JXWorkingRecord& w, double time) {
    w.dateTime = time;
    w.opmode = w.rawOpmode;
    w.temperature = w.rawTemperature;
    w.flowrate = w.rawFlowrate;
    w.heating = w.rawHeating;
    w.heatingintegral = w.rawHeatingIntegral;
    w.hardwarestat = w.rawHardwarestat;
    w.feeding = w.rawFeeding ? 1 : 0;
    w.toprowcoverage = w.rawTopRowCoverage;
    NamedValueList result;
    result.emplace_back("opmode", Variant(w.opmode));
    auto addNumber = [&](const char* name, double v) {
        if (!std::isnan(v)) result.emplace_back(name, Variant(v));
    };
    addNumber("temperature", w.temperature);
    addNumber("flowrate", w.flowrate);
    addNumber("heating", w.heating);
    addNumber("heatingintegral", w.heatingintegral);
    result.emplace_back("hardwarestat", Variant(w.hardwarestat));
    result.emplace_back("feeding", Variant(w.feeding));
    addNumber("toprowcoverage", w.toprowcoverage);
    return result;
}

// The running monitor as an event meets it: whether the event carries its live periods, and
// its toxicity and hardware alarms.
struct LiveMonitor {
    bool live = false;
    JXDeviceInterface* device = nullptr;
    JXAlarmInterface* toxAlarm = nullptr;
    JXAlarmInterface* hardwareAlarm = nullptr;
};

LiveMonitor liveMonitor(CActiveDeviceInterface* activeDevices, DataEvent& e) {
    CZynMFCOnlineDeviceInterface* active = activeDevices ? activeDevices->getActiveDevice() : nullptr;
    LiveMonitor monitor;
    monitor.device = dynamic_cast<JXDeviceInterface*>(active);
    monitor.live = e.isHandledBy("JXImporter");
    monitor.toxAlarm = monitor.device ? monitor.device->getAlarm(0) : nullptr;
    monitor.hardwareAlarm = monitor.device ? monitor.device->getAlarm(1) : nullptr;
    return monitor;
}

// A live period's toxicity: checked by the monitor's alarm while it runs (and no hardware
// alarm is raised), its state into the row. False when the monitor has no alarm.
bool judgeToxicity(JXWorkingRecord& w, const LiveMonitor& monitor, NamedValueList& result) {
    if (!monitor.toxAlarm) return false;
    JXActivitySample sample;
    sample.time = w.dateTime;
    sample.activity = w.activity;
    sample.specificActivity = w.specificActivity;
    sample.topRowCoverage = w.toprowcoverage;
    if (monitor.device->getToolbarButtonMode() == 2 && (!monitor.hardwareAlarm || monitor.hardwareAlarm->getState() == 0)) {
        (void)monitor.toxAlarm->checkActivity(&sample);
    }
    w.toxalarm = monitor.toxAlarm->getState();
    result.emplace_back("toxalarm", Variant(w.toxalarm));
    return true;
}

// What the stored results of a period tell of the monitor's run: when it was and in which run
// mode, its activity values and its toxicity state (NaN where none is stored).
struct StoredPeriod {
    double time = 0.0;
    double opmode = kNaN;
    double activity = kNaN;
    double coverage = kNaN;
    double toxalarm = kNaN;
};

// The unit's newest stored results before `time`, newest first, at most `count`.
std::vector<StoredPeriod> storedPeriodsBefore(SQLiteDBConnection* c, const std::string& unitName, double time,
                                              unsigned count) {
    std::vector<StoredPeriod> periods;
    if (!c || count == 0) return periods;
    std::unique_ptr<DBStatement> newest = c->prepare(
        "select m.DateTime, r.opmode, r.activity, r.toprowcoverage, r.toxalarm from T_Result_JX r"
        " join T_Measurement m on m.ID_Measurement = r.ID_Measurement join T_Unit u on u.ID_Unit = m.ID_Unit"
        " where u.Name = ? and m.DateTime < ? order by m.DateTime desc limit ?");
    if (!newest) YXO_THROW(kFn, "Gespeicherte Ergebnisse nicht lesbar: " + c->getLastError());
    newest->bindAll({Variant(unitName), Variant(time), Variant(static_cast<int>(count))});
    int step = 0;
    auto number = [&](int col) {
        return newest->columnIsNull(col) ? kNaN : newest->column(col, Variant::Double).getAsDouble(kNaN);
    };
    while ((step = newest->step()) == 100) periods.push_back({number(0), number(1), number(2), number(3), number(4)});
    if (step != 101) YXO_THROW(kFn, "Gespeicherte Ergebnisse nicht lesbar: " + c->getLastError());
    return periods;
}

// Hardware: the stored status while the monitor ran (live: its present run mode; a
// recalculation: the run mode stored with the period), and the alarm states into the row.
// False when a live period finds no monitor.
bool addHardwareStates(JXWorkingRecord& w, const LiveMonitor& monitor, NamedValueList& result) {
    bool found = true;
    if (w.hardwarestat & jxcmd::kFlowLow) w.flowalarm = 1;
    if (w.hardwarestat & jxcmd::kDoorOpen) w.dooralarm = 1;
    if (w.hardwarestat & jxcmd::kLevelHigh) w.levelalarm = 1;
    bool running = w.rawOpmode >= 4;
    if (monitor.live) {
        found = monitor.device != nullptr;
        running = monitor.device && monitor.device->getToolbarButtonMode() == 2;
    }
    if (!running) w.hardwarestat = 0;
    result.emplace_back("hardwarestat", Variant(w.hardwarestat));
    result.emplace_back("flowalarm", Variant(w.flowalarm));
    result.emplace_back("dooralarm", Variant(w.dooralarm));
    result.emplace_back("levelalarm", Variant(w.levelalarm));
    return found;
}

}  // namespace

ZynResultModelCalculatorJX::ZynResultModelCalculatorJX(CActiveDeviceInterface* activeDevices)
    : m_activeDevices(activeDevices) {}

ZynResultModelCalculatorJX::~ZynResultModelCalculatorJX() = default;

void ZynResultModelCalculatorJX::reload(DataEvent* event) {
    if (!event) return;
    DataEvent& e = *event;
    if (e.isHandledBy(kName) || e.getUnitType() != jxcmd::kUnitType || !e.hasFlags(DataEvent::TimeRange)) return;
    if (!ImportTransferFlag::isSet()) {
        log(LoggerInterface::STD, kCancelled);
        e.reportError(kCancelledCode);
        e.addHandledBy(kName);
        return;
    }
    if (!m_activity) m_activity = std::make_unique<ZynResultModelCalculatorJXActivity>();
    const std::string path = e.getDBPath();
    std::unique_ptr<CZynImportModel> writer;
    std::unique_ptr<CalcDataModel> model;
    try {
        writer = std::make_unique<CZynImportModel>();
        model = std::make_unique<CalcDataModel>();
    } catch (const std::bad_alloc&) {
        log(LoggerInterface::WARN, "Out of memory");
        return;
    }
    if (!writer->connect(path)) {
        log(LoggerInterface::WARN, "Kann Datenbank nicht öffnen: " + path);
        e.addHandledBy(kName);
        return;
    }
    if (!model->connect(path) || !ImportTransferFlag::isSet()) {
        log(LoggerInterface::WARN, "Kann Datenbank nicht öffenen: " + path);
        e.addHandledBy(kName);
        return;
    }
    if (!run(e, *writer, *model)) {
        log(LoggerInterface::WARN,
            "Fehler bei der Berechnung der Results für Unit : " + e.getUnitName() + ",unittyp: " + e.getUnitType());
        e.reportError(kFailedCode);
    }
    e.addHandledBy(kName);
}

void ZynResultModelCalculatorJX::readParameterSets(CalcDataModel& model, double time, const std::string& unitName) {
    JXWorkingRecord& w = m_working;
    auto set = [&](const char* name) -> const DataTable* {
        const DataTable* table = nullptr;
        try {
            table = model.getCachedDaObDataParaSet(time, name, 0, unitName);
        } catch (const YXOLiteException&) {
            table = nullptr;
        }
        if (!table) {
            log(LoggerInterface::WARN, std::string("ParameterSet '") + name +
                                           "' für den angeforderten Zeitraum nicht gecached': " +
                                           Variant(time).getAsString("null"));
        }
        return table;
    };
    if (const DataTable* t = set("jx_process")) {
        ParameterSetReader r(*t);
        r.readInto("fishcnt", w.fishcnt);
    }
    if (const DataTable* t = set("jx_toxalarm")) {
        ParameterSetReader r(*t);
        r.readInto("alarmwarningtime", w.alarmwarningtime);
        r.readInto("alarmminact", w.alarmminact);
        r.readInto("alarmvalidation", w.alarmvalidation);
        r.readInto("alarmvalidationminactivity", w.alarmvalidationminactivity);
        r.readInto("alarmtoplinecov", w.alarmtoplinecov);
        r.readInto("alarmmaxspecact", w.alarmmaxspecact);
        r.readInto("alarmrestrictioninterval", w.alarmrestrictioninterval);
        r.readInto("alarmignoreafterfeeding", w.alarmignoreafterfeeding);
        r.readInto("alarmleadtime", w.alarmleadtime);
    }
    if (const DataTable* t = set("jx_hardwarealarm")) {
        ParameterSetReader r(*t);
        r.readInto("confirmhardwarealarm", w.confirmhardwarealarm);
        r.readInto("alarmreqflowrate", w.alarmreqflowrate);
        r.readInto("enablewaterlevelalarm", w.enablewaterlevelalarm);
        r.readInto("autoresetlevelalarm", w.autoresetlevelalarm);
        r.readInto("autoresetflowalarm", w.autoresetflowalarm);
        r.readInto("autoresetdooralarm", w.autoresetdooralarm);
    }
    if (const DataTable* t = set("jx_hardware")) {
        ParameterSetReader r(*t);
        r.readInto("tempoffs", w.tempoffs);
        r.readInto("tempgrad", w.tempgrad);
        r.readInto("flowrateoffs", w.flowrateoffs);
        r.readInto("flowrategrad", w.flowrategrad);
    }
}

// One event's calculation: the models it reads and writes, the running monitor and the
// average of the specific activity it goes with, and the parameter sets read last.
struct ZynResultModelCalculatorJX::Pass {
    DataEvent& event;
    CZynImportModel& writer;
    CalcDataModel& model;
    const std::string unitName;
    const int count;
    const LiveMonitor monitor;
    MovingAverage* average;
    double lastSetTime = -1.0;
    // Without the monitor: the toxicity state it held at the period calculated last (none
    // before the run was taken up from the stored periods).
    std::optional<std::int32_t> toxState{};
};

// One measuring period: its time, its result row (none before the first parameter set), and
// whether the running monitor its live values needed was missing.
struct ZynResultModelCalculatorJX::Period {
    double time = 0.0;
    std::optional<NamedValueList> result;
    bool monitorMissing = false;
};

bool ZynResultModelCalculatorJX::run(DataEvent& e, CZynImportModel& writer, CalcDataModel& model) {
    const std::string unitName = e.getUnitName();
    const int n = model.load(jxcmd::kUnitType, unitName, e.getBeginTime(), e.getEndTime());
    FortschrittsanzeigeInterface* progress =
        (e.hasFlags(DataEvent::ShowProgress) && n > 1) ? e.getProgressDisplay() : nullptr;
    const LiveMonitor monitor = liveMonitor(m_activeDevices, e);
    MovingAverage ownAverage(10);
    Pass pass{e, writer, model, unitName, n, monitor, monitor.live ? specificActivityAverage() : &ownAverage};

    bool failed = false;
    std::optional<ImportRun> results;
    try {
        if (!results.emplace(writer)) {
            const std::string text =
                "Es konnte keinen gültige Transaktion auf der Datenbank gestartet werden: " + e.getDBPath();
            log(LoggerInterface::ERR, text);
            YXO_THROW(kFn, text);
        }
        failed = !calculatePeriods(pass, progress);
    } catch (const std::exception&) {
        failed = true;  // logged by the thrower
    }
    if (results && results->started()) {
        if (failed) {
            results->rollback();
        } else {
            try {
                (void)results->commit();  // results trigger no further calculation
            } catch (const YXOLiteException&) {
                failed = true;
            }
        }
    }
    if (progress) progress->resetPos();
    return !failed;
}

bool ZynResultModelCalculatorJX::calculatePeriods(Pass& pass, FortschrittsanzeigeInterface* progress) {
    const int n = pass.count;
    bool failed = false;
    if (progress) progress->setRange(static_cast<unsigned>(n), 0);
    for (int i = 0; i < n; ++i) {
        if (progress && ImportTransferFlag::isSet()) {
            progress->setPos(i + 1);
            progress->setStepText(kStepTextDataset, static_cast<unsigned>(i + 1), static_cast<unsigned>(n));
        }
        if (!ImportTransferFlag::isSet()) {
            log(LoggerInterface::STD, kCancelled);
            pass.event.reportError(kCancelledCode);
            return false;
        }
        const Period period = calculatePeriod(pass, static_cast<unsigned>(i));
        if (period.monitorMissing) failed = true;
        // After a failure the periods are still calculated (the alarms follow them), but no
        // further row is written.
        if (period.result && !failed) {
            failed = !pass.writer.addData(pass.unitName, period.time, "ResultJXList", *period.result);
        }
    }
    return !failed;
}

ZynResultModelCalculatorJX::Period ZynResultModelCalculatorJX::calculatePeriod(Pass& pass, unsigned row) {
    Period period;
    period.time = pass.model.getDataAsDouble(row, "MeasurementList", "DateTime", true, 0.0);
    const double setTime = pass.model.getParameterSetTimeUsed(period.time);
    if (setTime > 0 && setTime != pass.lastSetTime) {
        pass.lastSetTime = setTime;
        m_working = JXWorkingRecord{};
        readParameterSets(pass.model, setTime, pass.unitName);
    }
    JXWorkingRecord& w = m_working;
    readRawValues(pass.model, row, w);
    if (setTime <= 0) return period;

    NamedValueList result = measuredValues(w, period.time);
    if (!pass.monitor.live && !pass.toxState) takeUpStoredRun(pass, period.time, w.rawOpmode);
    if (!std::isnan(w.toprowcoverage)) {
        (void)m_activity->calculate(w, result, pass.average);
        // Toxicity: only a live period is judged by the running monitor's alarm.
        if (pass.monitor.live) {
            if (!judgeToxicity(w, pass.monitor, result)) period.monitorMissing = true;
        } else {
            w.toxalarm = heldToxState(pass, row);
            result.emplace_back("toxalarm", Variant(w.toxalarm));
        }
    }
    if (!addHardwareStates(w, pass.monitor, result)) period.monitorMissing = true;
    period.result = std::move(result);
    return period;
}

// Without the monitor, the first period calculated takes up the monitor's run where the stored
// periods before it leave it: those of the same run mode, each a minute before the next, back as
// far as the average of the specific activity reaches. Their specific activities fill the average
// as the live run had filled it, and the newest toxicity state among them is the state the
// monitor held (0, no alarm, when the run starts with this period).
void ZynResultModelCalculatorJX::takeUpStoredRun(Pass& pass, double time, std::int32_t opmode) {
    constexpr double kPeriodTolerance = 1.5 / 1440.0;  // more than a minute and a half: not measured between
    const unsigned window = pass.average ? pass.average->window() : 0u;
    std::vector<StoredPeriod> run;
    for (const StoredPeriod& p :
         storedPeriodsBefore(pass.writer.getConnection(), pass.unitName, time, std::max(window, 2u) - 1)) {
        const double next = run.empty() ? time : run.back().time;
        if (next - p.time > kPeriodTolerance || p.opmode != static_cast<double>(opmode)) break;
        run.push_back(p);
    }
    pass.toxState = 0;
    for (const StoredPeriod& p : run) {
        if (std::isnan(p.toxalarm)) continue;
        pass.toxState = static_cast<std::int32_t>(p.toxalarm);
        break;
    }
    if (!pass.average) return;
    for (auto p = run.rbegin(); p != run.rend(); ++p) {
        if (!std::isnan(p->activity) && !std::isnan(p->coverage)) (void)pass.average->push(p->activity * p->coverage);
    }
}

// A period calculated without the monitor keeps the toxicity state stored with it; one stored
// without (its results were lost before they were written) gets the state the monitor held, that
// of the period before it, as the alarm's state carries from one judged period to the next.
std::int32_t ZynResultModelCalculatorJX::heldToxState(Pass& pass, unsigned row) {
    const double stored = pass.model.getDataAsDouble(row, "ResultJXList", "toxalarm", true, kNaN);
    if (!std::isnan(stored)) pass.toxState = static_cast<std::int32_t>(stored);
    return pass.toxState.value_or(0);
}

// The monitor's results hear an event after every other family's (place 150).
void registerFishTankCalculators() {
    ZynModelSessionHandler::setCalculatorFactory(
        {CalculatorStage::Results, 150}, [](const CalculatorContext& c) -> CZynModelCalculatorInterface* {
            return new ZynResultModelCalculatorJX(c.activeDevice);
        });
}
