/*
 * Plans a timed series of sample and standard measurements and hands them out one by one.
 * addSample builds and times the task list, getParamSetNextTask takes the front task off it and
 * fills the request, and handleProzessState then stores a finished start in the database or puts a
 * refused task back. These steps share the list, the pending flag and m_status: 10 means planned,
 * 100 tasks left, 150 the last one handed out and 200 the last one stored. Incubation starts, with
 * types beginning "i_", are planned in between and may be handed out while a measurement is
 * pending.
 */
#include "tox/planner/VeqtalPlanner.h"

#include <optional>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "DBCommon/Logger.h"
#include "model/ZynModelSessionHandler.h"
#include "services/AppDirs.h"
#include "services/NLSHelper.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynLanguageFormatter.h"
#include "DBCommon/DataTable.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "model/AppSchema.h"
#include "model/DataEvent.h"
#include "model/ZynImportModel.h"
#include "services/ImportTransferFlag.h"
#include "tox/VQMeasurementTypeTranslater.h"
#include "tox/process/VqCommands.h"
#include "tox/mapping/VeqtalMappingModel.h"

namespace {

const char* const settingsMap = "ExternalVQParameters";

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void warn(const char* function, const std::string& text) { ZYN_LOG(LoggerInterface::WARN, function, text); }

}  // namespace

CVeqtalPlannerVQ::CVeqtalPlannerVQ() : CVeqtalPlannerVQ(Environment{}) {}

CVeqtalPlannerVQ::CVeqtalPlannerVQ(Environment environment) : m_env(std::move(environment)) {
    // The clock has to be set before readParameters, which calls now() when "hmaxdate" is missing.
    if (!m_env.now) m_env.now = localOleNow;
    m_settings = m_env.settings;
    if (!m_settings) m_settings = ZynDeviceSetting::getVQInstance(resolveUserFile(getUserDataDir() + "vq.xml"));
    readParameters();
    if (m_env.registerSession) registerSessionWithoutDocument(this, "CVeqtalPlannerVQ::CVeqtalPlannerVQ");
}

CVeqtalPlannerVQ::~CVeqtalPlannerVQ() {
    if (m_env.registerSession) unregisterSessionWithoutDocument(this, "CVeqtalPlannerVQ::~CVeqtalPlannerVQ");
}

double CVeqtalPlannerVQ::now() const { return m_env.now(); }

std::string CVeqtalPlannerVQ::getSessionName() { return m_env.databasePath ? m_env.databasePath() : std::string(); }

// Works in both directions: a key in the settings map overwrites the field, and a missing key is
// added with the field's present value. The settings are saved only when a key was added.
// schedule() calls this again, so a changed duration takes effect at the next planning.
void CVeqtalPlannerVQ::readParameters() {
    if (!m_settings) return;
    if (!m_settings->hasVarKeyDataMapParam(settingsMap)) m_settings->setVarKeyDataMapParam(settingsMap, ParamSet());
    ParamSet map = m_settings->getVarKeyDataMapParam(settingsMap);
    bool changed = false;
    const std::pair<const char*, std::uint32_t*> fields[] = {
        {"incubationduration", &m_params.incubationduration},
        {"measurementduration", &m_params.measurementduration},
        {"reqconctestalgae", &m_params.reqconctestalgae},
        {"conctolerance", &m_params.conctolerance},
        {"maxconcalgae", &m_params.maxconcalgae},
        {"maxvolalgae", &m_params.maxvolalgae},
        {"minrequiredgentyalgae", &m_params.minrequiredgentyalgae},
        {"maxconcsample", &m_params.maxconcsample},
        {"minrequiredtranssample", &m_params.minrequiredtranssample},
        {"maxdeviation", &m_params.maxdeviation},
        {"reqinhibition5", &m_params.reqinhibition5},
        {"reqinhibition500", &m_params.reqinhibition500},
        {"inhibtolerance", &m_params.inhibtolerance},
        {"limitinhibition", &m_params.limitinhibition},
    };
    for (const auto& [key, field] : fields) {
        if (map.contains(key)) {
            const double value = map.get(key, true).getAsDouble(static_cast<double>(*field));
            // Negative or out-of-range values keep the field (they cannot be durations or limits).
            if (value >= 0.0 && value < 4294967296.0) *field = static_cast<std::uint32_t>(value);
        } else {
            map.set(key, Variant(static_cast<double>(*field)));
            changed = true;
        }
    }
    if (!map.contains("hmaxdate")) {
        map.set("hmaxdate", Variant(now()));
        changed = true;
    }
    if (!map.contains("hmax")) {
        map.set("hmax", Variant(std::string()));
        changed = true;
    }
    if (changed) {
        m_settings->setVarKeyDataMapParam(settingsMap, map);
        m_settings->save();
    }
}

