/*
 * Carries the tox-test process's data from the settings to the database and reports the progress
 * to its client and display. Settings give the measuring times and counts; answer lines and the Fm
 * block are collected with their times, and the fit turns the block into a further result line
 * before all lines are joined to one. That line goes to the online database together with comments
 * and the time of the parameter set in use. The database must be attached before parameters are
 * imported, and it stays reserved while a measurement is busy. A result the database does not take
 * is written to a file, or failing that to the log.
 */
#include "tox/process/VqProcessParts.h"

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "comments/CommentConfigModel.h"
#include "devices/kit/AnalyserExternalParameters.h"
#include "devices/kit/FmReceiver.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/ParameterTransfers.h"
#include "import/KVFParameterModel.h"
#include "model/AppSchema.h"
#include "model/DataEvent.h"
#include "model/ImportError.h"
#include "model/ZynImportModel.h"
#include "model/RefusedResults.h"
#include "model/ZynImportModelDecorator.h"
#include "parameters/ParamConfigs.h"
#include "parameters/ParameterManagerModel.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/Fortschrittsanzeige.h"
#include "services/UnitCatalogue.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynLanguageFormatter.h"
#include "tox/process/VqResultImport.h"

namespace {

constexpr std::uint32_t kTextDatabaseBusy = 90070;
constexpr std::uint32_t kTextNotStored = 50003;

std::string text(std::uint32_t id) { return ZynLanguageFormatter::getInstance()->getString(id); }

}  // namespace

// --- the report ----------------------------------------------------------------------------------

VqProcessReport::VqProcessReport() {
    LanguageFormatterInterface* texts = ZynLanguageFormatter::getInstance();
    // Each entry maps a process step to a percentage and a text id. The texts are fetched once
    // here, so the display keeps the language that was set when the report was created.
    const std::pair<int, std::pair<int, std::uint32_t>> table[] = {
        {0, {0, 40165}}, {20, {0, 33140}}, {24, {10, 40166}}, {33, {20, 40167}},
        {36, {40, 40168}}, {42, {60, 40169}}, {44, {80, 40170}}};
    for (const auto& [step, entry] : table) m_progress.push_back({step, entry.first, texts->getString(entry.second)});
}

// The client is kept as a plain pointer and called by each later report, so it must live until the
// next begin replaces it. Clearing the last error keeps the code of an earlier instruction out of
// this one's reports.
void VqProcessReport::begin(const std::string& name, ProcessClient* client) {
    m_lastError = 0;
    m_state.reset(name);
    m_client = client;
}

void VqProcessReport::report(int status, int code, bool ready) {
    m_state.setStatus(status);
    // A negative code means no new code: after a report with code 5, one with code -1 still sends
    // 5 as "err".
    if (code >= 0) m_lastError = code;
    if (m_client) {
        // The display is cleared only for a report that leaves the process ready; otherwise it
        // keeps the last step shown.
        if (m_display && ready) {
            m_display->setPos(0);
            m_display->setText("");
        }
        m_state.addValue("err", Variant(m_lastError));
        m_client->processStateChanged(m_state);
    }
    m_state.reset("");
}

// A step without an entry leaves the display as it is, so the bar stands still between the listed
// steps: 24 shows 10 %, and the next change comes with 33.
void VqProcessReport::showStep(int step) {
    for (const Progress& entry : m_progress) {
        if (entry.step != step) continue;
        if (m_display) {
            m_display->setPos(entry.percent);
            m_display->setText(entry.text);
        }
        return;
    }
}

// --- the tox-test parameters ---------------------------------------------------------------------

VqToxParameters::VqToxParameters(DeviceSettingInterface* settings, std::function<bool(KVFParameterModel&)> edit,
                                 std::function<double()> now)
    : m_settings(settings), m_edit(std::move(edit)), m_now(std::move(now)) {}

VqToxParameters::~VqToxParameters() = default;

// Settings handed in at construction take precedence over the shared instance read from vq.xml.
// The callers below check the result for null.
DeviceSettingInterface* VqToxParameters::settings() const {
    if (m_settings) return m_settings;
    return ZynDeviceSetting::getVQInstance(resolveUserFile(getUserDataDir() + "vq.xml"));
}

// Works on a temporary model: the map is read, changed by the callback and written back. When the
// callback returns false, neither the settings object nor the file is touched.
void VqToxParameters::edit() {
    if (!m_edit) return;
    DeviceSettingInterface* vq = settings();
    if (!vq) return;
    try {
        KVFParameterModel parameters("vq", m_now());
        parameters.setParamSet(vq->getVarKeyDataMapParam("ExternalVQParameters"));
        if (!m_edit(parameters)) return;
        vq->setVarKeyDataMapParam("ExternalVQParameters", parameters.getParamSet());
        // A failed save is only logged; the settings object already holds the new map by then.
        if (!vq->save()) {
            ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::editParameters",
                    "Die Parameter konnten nicht gespeichert werden.");
        }
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, "ZynVeqtalerProzessor::editParameters");
    }
}

