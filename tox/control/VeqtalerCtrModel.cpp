/*
 * Runs one tox-test session between the planner, which decides what is due, and the process, which
 * carries it out, and keeps the task rows shown for both. The timer drives both sides;
 * startMeasurement takes the due task's parameters from the planner and hands them to the process,
 * whose reports come back through processStateChanged, possibly before startProzess has returned.
 * A report goes to the planner first, then the stored result is read from the online database into
 * its row, then the rows are rebuilt from the remaining tasks. Rows and tasks are joined by result
 * id, rows and stored results by the text of the measurement time. The planner holds plain
 * pointers to the samples owned here, so it has to be released before them.
 */
#include "tox/control/VeqtalerCtrModel.h"

#include <cstdio>
#include <cstdlib>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "comments/CommentConfigModel.h"
#include "devices/kit/DatabaseHold.h"
#include "model/ZynModelInterface.h"
#include "services/ZynLanguageFormatter.h"
#include "tox/VQMeasurementTypeTranslater.h"
#include "tox/control/VeqtalerCtrLogic.h"

namespace {

// The reload and its loading helper log under this one name, so their warnings stand together in
// the log.
constexpr const char* kReload = "CVeqtalerCtrModel::reloadDataFromLastMResult";

// With start position 0, rfind can only match at the very beginning, so the rest of the text is
// not searched.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void warn(const char* function, const std::string& text) { ZYN_LOG(LoggerInterface::WARN, function, text); }

// The leading decimal digits of a text (0 when there are none).
int leadingNumber(const std::string& text) {
    // "12b" gives 1, then 1 * 10 + 2 = 12, and stops at the "b"; a sign or blank in front stops at
    // once and gives 0.
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
    }
    return n;
}

int rowResultId(const CVeqtalTaskRow& row) { return static_cast<int>(row.resultId.getAsDouble(-1.0)); }

}  // namespace

// An empty path, a database that does not open or a refused unit type gives an empty list. The
// connection is declared before the configuration, so it outlives the object working on its
// database pointer.
std::vector<VeqtalCommentField> veqtalCommentFields(const std::string& databasePath) {
    std::vector<VeqtalCommentField> fields;
    if (databasePath.empty()) return fields;
    try {
        DocumentConnection connection;
        SQLiteDBConnection* database = connection.get(databasePath);
        if (!database) return fields;
        CCommentConfigModel config(database, false);
        if (!config.setUnittype("vq")) return fields;
        config.setMode(2);
        // A field's flag is set when its configured type equals this language text exactly; any
        // other wording leaves it unset.
        const std::string number = ZynLanguageFormatter::getInstance()->getString(40151, true);
        for (int i = 0; i < config.getCommentCount(); ++i) {
            // Skipped entries make the position in the list differ from the position in the
            // configuration: with entry 1 of 0, 1, 2 unused, the second field comes from entry 2.
            // That is why each field carries its own comment index.
            if (!config.getIsUsed(i)) continue;
            fields.push_back({config.getCommentTitle(i), config.getCommentType(i) == number, config.getCommentIndex(i)});
        }
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, "veqtalCommentFields");
        // Drops the fields read before the exception, so callers get the whole list or none.
        fields.clear();
    }
    return fields;
}

// Both pointers are kept as they are and have to outlive the model. No database path is given
// here, so the default comment fields come out empty and loading a result stops with a warning.
CVeqtalerCtrModel::CVeqtalerCtrModel(CZynModelInterface* documentModel, CZynOnlineDeviceObserverInterface* observer)
    : CVeqtalerCtrModel(Environment{[documentModel] { return documentModel; }, observer, {}, {}, {}, {}}) {}