// An incubation start can be due while a measurement is pending; a measurement has to wait for the
// pending one and needs at least two samples. An empty list gives zero seconds and can therefore
// yield true, so callers also test m_tasks.empty().
bool CVeqtalPlannerVQ::isNextTaskDue() {
    if (m_status == 200 || getSecondsToNextTask() > 0) return false;
    if (!m_tasks.empty() && startsWith(m_tasks.front().type, "i_")) return true;
    return !m_measurementPending && m_samples.size() > 1;
}

bool CVeqtalPlannerVQ::isNextTaskStdInit1() {
    return isNextTaskDue() && !m_tasks.empty() && m_tasks.front().type == "std_init1";
}

bool CVeqtalPlannerVQ::getStdInit2AlgaeVolume(double& volume) {
    if (m_stdInit2AlgaeVolume == 0.0) return false;
    volume = m_stdInit2AlgaeVolume;
    return true;
}

// Refused while a measurement is pending, because buildTaskList throws away the whole plan and
// starts anew. The pointer is kept and used later, for example by initProbe, so the sample has to
// stay alive that long.
bool CVeqtalPlannerVQ::addSample(CVeqtalSample* sample) {
    if (m_measurementPending) return false;
    m_samples.push_back(sample);
    buildTaskList();
    schedule();
    return true;
}

CVeqtalTask CVeqtalPlannerVQ::makeTask(const std::string& sampleId, const std::string& type, std::uint32_t dilution,
                                       bool awaiting) {
    CVeqtalTask task;
    task.sampleId = sampleId;
    task.type = type;
    task.dilutionFactor = dilution;
    task.resultId = ++m_lastResultId;
    task.awaitingIncubation = awaiting;
    return task;
}

// The last sample gets no tasks until another follows it. Three samples give n = 2 and so 2
// probe_init1, 2 std_init, 6 std_ctr and std_ref and 4 probe_verd tasks, 14 together. probe_init1
// comes first because processStdMeasurement ties a standard to the sample mappings gathered by
// then. Tasks made with `true` await incubation, which makes schedule() add their starts.
void CVeqtalPlannerVQ::buildTaskList() {
    m_tasks.clear();
    const std::size_t n = m_samples.empty() ? 0 : m_samples.size() - 1;
    for (std::size_t k = 1; k <= n; ++k) m_tasks.push_back(makeTask(std::to_string(k), "probe_init1", 0, false));
    for (const char* type : {"std_init1", "std_init2"}) m_tasks.push_back(makeTask("", type, 0, false));
    for (const char* type : {"std_ctr1", "std_ctr2", "std_ref1_0", "std_ref1_1", "std_ref2_0", "std_ref2_1"})
        m_tasks.push_back(makeTask("", type, 0, true));
    for (std::size_t k = 1; k <= n; ++k)
        for (const char* type : {"probe_verd1_0", "probe_verd1_1"})
            m_tasks.push_back(makeTask(std::to_string(k), type, 1, true));
    m_pendingStdMappingKeys.clear();
    m_pendingProbeMappings.clear();
    m_status = n != 0 ? 10 : 0;
}