CParameterManagerModel* VqToxParameters::lend(const std::string& veqtalName) {
    // One loan at a time: as long as a model is out, a further call gets null, and takeBack has to
    // come first.
    if (m_model || m_manager) return nullptr;
    DeviceSettingInterface* vq = settings();
    if (!vq) return nullptr;
    try {
        auto model = std::make_unique<KVFParameterModel>("vq", m_now());
        model->setParamSet(vq->getVarKeyDataMapParam("ExternalVQParameters"));
        model->ensureUnit("vq", veqtalName);
        // The manager works on the model through a plain pointer. Moving the model's unique_ptr
        // into the member below does not move the object, so that pointer stays valid.
        auto manager = std::make_unique<CParameterManagerModel>(model.get());
        manager->setUnit(model->getCoUnitName());
        manager->setAccessLevel(ZynAppControler::getInstance()->getAccessLevel());
        manager->selectParameterSet(model->getUnitName(), -1.0);
        // The members are filled only after everything that can throw. An exception therefore
        // leaves both empty, the caller gets null, and a later call can try again.
        m_model = std::move(model);
        m_manager = std::move(manager);
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, "ZynVeqtalerProzessor::openParameterModel");
    }
    return m_manager.get();
}

bool VqToxParameters::takeBack(CParameterManagerModel* model) {
    // Only the model that was lent is taken; for null or a foreign pointer nothing changes. After
    // a return of true the caller's pointer is dead.
    if (!model || model != m_manager.get()) return false;
    // The manager goes first because it points to the model, whose parameters are still needed for
    // the save below.
    m_manager.reset();
    DeviceSettingInterface* vq = settings();
    if (m_model && vq) {
        vq->setVarKeyDataMapParam("ExternalVQParameters", m_model->getParamSet());
        if (!vq->save())
            ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::closeParameterModel",
                    "Die Parameter konnten nicht gespeichert werden.");
    }
    m_model.reset();
    return true;
}

// --- the measurement's data ----------------------------------------------------------------------

VqMeasurementData::VqMeasurementData(std::function<double()> now) : m_now(std::move(now)) {
    clearTransmissionValues();
}

VqMeasurementData::~VqMeasurementData() = default;

// Without settings an empty map is read. The times are turned from seconds to tenths here, so the
// process works with whole numbers.
void VqMeasurementData::readSettings(DeviceSettingInterface* mndSettings) {
    ParamSet map = mndSettings ? mndSettings->getVarKeyDataMapParam(analyserparams::kExternalMap) : ParamSet();
    auto number = [&map](const char* key) { return map.get(key, true).getAsDouble(0.0); };
    VqMeasurementValues& m = m_values;
    m.tuneLedCount = static_cast<int>(number("tuneledcnt"));
    m.mtimeF0 = vqcmd::tenths(number("mtime_f0"));
    m.mtimeFm = vqcmd::tenths(number("mtime_fm"));
    m.mtimeF = vqcmd::tenths(number("mtime_f"));
    // -1 keeps a transmission time missing from the settings apart from one set to 0.
    m.mtimeTrans = map.contains("mtime_trans") ? vqcmd::tenths(number("mtime_trans")) : -1;
    // At least one F reading is made even if the setting is 0, and fractions are cut off (3.9
    // gives 3). The trim class is derived from this held count, so it has to be set after it.
    m.fCount = std::max(1, static_cast<int>(number("fcnt")));
    m.fmIntegration = CFmDataMax::integrationMs(number("fmintegration"));
    m.trimClass = vqcmd::trimClassOf(m.fCount);
    m.measurementFlags = 0;
}

// Clears what one measurement collects. The settings, the F values and the transmission values in
// m_values stay; the latter have their own clearing.
void VqMeasurementData::restart() {
    m_fmData.clear();
    m_resultLines.clear();
}

// The receiver is made at the first block and used again for later ones. The calls belong in this
// order: the announcement, the block's lines, endFmBlock, then calcFM.
void VqMeasurementData::startFmBlock(const std::string& announcement) {
    if (!m_fmReceiver) m_fmReceiver = std::make_unique<CFMReceiver>();
    m_fmReceiver->startReceive(announcement, 32);
}