// The empty factories have to be filled before newSession, which calls them without a check.
CVeqtalerCtrModel::CVeqtalerCtrModel(Environment environment) : m_env(std::move(environment)) {
    if (!m_env.makePlanner) m_env.makePlanner = [] { return std::make_unique<CVeqtalPlannerVQ>(); };
    if (!m_env.makeProcess) {
        m_env.makeProcess = [observer = m_env.observer] { return std::make_unique<ZynVeqtalerProzessor>(observer); };
    }
    if (!m_env.commentFields) {
        // Captures the model instead of the path, so the path is asked anew for each sample. This
        // holds because the model can be neither copied nor moved.
        m_env.commentFields = [this] {
            return veqtalCommentFields(m_env.databasePath ? m_env.databasePath() : std::string());
        };
    }
    newSession();
}

// The body runs while the members still exist: the planner goes before the samples it points at,
// and the process, which was given this model as its client, goes while rows and counters are
// still there.
CVeqtalerCtrModel::~CVeqtalerCtrModel() {
    m_planner.reset();
    m_process.reset();
    m_samples.clear();
}

void CVeqtalerCtrModel::newSession() {
    m_planner = m_env.makePlanner();
    m_process = m_env.makeProcess();
}

void CVeqtalerCtrModel::notifyClient() {
    if (m_client) m_client->modelChanged();
}

// The first client stays until it removes itself; a second one or null is ignored. The immediate
// call lets a dialog opened during a session fill itself at once.
void CVeqtalerCtrModel::setClient(CVeqtalerCtrClientInterface* client) {
    if (!client || m_client) return;
    m_client = client;
    m_client->modelChanged();
}

// The comparison keeps a client that was never accepted from removing the registered one.
void CVeqtalerCtrModel::removeClient(CVeqtalerCtrClientInterface* client) {
    if (client == m_client) m_client = nullptr;
}

void CVeqtalerCtrModel::onTimer() {
    if (m_planner) m_planner->tick();
    if (m_process) {
        // A retry uses the remembered port. While the process is not ready, connect only logs, so
        // the flag stays set and the next tick tries again.
        if (m_connectRetry) connect({});
        m_process->nextStep();
    }
}

bool CVeqtalerCtrModel::isReadyForNextTask() {
    return m_planner && m_process && m_planner->isNextTaskDue() && isConnected();
}

void CVeqtalerCtrModel::connect(const std::string& port) {
    // The port is stored even when the process is not ready, so a later call with an empty port
    // still uses it.
    if (!port.empty()) m_port = port;
    if (m_process && m_process->isReady()) {
        ParamSet params;
        params.set("con", Variant(m_port));
        (void)m_process->startProzess("Connect", params, this);
        return;
    }
    ZYN_LOG(LoggerInterface::DBG, "CVeqtalerCtrModel::connect",
            "Es kann zur Zeit keine Verbindungsaufbau zu Gerät durchgeführt werden");
}

bool CVeqtalerCtrModel::isConnected() { return m_process && m_process->getConnectionState() == 2; }

// Types beginning with "i_" are incubation starts. An empty task list counts as a measurement, so
// the database check is made then too. The caller has made sure there is a planner.
bool CVeqtalerCtrModel::nextTaskMeasures() {
    const std::vector<CVeqtalTask> tasks = m_planner->getTasks();
    return tasks.empty() || tasks.front().type.compare(0, 2, "i_") != 0;
}

