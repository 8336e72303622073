#include "devices/probe/ProbeMeasurementRun.h"

#include <algorithm>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/probe/ProbeCommands.h"
#include "model/DataEvent.h"
#include "model/ZynImportModelDecorator.h"
#include "platform/Tick.h"

namespace {
// How long a stop waits for the probe's last result lines.
constexpr std::uint32_t kStopDrainMs = 300;
}  // namespace

ProbeMeasurementRun::ProbeMeasurementRun(DeviceLink& link, ResultRecorder& recorder, TickSource tick)
    : m_link(link), m_recorder(recorder), m_tick(tick) {}

ProbeMeasurementRun::~ProbeMeasurementRun() {
    try {
        endRepeats();
    } catch (const std::exception&) {
        // Nothing leaves a destructor; what was set aside before stays.
    }
}

bool ProbeMeasurementRun::readParameters(SQLiteDBConnection* c, const std::string& unitType, const DataEvent& event) {
    // Both settings count as on unless the set of the event's time says otherwise.
    m_sendResults = true;
    m_storeResults = true;
    if (!c) return false;
    const std::string set = unitType == "hdr" ? "hdr_common" : "kv_common";
    // The unit's parameter set in use at the event's parameter-set time: the newest one not after it.
    std::unique_ptr<DBStatement> query = c->prepare(
        "select pv.Value from T_ParameterValue pv, T_Co_ParameterValue co, T_Co_ParameterSet cs "
        "where pv.ID_Co_ParameterValue = co.ID_Co_ParameterValue and co.ID_Co_ParameterSet = cs.ID_Co_ParameterSet "
        "and cs.Name = ? and co.Name = ? and pv.ID_ParameterSet = (select ps.ID_ParameterSet from T_ParameterSet ps, "
        "T_Unit u where ps.ID_Unit = u.ID_Unit and u.Name = ? and ps.DateTime <= ? "
        "order by ps.DateTime desc, ps.ID_ParameterSet desc limit 1)");
    if (!query) return false;
    bool complete = true;
    for (auto [name, target] : {std::pair<const char*, bool*>{"sendresults", &m_sendResults},
                                std::pair<const char*, bool*>{"storeresults", &m_storeResults}}) {
        query->reset();
        query->bindAll({Variant(set), Variant(std::string(name)), Variant(event.getUnitName()),
                        Variant(event.getParamDateTime())});
        if (query->step() != 100 || query->columnIsNull(0)) {
            complete = false;
            continue;
        }
        *target = query->column(0, Variant::String).getAsString("1") != "0";
    }
    if (!complete) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::updateFromDeviceParams",
                "Parameter sendresults/storeresults fehlen in " + set);
    }
    // The measuring interval and warm-up (seconds) tell how long a measuring probe may be silent.
    for (auto [name, target] : {std::pair<const char*, int*>{"minterval", &m_measuringInterval},
                                std::pair<const char*, int*>{"warmup", &m_warmup}}) {
        *target = -1;
        query->reset();
        query->bindAll({Variant(set), Variant(std::string(name)), Variant(event.getUnitName()),
                        Variant(event.getParamDateTime())});
        if (query->step() != 100 || query->columnIsNull(0)) continue;
        const double seconds = query->column(0, Variant::String).getAsDouble(-1.0);
        if (seconds >= 0 && seconds <= 86400) *target = static_cast<int>(seconds);
    }
    return complete;
}

void ProbeMeasurementRun::setAirpressure(std::optional<double> mbar) {
    m_fixedAirpressure = mbar.has_value();
    m_airpressure = mbar.value_or(1000.0);
}

std::unique_ptr<CZynImportModelDecorator> ProbeMeasurementRun::resultModel(ZynImportModelInterface* model,
                                                                           bool fromFirstData) const {
    if (fromFirstData) return std::make_unique<CZynImportModelWithAirpressureFromFirstData>(model, false);
    if (m_fixedAirpressure) return std::make_unique<CZynImportModelWithFixedAirpressure>(model, m_airpressure);
    return nullptr;
}

void ProbeMeasurementRun::armed() { m_lastLineTick = m_tick(); }