// Rebuilds the times, in days, from durations given in seconds. Old incubation starts are dropped,
// the other tasks are lined up one after another, and new starts are inserted for tasks still
// awaiting one. True means that a start was inserted, not that planning succeeded.
bool CVeqtalPlannerVQ::schedule() {
    readParameters();
    const double incubation = m_params.incubationduration / 86400.0;
    const double measurement = m_params.measurementduration / 86400.0;
    const double tolerance = 2.0 / 86400.0;

    std::vector<CVeqtalTask> work;
    for (const CVeqtalTask& task : m_tasks)
        if (!startsWith(task.type, "i_")) work.push_back(task);
    if (work.empty()) return false;

    // The plan begins at the latest of three times: now, the time the front task already had, and
    // the expected end of a pending measurement. With one handed out at 10:00:00 and a duration of
    // 60 s, no measurement is planned before 10:01:00.
    double t = now();
    if (work.front().planned != 0.0 && work.front().planned > t) t = work.front().planned;
    if (m_pendingSince != 0.0 && m_pendingSince + measurement > t) t = m_pendingSince + measurement;
    for (CVeqtalTask& task : work) {
        if (task.incubationStart > 0.0 && task.incubationStart + incubation > t) t = task.incubationStart + incubation;
        task.planned = t;
        // After std_init2 the gap is at least one incubation, so that the start of the next
        // incubated task does not fall before std_init2 itself.
        t += task.type == "std_init2" ? std::max(measurement, incubation) : measurement;
    }

    bool inserted = false;
    for (std::size_t i = 0; i < work.size(); ++i) {
        const CVeqtalTask task = work[i];
        const bool needsStart = startsWith(task.type, "std_ctr") || startsWith(task.type, "std_ref") ||
                                startsWith(task.type, "probe_verd");
        if (!needsStart || !task.awaitingIncubation) continue;
        // With an incubation of 1800 s and a measurement of 60 s, std_init1 at 0 s and std_init2
        // at 60 s put std_ctr1 at 1860 s. Its start falls at 60 s, and as the search also passes
        // tasks up to 2 s earlier than that, i_std_ctr1 lands before std_init2.
        const double start = task.planned - incubation;
        // Back to the last task planned before the start; the first task counts too, so that a
        // start due before it comes first and is handed out before the task it incubates.
        std::ptrdiff_t position = static_cast<std::ptrdiff_t>(i);
        while (position >= 0 && work[static_cast<std::size_t>(position)].planned >= start - tolerance) --position;
        CVeqtalTask incubationTask = task;
        incubationTask.type = "i_" + task.type;
        incubationTask.planned = start;
        // -1 marks the entry as a start without a result of its own; incubatedResultId points to
        // the measurement it serves, and getNextTaskResultId returns that instead.
        incubationTask.resultId = -1;
        incubationTask.incubatedResultId = task.resultId;
        incubationTask.awaitingIncubation = false;
        work.insert(work.begin() + position + 1, incubationTask);
        inserted = true;
        // Without this step the loop would meet the same task again, still awaiting incubation,
        // and insert starts without end.
        ++i;  // the task that caused the insertion moved one place on
    }
    m_tasks = std::move(work);
    return inserted;
}