void VqMeasurementData::addFmLine(const std::string& line) {
    if (m_fmReceiver) m_fmReceiver->addLine(line);
}

void VqMeasurementData::endFmBlock() {
    if (!m_fmReceiver) return;
    // The data leave the receiver here and wait in m_fmData for calcFM, together with the header
    // value of the same block.
    m_fmData = m_fmReceiver->takeData();
    m_fmHeaderValue = m_fmReceiver->getHeaderValue();
}

// Does nothing without a block, so a measurement without Fm data gets no line from the fit. The F
// values go in and are overwritten with what the fit leaves in them.
void VqMeasurementData::calcFM() {
    if (m_fmData.empty()) return;
    AnalyserFit::Measurement m;
    for (int i = 0; i < 8; ++i) {
        m.fSignals[i] = m_values.fValues[i];
        m.transmission[i] = m_values.transmissionValues[i];
    }
    m.fmData = std::move(m_fmData);
    // A vector that was moved from has no guaranteed content. Clearing it makes sure that a second
    // call finds it empty and does not evaluate the block twice.
    m_fmData.clear();
    m.fmHeaderValue = m_fmHeaderValue;
    m.fmIntegrationMs = m_values.fmIntegration;
    const std::string line = m_fit.calcFM(m, {}, 0);
    for (int i = 0; i < 8; ++i) m_values.fValues[i] = m.fSignals[i];
    // The fit's line is recorded like an answer of the analyser and so gets into the data line in
    // its turn.
    if (!line.empty()) record(line);
}

void VqMeasurementData::record(const std::string& line) { m_resultLines.emplace_back(m_now(), line); }

void VqMeasurementData::clearTransmissionValues() {
    // Not-a-number marks a transmission without a value, which a 0 could not be told from.
    for (double& v : m_values.transmissionValues) v = std::numeric_limits<double>::quiet_NaN();
}

// Joins the texts in the order they were recorded; their times are not used here.
std::string VqMeasurementData::dataLine() const {
    std::vector<std::string> lines;
    for (const TimedResultLine& line : m_resultLines) lines.push_back(line.line);
    return vqcmd::assembleDataLine(lines, m_values.measurementFlags);
}

// --- the online document -------------------------------------------------------------------------

VqOnlineDocument::VqOnlineDocument(Setup setup, ResultRecorder& recorder)
    : m_setup(std::move(setup)), m_recorder(recorder) {}

// A document that goes away while busy gives its reservation of the database back.
VqOnlineDocument::~VqOnlineDocument() {
    if (m_busy) setBusy(false);
}

// A path function in the setup takes precedence over the document. With neither the path is empty,
// and attach then fails.
std::string VqOnlineDocument::path() const {
    if (m_setup.databasePath) return m_setup.databasePath();
    return m_setup.document ? m_setup.document->getOnlineDatabasePath() : std::string();
}

void VqOnlineDocument::followNewData() {
    if (m_setup.document) m_setup.document->setAutoUpdate(true);
}

void VqOnlineDocument::setBusy(bool busy) {
    if (busy) {
        m_busy = true;
        // Testing the parameter import model is enough to use the import model: the first is
        // created on top of the second, and both are dropped together. Without a database nothing
        // is reserved, and this does not count as a failed lock.
        m_dbLockFailed = m_paramImportModel ? !m_importModel->lockDB() : false;
    } else {
        m_dbLockFailed = m_paramImportModel ? !m_importModel->releaseDB() : false;
        m_busy = false;
    }
}

// Makes sure that the current online database is open. If it is open already, nothing is loaded
// again; if the path has changed, the new file is opened, unless a measurement is running.
bool VqOnlineDocument::attach(const std::string& unitType) {
    const std::string file = path();
    if (file.empty()) return false;
    if (m_importModel && m_importModel->getDBName() == file) return true;
    if (m_busy && m_importModel) return false;  // the running measurement keeps its file
    return loadCommentTable(file, unitType);
}

// The order follows the pointers: the comment model goes before its connection, and the parameter
// import model before the import model it was built on.
void VqOnlineDocument::dropAll() {
    m_commentModel.reset();
    m_paramImportModel.reset();
    m_importModel.reset();
    m_commentConnection.reset();
}