// True means the planner handed a task out, not that a measurement succeeded; that comes later as
// a report. The parameters are a copy which the planner completes.
bool CVeqtalerCtrModel::startMeasurement(ParamSet params) {
    if (!m_process || !m_planner || !m_planner->isNextTaskDue()) return false;
    // A measurement reads the comment fields and writes the parameter set: a file another
    // program holds is told as busy before the planner hands the task out, so it stays due.
    // An incubation start touches no file.
    if (nextTaskMeasures() && databaseHeldAtStart(m_env.databasePath ? m_env.databasePath() : std::string())) {
        ZYN_LOG(LoggerInterface::WARN, "CVeqtalerCtrModel::startMeasurement", "database busy, the measurement does not start");
        // Stays set after the return until takeStartRefusedAsBusy reads and clears it, which is
        // how the dialog tells this refusal from a task that was not due.
        m_startRefusedAsBusy = true;
        return false;
    }
    if (!m_planner->getParamSetNextTask(params)) return false;
    const int id = params.get("resultid").getAsInt();
    // A task with a negative result id gives the process no instruction; only the planned times
    // are refreshed, and the call still returns true.
    if (id >= 0) {
        params.set("unitVEQTAL", Variant(m_process->getVeqtalDeviceName()));
        // Cleared before the instruction: a refusal the process reports at once keeps its code.
        m_firstError = 0;
        m_lastError = 0;
        m_startRefusedAsBusy = false;
        (void)m_process->startProzess("StartMeasurement", params, this);
        // The process found the file taken since the look above: the planner took the task
        // back, it is due as before.
        if (m_startRefusedAsBusy) return false;
    }
    updatePlannedTimes(m_planner->getTasks());
    notifyClient();
    return true;
}

// Flags and counters are set before the planner sees the report, so they hold even without a
// planner. A busy refusal is left out of the failure counts but still reaches the planner.
void CVeqtalerCtrModel::processStateChanged(ProzessState state) {
    const std::string name = state.getName();
    // Another program's hold kept the measurement out of the database: no failure, the planner
    // takes the task back and the user is told the file is busy (and where a measured result
    // was kept).
    const bool busy = refusedAsBusy(state);
    if (busy) m_startRefusedAsBusy = true;
    if (name == "StartMeasurement") {
        std::string notice = vqctr::setAsideNotice(state.getValues());
        if (!notice.empty()) m_setAsideNotice = std::move(notice);
    }
    // Each Connect report decides anew: a failed one makes onTimer try again, any other ends the
    // retries.
    if (name == "Connect") m_connectRetry = state.getStatus() == ProzessState::Failed;
    if (state.getStatus() == ProzessState::Failed && !busy) {
        if (name == "Connect") ++m_failedConnects;
        if (name == "StartMeasurement") {
            ++m_failedMeasurements;
            const ParamSet values = state.getValues();
            const int err = values.contains("err") ? values.get("err", true).getAsInt() : 0;
            // The first code stays and the last is overwritten: failures 12 and then 15 leave 12
            // and 15. A report without "err" counts as a failure with code 0, which leaves the
            // first slot open and sets the last to 0.
            if (m_firstError == 0) m_firstError = err;
            m_lastError = err;
        }
    }
    if (!m_planner) return;
    (void)m_planner->handleProzessState(state);
    // After a refusal nothing new is stored, and a reload would wait for the held file.
    if (name == "StartMeasurement" && !busy) reloadDataFromLastMResult();
    // Has to follow the reload: only rows marked with a result survive the rebuild. Done earlier,
    // the row just measured could be gone before its result finds it.
    setTasks(m_planner->getTasks());
    notifyClient();
}

// Rows with a result come first in their old order, then one new row per pending measurement. Ids
// are not compared, so a task still listed although its row has a result would appear twice.
void CVeqtalerCtrModel::setTasks(std::vector<CVeqtalTask> tasks) {
    VQMeasurementTypeTranslater* translator = nullptr;
    try {
        translator = VQMeasurementTypeTranslater::getInstance();
    } catch (const YXOLiteException&) {
        translator = nullptr;  // no default database: the types stand for themselves
    }
    std::vector<CVeqtalTaskRow> rows;
    for (const CVeqtalTaskRow& row : m_rows) {
        if (row.hasResult) rows.push_back(row);
    }
    const std::string label = ZynLanguageFormatter::getInstance()->getString(33393, true);
    for (const CVeqtalTask& task : tasks) {
        // Incubation starts get no row; they show only through the next-step text and the
        // countdown.
        if (task.type.compare(0, 2, "i_") == 0) continue;
        CVeqtalTaskRow row;
        if (!task.sampleId.empty()) row.sampleLabel = Variant(label + task.sampleId);
        // A task without a planned time keeps a null time, which findRowByTimeText never takes for
        // a match with an empty cell.
        if (task.planned > 0.0) row.time = Variant(task.planned);
        row.measurementType = Variant(task.type);
        if (translator) {
            row.shortText = translator->getText(task.type, 'k');
            row.longText = translator->getText(task.type, 'l');
        } else {
            row.shortText = row.longText = task.type;
        }
        if (task.dilutionFactor != 0) row.gWert = Variant(static_cast<int>(task.dilutionFactor));
        row.resultId = Variant(task.resultId);
        rows.push_back(std::move(row));
    }
    // Replaces the rows in one go, as the loop above still reads the old ones. Indexes and
    // references into m_rows taken before this no longer hold.
    m_rows = std::move(rows);
    notifyClient();
}