bool CVeqtalPlannerVQ::getParamSetNextTask(ParamSet& params) {
    if (!isNextTaskDue() || m_tasks.empty()) return false;
    const CVeqtalTask t = m_tasks.front();
    const bool incubationStart = startsWith(t.type, "i_");
    if (startsWith(t.type, "std_")) {
        params.set("requesttype", Variant(std::string("doNothing")));
    } else if (t.type == "probe_init1") {
        params.set("requesttype", Variant(std::string("initVeqtalResult")));
        params.set("datetimeSetVEQTAL", Variant(std::string()));
        // The planned time becomes the time of the sample's VQ result: initProbe stores it in the
        // sample when the request values come back, and later "probe_" tasks read it through
        // getMeasDateTime.
        params.set("datetimeVEQTAL", Variant(t.planned));
    } else if (startsWith(t.type, "probe_")) {
        params.set("requesttype", Variant(std::string("processVeqtalResult")));
        params.set("datetimeSetVEQTAL", Variant(std::string()));
        params.set("datetimeVEQTAL", Variant(getMeasDateTime(t.sampleId)));
    } else if (!incubationStart) {
        warn("CVeqtalPlannerVQ::getParamSetNextTask", "Anfragetyp konnten nicht verarbeitet werden: " + t.type);
        return false;
    }
    if (!incubationStart) {
        // The snapshot is taken before the task is erased and the rest is rescheduled, so
        // giveBackMeasurement can restore the list with its old times.
        m_handedOut = t;
        m_planBefore = PlanBefore{m_tasks, m_status, m_currentTask, m_measuredIncubation};
        m_measurementPending = true;
        m_pendingSince = now();
    } else {
        // Restoring an older snapshot would forget this incubation start. m_handedOut stays, so a
        // refused measurement can still be put back.
        m_planBefore.reset();  // the plan moved on while a measurement may run
    }
    params.set("measurementtype", Variant(t.type));
    params.set("idProbe", Variant(t.sampleId));
    params.set("resultid", Variant(t.resultId));
    if (incubationStart) {
        // "i_probe_verd1_0" without its first two characters is the type to look for. The match
        // gets its start time and stops awaiting, so the next schedule() does not plan it before
        // its incubation is over and inserts no second start.
        const std::string incubated = t.type.substr(2);
        for (CVeqtalTask& task : m_tasks) {
            if (task.type == incubated && task.sampleId == t.sampleId) {
                task.awaitingIncubation = false;
                task.incubationStart = now();
                break;
            }
        }
    }
    if (t.incubationStart > 0.0) m_measuredIncubation = now() - t.incubationStart;
    m_currentTask = t;
    m_tasks.erase(m_tasks.begin());
    if (m_tasks.empty()) {
        m_status = 150;
    } else {
        m_status = 100;
        schedule();
    }
    return true;
}

// Returns 0.0 when there is no usable time. The empty test comes first because `end` is still null
// then, and a leading minus is refused because strtoul would wrap it to a large number. Among
// three samples "2" reads the second one, while "3" is refused, as the last sample has no tasks.
double CVeqtalPlannerVQ::getMeasDateTime(const std::string& sampleId) {
    char* end = nullptr;
    const unsigned long k = sampleId.empty() ? 0 : std::strtoul(sampleId.c_str(), &end, 10);
    if (sampleId.empty() || *end != '\0' || sampleId[0] == '-') {
        warn("CVeqtalPlannerVQ::getMeasDateTime", "ProbenID ist keine Zahl: " + sampleId);
        return 0.0;
    }
    if (k >= m_samples.size()) {
        warn("CVeqtalPlannerVQ::getMeasDateTime", "Index höher als Feldanzahl: " + std::to_string(k));
        return 0.0;
    }
    // Sample numbers start at 1; sample k is the k-th one entered.
    if (k == 0) return 0.0;
    return m_samples[k - 1]->getVeqtalDateTime();
}

// The name comes from the injected stepText if there is one, else from the translater, with the
// raw type as fallback when that throws. The volume is rounded half up, so 12.5 shows as 13, and a
// countdown line is added while the task lies ahead.
std::string CVeqtalPlannerVQ::getNextTaskText() {
    if (m_tasks.empty()) return {};
    const CVeqtalTask& t = m_tasks.front();
    std::string name;
    if (m_env.stepText) {
        name = m_env.stepText(t.type);
    } else {
        try {
            name = VQMeasurementTypeTranslater::getInstance()->getText(t.type, 'd');
        } catch (...) {
            name = t.type;
        }
    }
    std::string text;
    if (!startsWith(t.type, "probe_")) {
        text = name;
        if (t.type == "std_init2" && m_stdInit2AlgaeVolume != 0.0)
            text = name + ": " + std::to_string(static_cast<long long>(std::floor(m_stdInit2AlgaeVolume + 0.5))) + "µl";
    } else {
        text = ZynLanguageFormatter::getInstance()->getString(33393) + t.sampleId + " - " + name;
    }
    const int seconds = getSecondsToNextTask();
    if (t.planned > 0.0 && seconds > 0) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "\r\n%ds", seconds);
        text += buffer;
    }
    return text;
}

