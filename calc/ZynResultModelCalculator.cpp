#include "calc/ZynResultModelCalculator.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string_view>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "calc/CalcDataModel.h"
#include "model/DataEvent.h"
#include "model/ImportRun.h"
#include "model/ZynImportModel.h"
#include "services/ImportTransferFlag.h"
#include "services/Fortschrittsanzeige.h"

namespace {

constexpr int kStepTextDataset = 5;  // "Calculating dataset %u of %u."
const char* const kCancelled = "Berechnung vom Benutzer abgebrochen.";
// The list of an event's measurements and its time column.
const std::string kMeasurementList = "MeasurementList";
const std::string kDateTimeColumn = "DateTime";

// A class alarm ("alarm<k>") or the total alarm of a result row is set.
bool isConcentrationAlarm(const std::string& column) {
    if (column == "alarmtotal") return true;
    constexpr std::string_view prefix = "alarm";
    return column.size() > prefix.size() && column.starts_with(prefix) &&
           column.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

}  // namespace

// The alarms of a result row (none for a measurement without a row).
struct ZynResultModelCalculator::RowAlarms {
    bool alarm = false;
    bool freePc = false;
    explicit RowAlarms(const ResultRow* row = nullptr) {
        if (!row) return;
        for (const auto& [column, value] : *row) {
            const bool set = value.getAsDouble(0.0) != 0.0;
            if (isConcentrationAlarm(column)) alarm = alarm || set;
            if (column == "alarmfreepc") freePc = set;
        }
    }
};

ZynResultModelCalculator::ZynResultModelCalculator(Traits traits)
    : m_traits(std::move(traits)),
      m_function(m_traits.className + "::reload"),
      m_modelFactory([] { return std::make_unique<CalcDataModel>(); }),
      m_resultList(m_traits.resultList) {}

ZynResultModelCalculator::~ZynResultModelCalculator() = default;

void ZynResultModelCalculator::logLine(std::uint32_t module, int line, const std::string& text) const {
    LoggerInterface* log = LoggerInterface::getInstance();
    if (log->isEnabled(module)) log->log(m_traits.className, line, module, m_function, text);
}

const DataTable* ZynResultModelCalculator::lookupSet(CalcDataModelInterface& model, double pst,
                                                     const std::string& set, const std::string& unitName,
                                                     const std::string& warning) {
    const DataTable* table = model.getCachedDaObDataParaSet(pst, set, 0, unitName);
    if (!table) logLine(LoggerInterface::WARN, __LINE__, warning + Variant(pst).getAsString("null"));
    return table;
}

void ZynResultModelCalculator::reportFailure(DataEvent& event, int code) {
    logLine(LoggerInterface::WARN, __LINE__,
            "Fehler bei der Berechnung der Results für Unit : " + event.getUnitName() +
                ",unittyp: " + event.getUnitType());
    event.reportError(code);
}

bool ZynResultModelCalculator::acceptsUnitType(const std::string& unitType) const {
    return std::find(m_traits.unitTypes.begin(), m_traits.unitTypes.end(), unitType) != m_traits.unitTypes.end();
}

bool ZynResultModelCalculator::takes(const DataEvent& e) const {
    return !e.isHandledBy(m_traits.name) && acceptsUnitType(e.getUnitType()) && e.hasFlags(DataEvent::TimeRange);
}

void ZynResultModelCalculator::reload(DataEvent* event) {
    if (!event) return;
    // A cancelled event goes to every member on its own, as the sessions registered for the
    // followers hear it.
    if (!m_followers.empty() && takes(*event) && ImportTransferFlag::isSet()) {
        calculateChain(*event);
        return;
    }
    (void)calculate(*event, nullptr, nullptr);
}

void ZynResultModelCalculator::leaveChainEvent(DataEvent& e, std::uint32_t module, const std::string& why) {
    logLine(module, __LINE__, why + e.getDBPath());
    e.addHandledBy(m_traits.name);
    for (const std::unique_ptr<ZynResultModelCalculator>& follower : m_followers) {
        if (follower->takes(e)) e.addHandledBy(follower->m_traits.name);
    }
    e.reportAlarms(false, false);
    reportFailure(e, m_traits.failureCode);
}

void ZynResultModelCalculator::calculateChain(DataEvent& e) {
    // The writers of the program that hold a file work on this thread as well and cannot let
    // it go while the chain waits: a chain that cannot begin leaves the whole event, and no
    // member writes on its own. The measurements keep what they had; those left without
    // results are completed at the next open.
    CZynImportModel writer;
    if (!writer.connect(e.getDBPath())) {
        leaveChainEvent(e, LoggerInterface::WARN, "Kann Datenbank nicht öffnen: ");
        return;
    }
    ImportRun chain(writer);  // rolls back unless committed
    if (!chain) {
        leaveChainEvent(e, LoggerInterface::ERR, "Es konnte keinen gültige Transaktion auf der Datenbank gestartet werden: ");
        return;
    }
    // The members read through one model: the parameter sets are loaded once for all of them.
    std::unique_ptr<CalcDataModelInterface> model;
    bool kept = calculate(e, &writer, &model);
    for (const std::unique_ptr<ZynResultModelCalculator>& follower : m_followers) {
        if (kept) {
            kept = follower->calculate(e, &writer, &model);
        } else if (follower->takes(e)) {
            e.addHandledBy(follower->m_traits.name);  // nothing of the event is stored to go on from
        }
    }
    if (!kept) {
        e.reportAlarms(false, false);  // no row of the event was stored
        return;
    }
    try {
        (void)chain.commit();  // the calculators' own writes start no further dispatch
    } catch (const std::exception&) {
        e.reportAlarms(false, false);  // no row of the event was stored
        reportFailure(e, m_traits.failureCode);
    }
}

bool ZynResultModelCalculator::calculate(DataEvent& e, CZynImportModel* chainWriter,
                                         std::unique_ptr<CalcDataModelInterface>* chainModel) {
    if (!takes(e)) return true;
    const std::string unitType = e.getUnitType();
    m_unitType = unitType;
    selectUnit(unitType);
    if (!ImportTransferFlag::isSet()) {
        logLine(LoggerInterface::STD, __LINE__, kCancelled);
        e.reportError(cancelledCode);
        e.addHandledBy(m_traits.name);
        return false;
    }

    // A calculation that cannot start reports the calculator's code: its rows are not written.
    auto notStarted = [&](const std::string& text, int code) {
        logLine(LoggerInterface::WARN, __LINE__, text);
        e.addHandledBy(m_traits.name);
        reportFailure(e, code);
        return false;
    };
    std::unique_ptr<CalcDataModelInterface> ownModel;
    std::unique_ptr<CalcDataModelInterface>& model = chainModel ? *chainModel : ownModel;
    const bool opened = model != nullptr;
    try {
        beginEvent();
        if (!opened) model = m_modelFactory();
    } catch (const std::bad_alloc&) {
        model.reset();
    }
    if (!model) return notStarted("Out of memory", m_traits.failureCode);
    const std::string path = e.getDBPath();
    std::optional<CZynImportModel> ownWriter;
    if (!chainWriter && !ownWriter.emplace().connect(path)) {
        return notStarted("Kann Datenbank nicht öffnen: " + path, m_traits.failureCode);
    }
    if (!opened && !model->connect(path)) {
        model.reset();  // the next member opens its own
        return notStarted("Kann Datenbank nicht öffenen: " + path, m_traits.failureCode);
    }
    if (!ImportTransferFlag::isSet()) return notStarted("Kann Datenbank nicht öffenen: " + path, cancelledCode);
    m_event = &e;
    const bool kept = run(e, *model, chainWriter ? *chainWriter : *ownWriter, chainWriter != nullptr);
    m_event = nullptr;
    e.addHandledBy(m_traits.name);
    return kept;
}

bool ZynResultModelCalculator::run(DataEvent& e, CalcDataModelInterface& model, CZynImportModel& writer,
                                   bool inChain) {
    unsigned n = 0;
    try {
        const int loaded = model.load(m_unitType, e.getUnitName(), e.getBeginTime(), e.getEndTime());
        n = loaded > 0 ? static_cast<unsigned>(loaded) : 0u;
    } catch (const std::exception&) {
        // A range that cannot be read is a failed calculation, not a silent one.
        reportFailure(e, m_traits.failureCode);
        return false;
    }
    FortschrittsanzeigeInterface* progress =
        (e.hasFlags(DataEvent::ShowProgress) && n > 1) ? e.getProgressDisplay() : nullptr;

    bool failed = false;
    RowAlarms newest;  // the alarms of the event's newest measurement
    beginRun();
    std::optional<ImportRun> results;  // rolls back unless committed; in a chain, the chain's
    try {
        if (!inChain && !results.emplace(writer)) {
            YXO_THROW(m_function, "Es konnte keinen gültige Transaktion auf der Datenbank gestartet werden: " +
                                      e.getDBPath());
        }
        if (progress) {
            progress->setRange(n, 0);
            progress->setStep(m_traits.progressStep);
        }
        failed = !calculateMeasurements(e, model, writer, n, progress, newest);
    } catch (const std::exception&) {
        failed = true;
    }
    failed = !finishRun(e, results, failed, newest);
    if (progress) progress->resetPos();
    endRun();
    return !failed;
}

bool ZynResultModelCalculator::calculateMeasurements(DataEvent& e, CalcDataModelInterface& model,
                                                     CZynImportModel& writer, unsigned n,
                                                     FortschrittsanzeigeInterface* progress, RowAlarms& newest) {
    const std::string unitName = e.getUnitName();
    bool failed = false;
    double lastSetTime = -1.0;
    unsigned i = 0;
    const MeasurementValueSource source = [&model, &i](const std::string& list, const std::string& column,
                                                       double dflt) {
        return model.getDataAsDouble(i, list, column, true, dflt);
    };
    ResultRow row;
    for (; i < n; ++i) {
        if (progress && ImportTransferFlag::isSet()) {
            progress->setPos(static_cast<int>(i + 1));
            progress->setStepText(kStepTextDataset, i + 1, n);
        }
        if (!ImportTransferFlag::isSet()) {
            logLine(LoggerInterface::STD, __LINE__, kCancelled);
            e.reportError(cancelledCode);
            return false;
        }
        const double time = model.getDataAsDouble(i, kMeasurementList, kDateTimeColumn, true, 0.0);
        m_time = time;
        const double setTime = model.getParameterSetTimeUsed(time);
        if (setTime > 0.0 && setTime != lastSetTime) {
            lastSetTime = setTime;
            loadParameters(model, setTime, unitName);
        }
        row.clear();
        const Outcome outcome = calculate(source, setTime > 0.0, row);
        if (outcome == Outcome::Failed) failed = true;
        newest = RowAlarms(outcome == Outcome::Write ? &row : nullptr);
        if (outcome == Outcome::Write && !failed && !writer.addData(unitName, time, m_resultList, std::move(row))) {
            failed = true;
        }
        endMeasurement();
    }
    return !failed;
}

bool ZynResultModelCalculator::finishRun(DataEvent& e, std::optional<ImportRun>& results, bool failed,
                                         const RowAlarms& newest) {
    if (failed) {
        results.reset();
        reportFailure(e, m_traits.failureCode);
        return false;
    }
    try {
        if (results) (void)results->commit();  // the calculators' own writes start no further dispatch
        e.reportAlarms(newest.alarm, newest.freePc);
    } catch (const std::exception&) {
        reportFailure(e, m_traits.failureCode);
        return false;
    }
    return true;
}