// Writes times into existing rows without rebuilding them; tasks with a negative id or without a
// row are passed over.
void CVeqtalerCtrModel::updatePlannedTimes(const std::vector<CVeqtalTask>& tasks) {
    bool first = true;
    for (const CVeqtalTask& task : tasks) {
        if (task.resultId < 0) continue;
        const int r = findRowByResultId(task.resultId);
        if (r < 0) continue;
        m_rows[static_cast<std::size_t>(r)].time = Variant(task.planned);
        // The row before the first task still listed is the one just handed out, so its planned
        // time is blanked. With rows 4 (result), 5 and 6 and the planner now listing 6, row 5
        // loses its time; were 5 listed first, row 4 would keep its time because it has a result.
        if (first) {
            first = false;
            if (r > 0) {
                CVeqtalTaskRow& before = m_rows[static_cast<std::size_t>(r - 1)];
                if (before.resultId.getAsDouble(-1.0) >= 0.0 && !before.hasResult) before.time = Variant();
            }
        }
    }
    // With no task left there is no listed row to look back from, so the last row is the one
    // handed out.
    if (tasks.empty() && !m_rows.empty()) m_rows.back().time = Variant();
}

int CVeqtalerCtrModel::addSample() {
    if (!m_planner || !m_planner->canAddSample()) return -1;
    auto sample = std::make_unique<CVeqtalSample>(m_env.commentFields());
    (void)m_planner->addSample(sample.get());
    // Moving the owner into the vector leaves the sample at its address, so the pointer the
    // planner was given stays good, also when the vector grows.
    m_samples.push_back(std::move(sample));
    const int index = static_cast<int>(m_samples.size()) - 1;
    // setTasks would keep the rows with results; clearing first makes the list start afresh with
    // the new sample.
    m_rows.clear();
    setTasks(m_planner->getTasks());
    notifyClient();
    return index;
}

CVeqtalSample::CommentList CVeqtalerCtrModel::getSampleComments(unsigned sample) {
    return sample < m_samples.size() ? m_samples[sample]->getComments() : CVeqtalSample::CommentList();
}

void CVeqtalerCtrModel::setSampleComments(const CVeqtalSample::CommentList& comments, unsigned sample) {
    if (sample >= m_samples.size()) return;
    m_samples[sample]->setComments(comments, sample);
    notifyClient();
}

const std::string& CVeqtalerCtrModel::getSampleName(unsigned sample) {
    if (sample < m_samples.size()) return m_samples[sample]->getName();
    // The method returns a reference, so the answer for an unknown sample needs a member to live
    // in.
    m_namePlaceholder = "?";
    return m_namePlaceholder;
}

bool CVeqtalerCtrModel::isNumericComment(unsigned sample, int position) {
    // The sign is tested before the cast, as -1 would otherwise turn into a huge unsigned
    // position.
    return sample < m_samples.size() && position >= 0 &&
           m_samples[sample]->isNumericComment(static_cast<unsigned>(position));
}