int CVeqtalPlannerVQ::getNextTaskResultId() {
    if (m_tasks.empty()) return -1;
    const CVeqtalTask& t = m_tasks.front();
    return t.resultId < 0 ? t.incubatedResultId : t.resultId;
}

bool CVeqtalPlannerVQ::hasIncubationStart(int resultId) {
    for (const CVeqtalTask& task : m_tasks)
        if (task.resultId == resultId) return task.incubationStart > 0.0;
    return false;
}

double CVeqtalPlannerVQ::getIncubationStart(int resultId) {
    for (const CVeqtalTask& task : m_tasks)
        if (task.resultId == resultId) return task.incubationStart;
    return -1.0;
}

// What was gathered is returned once; a further call, with the flag still set, empties it first.
// The pointer leads to a member, so its content changes with later calls.
CVeqtalValidationInfo* CVeqtalPlannerVQ::getValidationInfo() {
    if (m_validationInfoFetched) m_validationInfo.clear();
    m_validationInfoFetched = true;
    return &m_validationInfo;
}

int CVeqtalPlannerVQ::getCommentIndex(int position) {
    if (m_samples.empty()) {
        warn("CVeqtalPlannerVQ::getCommentIndex", "Kein Eintrag vorhanden.");
        return -1;
    }
    const std::map<int, int> map = m_samples.front()->getCommentIndexMap();
    const auto found = map.find(position);
    if (found == map.end()) {
        warn("CVeqtalPlannerVQ::getCommentIndex", "Ungültiger Index: " + std::to_string(position));
        return -1;
    }
    return found->second;
}

// The cast cuts towards zero: 0.9 s ahead gives 0 and counts as due, and a task overdue by a
// second or more gives a negative number.
int CVeqtalPlannerVQ::getSecondsToNextTask() {
    if (m_tasks.empty() || !(m_tasks.front().planned > 0.0)) return 0;
    return static_cast<int>((m_tasks.front().planned - now()) * 86400.0);
}

// Whatever its name, a state ends the pending time, so another measurement can be handed out.
// giveBackMeasurement has to run before m_handedOut and m_planBefore are reset, since it restores
// the plan from them.
bool CVeqtalPlannerVQ::handleProzessState(ProzessState state) {
    bool result = false;
    const std::string name = state.getName();
    if (name == "Connect") {
        result = state.getStatus() == ProzessState::Finished;
    } else if (name == "StartMeasurement") {
        if (refusedAsBusy(state)) giveBackMeasurement();
        else result = announceMeasurement(state);
    } else if (name == "StopMeasurement" || name == "GetParameter") {
        result = true;
    }
    if (name == "StartMeasurement" || name == "StopMeasurement") {
        m_handedOut.reset();
        m_planBefore.reset();
    }
    m_measurementPending = false;
    m_pendingSince = 0.0;
    return result;
}

void CVeqtalPlannerVQ::giveBackMeasurement() {
    if (!m_handedOut) return;
    if (m_planBefore) {
        m_tasks = std::move(m_planBefore->tasks);
        m_status = m_planBefore->status;
        m_currentTask = std::move(m_planBefore->currentTask);
        m_measuredIncubation = m_planBefore->measuredIncubation;
        return;
    }
    // No snapshot is left when an incubation start was handed out meanwhile. The task goes back to
    // the front of the current list, and m_pendingSince is cleared before planning, as schedule()
    // would otherwise hold the task back by a measurement duration.
    m_tasks.insert(m_tasks.begin(), *m_handedOut);
    m_status = 100;
    m_pendingSince = 0.0;
    (void)schedule();
}