bool VqOnlineDocument::loadCommentTable(const std::string& file, const std::string& unitType) {
    const char* fn = "ZynVeqtalerProzessor::loadCommentTable";
    // The connection and both import models of the old file are given up before the new one is
    // opened. The comment model stays, to be reloaded on the new connection.
    m_commentConnection.reset();
    m_paramImportModel.reset();
    m_importModel.reset();
    m_importModel = std::make_unique<CZynImportModel>();
    if (!m_importModel->connect(file)) {
        // The failures in this method drop everything, so that attach cannot mistake a half-opened
        // file for one that is attached.
        dropAll();
        ZYN_LOG(LoggerInterface::WARN, fn, "Es konnte keine gültige Datenbank geöffnet werden:" + file);
        return false;
    }
    m_paramImportModel = std::make_unique<CZynImportModelWithDlgParams>(m_importModel.get(), m_setup.mndSettings,
                                                                        analyserparams::kExternalMap);
    auto connection = std::make_unique<SQLiteDBConnection>();
    connection->setConnectionParams(makeConnectionParams(file, appSchemaSetting()));
    if (connection->open(10) != 0) {
        dropAll();
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Es konnte keine gültige Datenbank für die CommentConnection geöffnet werden:" + file);
        return false;
    }
    m_commentConnection = std::move(connection);
    bool loaded = false;
    try {
        // An existing comment model is moved to the new connection by its reload; a new one needs
        // its unit type and mode set before its first load.
        if (m_commentModel) {
            loaded = m_commentModel->reload(m_commentConnection.get());
        } else {
            auto model = std::make_unique<CCommentConfigModel>(m_commentConnection.get(), true);
            model->setUnittype(unitType);
            model->setMode(2);
            loaded = model->reload(nullptr);
            m_commentModel = std::move(model);
        }
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, fn);
        loaded = false;
    }
    if (!loaded) {
        ZYN_LOG(LoggerInterface::WARN, fn, "CommentModel konnte Unittype nicht landen:" + unitType);
        dropAll();
        return false;
    }
    return true;
}

// Attaches and, if the file differs from the last one seen here, asks for a new parameter import.
// The time of the parameter set goes back to 0 because the old one belongs to a set in the former
// file.
bool VqOnlineDocument::refresh(const std::string& unitType) {
    if (!attach(unitType)) return false;
    const std::string file = path();
    if (file != m_documentPath) {
        m_documentPath = file;
        m_paramImportNeeded = true;
        m_parameterSetTime = 0.0;
    }
    return true;
}

// Needs a successful attach or refresh before it, since both import models are used without a
// check. The result is that of the command, or 100003 if an exception ended the import.
int VqOnlineDocument::importParameters(DeviceLink& link, AnalyserFit& fit, FortschrittsanzeigeInterface* progress) {
    const int refused = 100003;
    if (!m_importer) m_importer = std::make_unique<CKVFDeviceImporter>();
    int result = 0;
    try {
        ParameterCommand command(link, *m_importer, paramConfigText("mnd"));
        const std::string file = m_importModel->getDBName();
        // The callback completes the event, keeps the time of the parameter set for the
        // measurements imported later, and sets up the fit from the same data. It holds the fit
        // and the file name by reference, so it is valid only during this call.
        result = command.importInto(*m_paramImportModel, m_recorder, progress, [this, &fit, &file](DataEvent& event) {
            event.setFlags(DataEvent::DeviceData | DataEvent::ParameterSet | DataEvent::ShowProgress);
            if (event.getDBPath().empty()) event.setDBPath(file);
            m_parameterSetTime = event.getParamDateTime();
            // A fit that cannot be set up is logged but does not change the result of the import.
            if (!fit.initFit(event))
                ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::initFit", "Datenbank nicht erreichbar: " + file);
        });
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, "ZynVeqtalerProzessor::doMNDParamImport");
        result = refused;
    }
    return result;
}

// The fields wait here until beginComments, so a change during a measurement does not reach the
// comments of the one that is running.
void VqOnlineDocument::setPendingCommentFields(const NamedValueList& fields) {
    m_pendingCommentFields.clear();
    for (const auto& [name, value] : fields) m_pendingCommentFields.push_back({name, false, value});
}

void VqOnlineDocument::beginComments() {
    m_commentList.setUnitType("mnd");
    // The pending fields are copied, not used up: the next measurement starts with the same ones
    // unless new ones were set.
    m_commentList.setFields(m_pendingCommentFields);
}