double CVeqtalerCtrModel::getSampleVeqtalDateTime(unsigned sample) {
    return sample < m_samples.size() ? m_samples[sample]->getVeqtalDateTime() : 0.0;
}

ParamSet CVeqtalerCtrModel::getLastMeasurementParams() {
    ParamSet result;
    if (!m_planner) return result;
    result = m_planner->getLastMeasurementParams();
    if (result.contains("resultid")) {
        const int id = static_cast<int>(result.get("resultid").getAsDouble(-1.0));
        // Despite its key this is the zero-based index of the result's row, or -1 when no row has
        // that id.
        result.set("rowcount", Variant(findRowByResultId(id)));
    }
    return result;
}

bool CVeqtalerCtrModel::getParameter() {
    // Passes no client, unlike the other instructions, so this one does not report to
    // processStateChanged.
    return m_process && m_process->startProzess("GetParameter", ParamSet(), nullptr);
}

// Rows, counters, port and format cache are left as they are, and the client is not told; the rows
// are cleared by the next addSample.
void CVeqtalerCtrModel::resetSession() {
    if (m_planner) m_planner->clearSamples();
    // The planner points at the samples: it goes first.
    m_planner.reset();
    m_samples.clear();
    m_planner = m_env.makePlanner();
    // Released before the new one is made: a plain assignment would build the second process while
    // the first still exists.
    m_process.reset();
    m_process = m_env.makeProcess();
}

int CVeqtalerCtrModel::findRowByResultId(int id) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (rowResultId(m_rows[i]) == id) return static_cast<int>(i);
    }
    return -1;
}

int CVeqtalerCtrModel::findRowByTimeText(const std::string& text) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // "NOMATCH" stands in for a missing time, so a row without one does not equal the empty
        // text takeValidity uses for an empty cell.
        if (m_rows[i].time.getAsString("NOMATCH") == text) return static_cast<int>(i);
    }
    return -1;
}

SQLiteDBConnection* CVeqtalerCtrModel::getOnlineConnection() {
    return m_connection.get(m_env.databasePath ? m_env.databasePath() : std::string());
}

void CVeqtalerCtrModel::reloadDataFromLastMResult() {
    const ParamSet params = getLastMeasurementParams();
    SQLiteDBFacade::TablePtr table = loadLastSampleResults(params);
    if (!table) return;
    if (!params.contains("datetimeMND")) {
        warn(kReload, "Cannot determine matching MND result in ResultVEQTALList2");
        return;
    }
    // The time serves twice: as text to find the stored row, and below as a number for the task
    // row. Validities of the sample's other rows are updated here even when the match fails.
    const int matchRow = takeValidity(*table, params.get("datetimeMND").getAsString());
    if (matchRow < 0) {
        warn(kReload, "Missing MND result in ResultVEQTALList2");
        return;
    }
    const double mndTime = params.get("datetimeMND").getAsDouble(-1.0);
    const int rowIndex = static_cast<int>(params.get("rowcount").getAsDouble(-1.0));
    // An index of -1 means the result has no row on show; the validities taken above still reach
    // the client.
    if (rowIndex >= 0 && rowIndex < static_cast<int>(m_rows.size())) {
        showResult(m_rows[static_cast<std::size_t>(rowIndex)], *table, matchRow, mndTime);
    }
    notifyClient();
}