// Writes in one transaction and recalculates after the commit. A failed step or commit rolls the
// transaction back and returns false. A failed recalculation is just logged, since the rows are
// committed by then, and the result stays true.
bool CVeqtalPlannerVQ::announceMeasurement(const ProzessState& state) {
    const char* fn = "CVeqtalPlannerVQ::announceProzessStateStartMeasurement";
    const ParamSet values = state.getValues();
    m_pendingSince = 0.0;
    if (state.getStatus() != ProzessState::Finished) return false;
    m_lastMeasurementParams = values;
    SQLiteDBConnection* conn = getDBConnection();
    if (!conn) {
        warn(fn, "Die DBConnection wurde nicht gesetzt.");
        return false;
    }
    conn->beginTransaction();
    // Held in an optional so that it can be ended at a chosen point: after the rollback, or after
    // the recalculation and before calcReqAlgaeConc and validateMeasurement.
    std::optional<ImportTransferFlag> goAhead(std::in_place);
    enum class Kind { None, Sample, Standard } kind = Kind::None;
    bool ok = true;
    try {
        // initProbe gives the sample its VQ time, which processProbeMeasurement requires for the
        // same values, so it has to run first.
        if (values.get("requesttype", true).getAsString("") == "initVeqtalResult") ok = initProbe(values);
        if (ok && values.contains("measurementtype")) {
            const std::string type = values.get("measurementtype").getAsString("");
            if (startsWith(type, "probe_")) {
                ok = processProbeMeasurement(values);
                kind = Kind::Sample;
            } else if (startsWith(type, "std_")) {
                ok = processStdMeasurement(values);
                kind = Kind::Standard;
            } else {
                warn(fn, "Der Messtyp konnte nicht ermittelt werden,");
                ok = false;
            }
        }
    } catch (const YXOLiteException&) {
        ok = false;  // logged by the thrower
    }
    if (!ok || conn->commit() != 0) {
        conn->rollback();
        goAhead.reset();
        return false;
    }
    if (m_measuredIncubation > 0.0) writeIncubationDuration(values);
    if (kind == Kind::Standard && !recalcStdMeasurements())
        warn(fn, "Es ist ein Fehler bei der Berechnung der 'std'-Ergebnisse aufgetreten.");
    if (kind == Kind::Sample && !recalcProbeMeasurements())
        warn(fn, "Es ist ein Fehler bei der Berechnung der 'probe'-Ergebnisse aufgetreten.");
    goAhead.reset();
    calcReqAlgaeConc(values);
    validateMeasurement(values);
    if (m_status == 150) m_status = 200;
    return true;
}

// While the path stays the same this is the same connection object, so what initProbe and
// doDelayedMapping write through it belongs to the transaction begun in announceMeasurement.
SQLiteDBConnection* CVeqtalPlannerVQ::getDBConnection() {
    const std::string path = getSessionName();
    if (path.empty()) {
        ZYN_LOG(LoggerInterface::STD, "CVeqtalPlannerVQ::getDBConnection",
                "Die DBConnection konnte nicht übers 'OnlineDoc' ermittelt werden.");
        return nullptr;
    }
    return m_connection.get(path);
}

bool CVeqtalPlannerVQ::initProbe(const ParamSet& values) {
    const char* fn = "CVeqtalPlannerVQ::initProbe";
    if (values.get("requesttype", true).getAsString("") != "initVeqtalResult") return true;
    const Variant id = values.get("idProbe", true);
    if (!values.contains("datetimeVEQTAL") || !values.contains("unitVEQTAL") || !id.isNumeric()) {
        warn(fn, "Missing value for VQ_DATETIME_VEQTAL, VQ_UNIT_VEQTAL or VQ_PROBE_ID during initial result (RT_INIT_VQ).");
        return false;
    }
    const double k = id.getAsDouble();
    // The last sample is out of range: three samples allow 1 and 2.
    if (k < 1.0 || k >= static_cast<double>(m_samples.size())) {
        warn(fn, "VQ_PROBE_ID out of range during initial result (RT_INIT_VQ).");
        return false;
    }
    CVeqtalSample* sample = m_samples[static_cast<std::size_t>(k) - 1];
    const double time = values.get("datetimeVEQTAL").getAsDouble(0.0);
    const std::string unit = values.get("unitVEQTAL").getAsString("");
    sample->setVeqtalResult(time, unit);
    const auto comments = sample->getComments();
    const std::map<int, int> map = sample->getCommentIndexMap();
    NamedValueList entries;
    for (std::size_t i = 0; i < comments.size(); ++i) {
        // The map turns a comment's position into its field number: position 0 mapped to 3 is
        // stored as "comment3". One unmapped position ends the call before a comment is written,
        // and the caller rolls back.
        const auto found = map.find(static_cast<int>(i));
        if (found == map.end()) {
            warn(fn, "Comment konnte nicht gefunden werden: " + comments[i].first);
            return false;
        }
        entries.emplace_back("comment" + std::to_string(found->second), comments[i].second);
    }
    if (entries.empty()) return true;
    CZynImportModel model;
    model.setConnection(getDBConnection());
    (void)model.addComments(unit, time, "CommentVEQTALList", entries);
    model.setConnection(nullptr);
    return true;
}