// Returns whether the result was stored. Whatever was not stored has gone through setAside before
// the return, which also leaves its entries in the request for the caller.
vqimport::Stored VqOnlineDocument::importMeasurement(const std::string& dataLine, double time, ParamSet& request,
                                                     const std::string& analyserName, const std::string& unitType) {
    if (!attach(unitType)) {
        ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::calcResults",
                "Veqtal-Messung konnten wegen unvollständiger Bearbeitungsinformationen nicht weiter bearbeitet werden.");
        setAside(dataLine, time, request, analyserName, text(kTextNotStored));
        return vqimport::Stored::No;
    }
    // The analyser of the request's tox-test unit, else the one connected.
    bool named = false;
    // "VQ-03-07" in the request gives "MND-03-07". A missing unit reads as "unknown", which is no
    // analyser name, so the connected analyser is taken.
    std::string analyser =
        vqcmd::analyserNameOfVeqtal(request.get("unitVEQTAL", true).getAsString("unknown"), &named);
    if (!named) {
        // The warning is kept for a unit that is given but unusable; a request without one is an
        // ordinary case.
        if (request.contains("unitVEQTAL"))
            ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::getMNDNameFromParamSet",
                    "Cannot determine device name: " + analyser);
        analyser = analyserName;
    }
    m_commentList.removeUndefinedFields();
    NamedValueList comments;
    for (const KommentarFeld& field : m_commentList.getFields()) comments.emplace_back(field.name, field.value);
    const vqimport::Stored stored = vqimport::importMeasurement(*m_importModel, m_recorder, analyser, dataLine, time,
                                                                request, m_setup.vqSettings, comments, m_parameterSetTime);
    if (stored == vqimport::Stored::Yes) {
        // The unflagged fields are removed only after a success, as setAside still reads the list
        // for a result that was refused.
        m_commentList.removeUnflaggedFields();
    } else {
        const std::string why = m_importModel->getLastError();
        // A busy database gets its own text. Otherwise the import model's last error is the
        // reason, or a general text when it has none.
        setAside(dataLine, time, request, analyser,
                 stored == vqimport::Stored::Busy ? text(kTextDatabaseBusy) : why.empty() ? text(kTextNotStored) : why);
    }
    // The commit gave up the reservation the busy process holds.
    if (m_busy) m_dbLockFailed = !m_importModel->lockDB();
    return stored;
}

// Tries three places in turn: the file that belongs to the database, the log, and a file in the
// user data directory. The request tells the caller the outcome through "refusedfile",
// "refusederror" and "refusedbeside".
void VqOnlineDocument::setAside(const std::string& dataLine, double time, ParamSet& request,
                                const std::string& analyser, const std::string& reason) {
    // The database the measurement was for: the running measurement's, else the document's.
    const std::string database = m_importModel ? m_importModel->getDBName() : path();
    RefusedResults::Record record;
    record.time = time;
    const units::UnitType* tox = units::find("vq");
    record.family = tox ? std::string(tox->family) : std::string();
    record.unitType = "mnd";
    record.unit = analyser;
    record.reason = reason;
    record.result = dataLine;
    for (const KommentarFeld& field : m_commentList.getFields()) {
        if (!field.value.isNull()) record.comments.emplace_back(field.name, field.value.getAsString(""));
    }
    // Which step of the tox test it was.
    for (const char* key : {"measurementtype", "idProbe"}) {
        if (request.contains(key)) record.comments.emplace_back(key, request.get(key, true).getAsString(""));
    }
    const std::string line = RefusedResults::format(record);
    // Without a database there is no file name, and the branch below goes straight to the log.
    const std::string file = database.empty() ? std::string() : RefusedResults::fileOf(database);
    std::string error;
    const char* fn = "ZynVeqtalerProzessor::calcResults";
    if (!file.empty() && RefusedResults::append(file, {line}, &error)) {
        ZYN_LOG(LoggerInterface::ERR, fn, "1 results not stored (" + reason + "), written to " + file);
    } else {
        // No append was tried in this case, so the error text has to be set by hand.
        if (file.empty()) error = "no database";
        // The log keeps the result then.
        ZYN_LOG(LoggerInterface::ERR, fn,
                "1 results cannot be written to " + (file.empty() ? std::string("a file") : file) + " (" + error +
                    "), they follow here");
        ZYN_LOG(LoggerInterface::ERR, fn, line);
        request.set("refusederror", Variant(error));
        // Kept beside the log as well, where no rotation of the log removes it.
        const std::string besideLog = RefusedResults::besideTheLog(getUserDataDir());
        // A separate text, so that the error of the first file stays intact for the request and
        // the log.
        std::string besideError;
        if (RefusedResults::appendBesideTheLog(besideLog, database, file, error, {line}, &besideError)) {
            ZYN_LOG(LoggerInterface::ERR, fn, "1 results kept in " + besideLog);
            request.set("refusedbeside", Variant(besideLog));
        } else {
            ZYN_LOG(LoggerInterface::ERR, fn, "1 results kept only in the log, " + besideError);
        }
    }
    // Set in both cases, and empty without a database. The name alone does not prove that the file
    // holds the result: "refusederror" is set when it could not be written.
    request.set("refusedfile", Variant(file));
}