SQLiteDBFacade::TablePtr CVeqtalerCtrModel::loadLastSampleResults(const ParamSet& params) {
    int sampleNo = 1;
    if (params.contains("idProbe")) {
        // The standards carry no sample ("") and belong to the first sample's result; a negative
        // number counts as beyond the samples.
        const std::string text = params.get("idProbe").getAsString("0");
        // "3" gives sample 3 and index 2; "" and "0" give sample 1 and index 0; "-1" gives index
        // -2, which the range check below turns away with a warning.
        sampleNo = !text.empty() && text[0] == '-' ? -1 : leadingNumber(text);
        if (sampleNo == 0) sampleNo = 1;
    }
    const int index = sampleNo - 1;
    if (index < 0 || index >= static_cast<int>(m_samples.size())) {
        warn(kReload, "cannot determine timestamp of VeqtalResult for last measurement: " +
                          (params.contains("measurementtype") ? params.get("measurementtype").getAsString("")
                                                              : std::string("UNKONW")));
        return nullptr;
    }
    const double resultTime = m_samples[static_cast<std::size_t>(index)]->getVeqtalDateTime();
    const std::string unit = m_process ? m_process->getVeqtalDeviceName() : std::string();
    SQLiteDBFacade::TablePtr table =
        SQLiteDBFacade::getInstance()->getDataTable("ResultVEQTALList2", {Variant(unit), Variant(resultTime)});
    if (!table) {
        warn(kReload, "cannot get ResultVEQTALList2");
        return nullptr;
    }
    const std::string sessionName = m_env.databasePath ? m_env.databasePath() : std::string();
    if (sessionName.empty()) {
        warn(kReload, "Es konnten kein OnlineDoc ermittelt werden.");
        return nullptr;
    }
    SQLiteDBConnection* connection = getOnlineConnection();
    if (!connection) {
        warn(kReload, "DB konnte nicht als OnlineDoc geöffnet werden: " + sessionName);
        return nullptr;
    }
    // No rows counts as a failure like a load that went wrong, so a table returned has at least
    // one row.
    if (!table->load(connection) || table->getRowCount() == 0) {
        warn(kReload, "Der VQ-Datensatz, auf den verwiesen wurde, konnte nicht geladen/ermittelt werden: " + sessionName);
        return nullptr;
    }
    return table;
}

// Goes through all stored rows of the sample, so a validity that changed for an earlier
// measurement reaches its row too. If several rows carry the time sought, the last one is
// returned.
int CVeqtalerCtrModel::takeValidity(const DataTable& results, const std::string& mndTimeText) {
    int matchRow = -1;
    for (int i = 0; i < results.getRowCount(); ++i) {
        const std::string cellText = results.getValue(i, "UntersuchungsdatumMND").getAsString("");
        if (cellText == mndTimeText) matchRow = i;
        // Finds rows that already took their analyser time from showResult. The row just measured
        // usually still has its planned time or none, so showResult sets its validity itself.
        const int r = findRowByTimeText(cellText);
        if (r >= 0 && r < static_cast<int>(m_rows.size())) {
            m_rows[static_cast<std::size_t>(r)].isValid = results.getValue(i, "IsValid");
        }
    }
    return matchRow;
}

void CVeqtalerCtrModel::showResult(CVeqtalTaskRow& row, const DataTable& results, int matchRow, double mndTime) {
    // -1 is the fallback for a time that could not be read; the row then keeps the time it has.
    if (mndTime != -1.0) row.time = Variant(mndTime);
    const std::string type = row.measurementType.getAsString("");
    row.gWert = results.getValue(matchRow, "GWert");
    struct Column {
        const char* name;
        Variant CVeqtalTaskRow::*field;
        const char* key;
    };
    // Pairs each stored column with the row's member and the key its number format is looked up
    // by; "Genty_diff" shares the format of "Genty".
    static const Column columns[] = {{"Conc", &CVeqtalTaskRow::conc, "std_ref1_1_conc"},
                                      {"Genty", &CVeqtalTaskRow::genty, "std_ref1_1_genty"},
                                      {"Trans", &CVeqtalTaskRow::trans, "std_ref1_1_trans"},
                                      {"Genty_diff", &CVeqtalTaskRow::gentyDiff, "std_ref1_1_genty"},
                                      {"Hemmung", &CVeqtalTaskRow::hemmung, "std_ref1_1_inhib"}};
    for (const Column& c : columns) {
        row.*c.field = formatResultValue(type, c.name, results.getValue(matchRow, c.name), c.key);
    }
    Variant h = formatResultValue(type, "Hemmung_mittel", results.getValue(matchRow, "Hemmung_mittel"),
                                  "std_ref1result_inhib_average");
    // For this type the cell of the mean inhibition shows the mean of "Genty" instead, replacing
    // the value formatted just above.
    if (type == "std_ctr2") {
        h = formatResultValue(type, "Genty_mittel", results.getValue(matchRow, "Genty_mittel"),
                              "std_ctrresult_genty_average");
    }
    row.hemmungMittel = h;
    row.isValid = results.getValue(matchRow, "IsValid");
    // From now on setTasks keeps the row and updatePlannedTimes no longer blanks its time as the
    // row before the next task.
    row.hasResult = true;
}