// The mapping is added to the list and stays there, so that later standards are tied to this
// sample as well. The result of the tying is ignored; true means that the sample's VQ time was
// known.
bool CVeqtalPlannerVQ::processProbeMeasurement(const ParamSet& values) {
    const Variant id = values.get("idProbe", true);
    if (!id.isNumeric() || !values.contains("datetimeMND") || !values.contains("measurementtype")) return false;
    const std::string type = values.get("measurementtype").getAsString("");
    if (!startsWith(type, "probe_")) return false;
    const double k = id.getAsDouble();
    if (k >= 1.0 && k < static_cast<double>(m_samples.size())) {
        const CVeqtalSample* sample = m_samples[static_cast<std::size_t>(k) - 1];
        if (sample->getVeqtalDateTime() != 0.0) {
            m_pendingProbeMappings.push_back({id.getAsString(""), type, sample->getVeqtalDateTime(),
                                              values.get("datetimeMND").getAsDouble(0.0)});
            (void)doDelayedMapping();
            return true;
        }
    }
    warn("CVeqtalPlannerVQ::processProbeMeasurement",
         "Cannot determine matching VQ result for sample " + id.getAsString("null") + " type " + type);
    return false;
}

bool CVeqtalPlannerVQ::processStdMeasurement(const ParamSet& values) {
    if (!values.contains("datetimeMND") || !values.contains("measurementtype")) return false;
    const std::string type = values.get("measurementtype").getAsString("");
    if (!startsWith(type, "std_")) return false;
    // The time with every digit it has: the tie finds the analyser measurement by exact equality.
    m_pendingStdMappingKeys = {type + "=" + vqcmd::exactNumberText(values.get("datetimeMND").getAsDouble(0.0))};
    (void)doDelayedMapping();
    m_pendingStdMappingKeys.clear();
    return true;
}

std::string CVeqtalPlannerVQ::joinStdMappingKeys() const {
    std::string out;
    for (const std::string& key : m_pendingStdMappingKeys) out += (out.empty() ? "" : ";") + key;
    return out;
}

// Reverses the renaming done in VeqtalMappingModel: "VQ-0042" becomes "MND-0042". The result is
// empty while the first sample has no unit, and canRecalculate then refuses to go on.
std::string CVeqtalPlannerVQ::analyserUnitName() const {
    if (m_samples.empty()) return {};
    const std::string unit = m_samples.front()->getVeqtalUnit();
    return unit.size() > 2 ? "MND" + unit.substr(2) : std::string();
}