void ProbeMeasurementRun::begin() {
    (void)m_link.send(probecmd::measure(probecmd::Measurement::Normal).line, 0);
    m_lastLineTick = m_tick();
    m_resultSeen = false;
    // Damaged answers of the dialogue before the start are no results of it.
    (void)m_link.takeDamaged();
    (void)m_repeats.takeAll();
    m_collecting = true;
}

void ProbeMeasurementRun::addResult(const std::string& line) { m_recorder.add(line); }

void ProbeMeasurementRun::collectDamaged() {
    if (!m_collecting) return;
    for (std::string& line : m_link.takeDamaged()) m_repeats.damaged(std::move(line), m_tick());
}

void ProbeMeasurementRun::noteSound(const std::string& line) {
    collectDamaged();
    m_repeats.sound(line);
}

void ProbeMeasurementRun::awaitRepeats() {
    collectDamaged();
    if (!m_repeats.owed()) return;
    m_link.readLines(kStopDrainMs, [&](std::string& line, std::uint32_t&) {
        noteSound(line);
        if (line.starts_with(probecmd::ResultLine)) addResult(line);
        return m_repeats.owed();
    });
}

void ProbeMeasurementRun::endRepeats() {
    collectDamaged();
    m_collecting = false;
    for (std::string& line : m_repeats.takeAll()) m_recorder.setAsideDamaged(std::move(line));
}

ProbeMeasurementRun::Lines ProbeMeasurementRun::take(const std::function<void()>& resultTaken, bool arrived) {
    unsigned taken = 0;
    bool stop = false;
    const DeviceLink::Take takeLine = [&](std::string& line, std::uint32_t& budget) {
        noteSound(line);
        if (line.starts_with(probecmd::ResultLine)) {
            addResult(line);
            m_lastLineTick = m_tick();
            m_resultSeen = true;
            resultTaken();
            budget = 10;
            return ++taken < 10;
        }
        if (line.starts_with(probecmd::MeasurementEnd)) {
            stop = true;
            return false;
        }
        return true;
    };
    if (arrived)
        m_link.readArrived(takeLine);
    else
        m_link.readLines(10, takeLine);
    if (stop) {
        awaitRepeats();
        return Lines::Ended;
    }
    collectDamaged();
    for (std::string& damaged : m_repeats.overdue(m_tick())) m_recorder.setAsideDamaged(std::move(damaged));
    // The silence is the tick's to tell.
    if (arrived) return Lines::Going;
    // A probe that sends results and falls silent has gone: the lines kept are stored. Only a
    // read that found no line tells silence: the time the page spent storing lines it took is
    // not the probe's.
    if (taken == 0 && (m_sendResults || m_resultSeen) &&
        platform::ticksSince(m_lastLineTick, m_tick()) > silenceLimit()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnTimer", "no more results from the device: connection lost");
        return Lines::Silent;
    }
    return Lines::Going;
}

void ProbeMeasurementRun::drainAfterStop() {
    // The probe ends its measurement on the next command it receives; the hello is harmless
    // to any probe and answered at once.
    try {
        const probecmd::Command hello = probecmd::hello();
        (void)m_link.send(hello.line, 0);
        // Results the probe sent before it took the stop are kept.
        bool end = false;
        m_link.readLines(kStopDrainMs, [&](std::string& line, std::uint32_t&) {
            noteSound(line);
            if (line.starts_with(probecmd::ResultLine)) addResult(line);
            end = line.starts_with(probecmd::MeasurementEnd) || line == hello.answerPrefix;
            return !end;
        });
        // A damaged line asked again after the stop went out comes after the probe's answer.
        awaitRepeats();
    } catch (const YXOLiteException&) {
        // The line is gone; what came before stays pending.
    }
}

std::uint32_t ProbeMeasurementRun::silenceLimit() const {
    if (m_silenceLimitMs != 0) return m_silenceLimitMs;
    if (m_measuringInterval < 0) return kMeasurementSilenceMs;
    const std::uint32_t intervals = kSilentIntervals * static_cast<std::uint32_t>(m_measuringInterval) * 1000u;
    if (m_resultSeen) return std::max(kMinSilenceMs, intervals);
    return std::max(kMeasurementSilenceMs, static_cast<std::uint32_t>(std::max(m_warmup, 0)) * 1000u + intervals);
}