Variant CVeqtalerCtrModel::formatResultValue(const std::string& type, const std::string& column, const Variant& value,
                                             const std::string& key) {
    std::string format;
    auto cached = m_formatCache.find(key);
    if (cached != m_formatCache.end()) {
        format = cached->second;
    } else if (CZynModelInterface* documentModel = m_env.documentModel ? m_env.documentModel() : nullptr) {
        // A column the description does not know stays unformatted (it is asked once).
        try {
            const DataColumnDesc desc = documentModel->getDataDesc(key, 1, "vq");
            if (desc.dataType == "double" && !desc.formatText.empty()) format = desc.formatText;
        } catch (const YXOLiteException& e) {
            YXO_DUMP_EXCEPTION(e, "CVeqtalerCtrModel::formatResultValue");
        }
        // An empty format is stored as well, so an unknown column is not asked for again. Without
        // a document model nothing is stored, and the next call tries anew.
        m_formatCache[key] = format;
    }
    // The format goes to snprintf with one double, which is why only descriptions of type "double"
    // are taken: "%.2f" turns 3.14159 into "3.14". Text beyond 99 characters is cut off.
    if (!value.isNull() && !format.empty()) {
        char buffer[100];
        std::snprintf(buffer, sizeof buffer, format.c_str(), value.getAsDouble(0.0));
        return Variant(std::string(buffer));
    }
    // Also reached by a value without a format, which comes back unchanged after a warning.
    return getNullAnzeigeString(type, column, value);
}

// Decides how an empty cell looks: "--" where the type could have a value, still null where the
// column does not apply. "Genty_diff" stays null for "std_ctr1" but becomes "--" for "std_ctr2". A
// type that fits none of the prefixes gets dashes in every column.
Variant CVeqtalerCtrModel::getNullAnzeigeString(const std::string& type, const std::string& column, Variant value) {
    constexpr const char* fn = "CVeqtalerCtrModel::getNullAnzeigeString";
    if (!value.isNull()) {
        warn(fn, "Bearbeitung zur Zeit nur für Nullwerte zulässing");
        return value;
    }
    if (type.empty()) {
        warn(fn, "Fehlende Angabe zum Messtyp");
        return value;
    }
    auto any = [&column](std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (column == n) return true;
        }
        return false;
    };
    // Relies on the check for an empty type above, as back() needs at least one character.
    const char last = type.back();
    bool showDashes = true;
    if (startsWith(type, "std_init") || startsWith(type, "probe_init")) {
        if (any({"Hemmung", "Hemmung_mittel", "Genty_diff", "Genty_mittel"})) showDashes = false;
    } else if (startsWith(type, "std_ctr")) {
        if (any({"Hemmung", "Hemmung_mittel", "Trans"})) showDashes = false;
        if (last == '1' && any({"Genty_diff", "Genty_mittel"})) showDashes = false;
    } else if (startsWith(type, "std_ref") || startsWith(type, "probe_verd")) {
        if (last == '0' && any({"Genty_diff", "Hemmung_mittel", "Genty_mittel"})) showDashes = false;
    }
    return showDashes ? Variant(std::string("--")) : value;
}