// Sends the gathered mappings again with the present standard keys; ties that exist already are
// recognised by doSingleMapping. A failure is logged and the remaining mappings still run. False
// also comes back when nothing was gathered.
bool CVeqtalPlannerVQ::doDelayedMapping() {
    const char* fn = "CVeqtalPlannerVQ::doDelayedMapping";
    if (!canRecalculate(fn)) return false;
    VeqtalMappingModel mapping(analyserUnitName(), getDBConnection(), m_settings);
    const std::string keys = joinStdMappingKeys();
    bool ok = true;
    ParamSet request;
    for (const CVeqtalProbeMapping& entry : m_pendingProbeMappings) {
        request.set("datetimeMND", Variant(entry.mndDateTime));
        request.set("datetimeVEQTAL", Variant(entry.veqtalDateTime));
        request.set("measurementtype", Variant(entry.type));
        request.set("datetimeSetVEQTAL", Variant(keys));
        if (!mapping.doMultiMapping(request)) {
            ok = false;
            warn(fn, "Beim Mappen von MND- und VQ-Messungen ist ein Fehler aufgetreten: DateTimeVQ=" +
                         Variant(entry.veqtalDateTime).getAsString("null") +
                         "; DataTimeMND=" + Variant(entry.mndDateTime).getAsString("null") +
                         "; UnitVQ=" + m_samples.front()->getVeqtalUnit() + "; MeasType=" + entry.type);
        }
    }
    return ok && !m_pendingProbeMappings.empty();
}

// The two times are not a range: begin carries the MND time and end the VQ time. Callers check
// canRecalculate first, because an empty sample list has no front().
void CVeqtalPlannerVQ::sendRecalcEvent(const std::string& type, double mndTime, double veqtalTime, int flags) {
    DataEvent event;
    event.addHandledBy("VQImporter");
    event.setDBPath(getSessionName());
    event.setUnitName(analyserUnitName());
    event.setTiedUnitName(m_samples.front()->getVeqtalUnit());
    event.setUnitType("vq");
    event.setMeasurementType(type);
    event.setBeginTime(mndTime);
    event.setEndTime(veqtalTime);
    event.setFlags(flags);
    ZynModelSessionHandler::getInstance()->processDataChange(this, &event);
}

// Common gate for tying and recalculating. Two samples are the minimum because the last one has no
// tasks.
bool CVeqtalPlannerVQ::canRecalculate(const char* fn) {
    if (!getDBConnection()) {
        warn(fn, "Die DBConnection wurde nicht gesetzt.");
        return false;
    }
    if (m_samples.size() < 2) {
        warn(fn, "Cannot map measurement without samples.");
        return false;
    }
    if (analyserUnitName().empty()) {
        warn(fn, "Cannot determine MND device name.");
        return false;
    }
    return true;
}

bool CVeqtalPlannerVQ::recalcProbeMeasurements() {
    if (!canRecalculate("CVeqtalPlannerVQ::recalcProbeMeasurements")) return false;
    for (const CVeqtalProbeMapping& entry : m_pendingProbeMappings)
        sendRecalcEvent(entry.type, entry.mndDateTime, entry.veqtalDateTime,
                        DataEvent::DeviceData | DataEvent::ShowProgress);
    return true;
}

bool CVeqtalPlannerVQ::recalcStdMeasurements() {
    if (!canRecalculate("CVeqtalPlannerVQ::recalcStdMeasurements")) return false;
    SQLiteDBConnection* conn = getDBConnection();
    const std::string veqtalUnit = m_samples.front()->getVeqtalUnit();
    // The ties are read back from the database, since the pending standard key is gone by now.
    // Rows with a "std_" type that are marked valid get an event; "probe_" rows are passed over. A
    // failed load ends the call, with events for earlier mappings already sent.
    for (const CVeqtalProbeMapping& entry : m_pendingProbeMappings) {
        auto ties = SQLiteDBFacade::getInstance()->getDataTable("MeasurementVEQTALList",
                                                                {Variant(veqtalUnit), Variant(entry.veqtalDateTime)});
        if (!ties->load(conn)) return false;
        for (int row = 0; row < ties->getRowCount(); ++row) {
            const std::string type = ties->getAsString(row, "Name_Co_MeasurementType_VEQTAL", std::string());
            if (!startsWith(type, "std_") || !ties->getAsBool(row, "IsValid", false)) continue;
            sendRecalcEvent(type, ties->getAsDouble(row, "DateTime_Measurement_MND", 0.0), entry.veqtalDateTime,
                            DataEvent::DeviceData);
        }
    }
    return true;
}
