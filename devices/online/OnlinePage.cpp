/*
 * Keeps the online analyser's settings and option switches in step with "yxo.xml", and ties import
 * models and a registered session to the database the recorder writes to. Options live in memory
 * and are written back through one path, which also marks the parameter import as pending.
 * Construction loads the settings before anything else can use them. `bindDocument` is meant to be
 * called repeatedly and rebuilds the models only when the database path changes. Parameter import
 * and brightness restore talk to the unit through the link.
 */
#include "devices/online/OnlinePage.h"

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/ParameterTransfers.h"
#include "devices/online/OnlineCommands.h"
#include "devices/online/OnlineIdentification.h"
#include "model/DataEvent.h"
#include "model/ModelSession.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "model/ZynModelSessionHandler.h"
#include "parameters/ParamConfigs.h"
#include "services/ImportTransferFlag.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"

OnlinePage::OnlinePage(OnlinePageParts parts)
    : m_link(parts.link), m_recorder(parts.recorder), m_session(parts.session), m_activeDevice(parts.activeDevice) {
    m_settings = std::make_unique<ZynDeviceSetting>(resolveUserFile(getUserDataDir() + "yxo.xml"), nullptr);
    // With no stored map, `stored` stays empty and the completion below fills in the missing keys,
    // so it has to run before the options are read.
    ParamSet stored;
    if (m_settings->hasVarKeyDataMapParam(onlineparams::kMapName)) stored = m_settings->getVarKeyDataMapParam(onlineparams::kMapName);
    (void)completeExternalParameters(stored, false);
    (void)readExternalParameters();
    if (m_settings->isFileLoaded()) {
        if (m_settings->hasSingleParameter("COM")) m_storedPort = m_settings->getSingleParameter("COM").getAsString("");
        if (m_settings->hasSingleParameter("fmdump")) m_fmDump = m_settings->getSingleParameter("fmdump").getAsInt();
    }
}

// Defined here because the header only forward-declares the types held by the `unique_ptr`
// members. Members die in reverse order of declaration, so the import decorator goes before the
// model and the settings whose raw pointers it was given.
OnlinePage::~OnlinePage() = default;

// An empty port leaves the stored one alone. `m_storedPort` is not updated and keeps the value
// read at construction.
void OnlinePage::storePort(const std::string& port) {
    if (port.empty() || !m_settings) return;
    m_settings->setSingleParameter("COM", Variant(port));
    if (!m_settings->save()) {
        ZYN_LOG(LoggerInterface::WARN, "YXOControl::storePortName", "yxo.xml konnte nicht gespeichert werden.");
    }
}

// --- external parameters and options ------------------------------------------------------------

bool OnlinePage::completeExternalParameters(ParamSet map, bool forceSave) {
    if (!m_settings) return false;
    const bool added = onlineparams::complete(map);
    // Nothing added and no force means the file is left untouched and no new import is requested.
    if (!added && !forceSave) return false;
    m_settings->setVarKeyDataMapParam(onlineparams::kMapName, map);
    (void)m_settings->save();
    m_paramImportPending = true;
    return true;
}

bool OnlinePage::readExternalParameters() {
    bool result = false;
    if (m_settings && m_settings->isFileLoaded() && m_settings->hasVarKeyDataMapParam(onlineparams::kMapName)) {
        // The options are read for the unit type the link has at the time of this call.
        result = onlineparams::read(m_settings->getVarKeyDataMapParam(onlineparams::kMapName), m_options, m_link.unitType());
    }
    // Observers are told even when nothing could be read.
    if (m_activeDevice) m_activeDevice->notifyActiveDeviceObservers();
    return result;
}

bool OnlinePage::saveExternalOptions() {
    if (!m_settings || !m_settings->isFileLoaded() || !m_settings->hasVarKeyDataMapParam(onlineparams::kMapName)) return false;
    ParamSet map = m_settings->getVarKeyDataMapParam(onlineparams::kMapName);
    onlineparams::storeOptions(map, m_options);
    // Forced, because a changed option value adds no key and would otherwise not be written. As a
    // consequence, changing an option also makes the parameter import pending again.
    const bool wrote = completeExternalParameters(map, true);
    if (wrote && m_activeDevice) m_activeDevice->notifyActiveDeviceObservers();
    return wrote;
}

int OnlinePage::optionState(int command) const {
    switch (command) {
        case kOptionComment: return m_options.commentOnMeasurementStart ? 1 : 0;
        case kOptionActivity: return m_options.activity ? 1 : 0;
        case kOptionContinuous: return m_options.continuous ? 1 : 0;
        // Passed on raw, so -1 (never set) stays distinguishable from 0.
        case kOptionFmDump: return m_fmDump;
        default: return 0;
    }
}

bool OnlinePage::toggleOption(int command) {
    switch (command) {
        case kOptionComment: m_options.commentOnMeasurementStart = !m_options.commentOnMeasurementStart; break;
        case kOptionActivity: m_options.activity = !m_options.activity; break;
        case kOptionContinuous: m_options.continuous = !m_options.continuous; break;
        case kOptionFmDump:
            // Both -1 and 0 turn into 1, and 1 turns into 0. The dump switch is a single parameter
            // outside the external parameter map, hence its own save.
            m_fmDump = m_fmDump <= 0 ? 1 : 0;
            if (m_settings) {
                m_settings->setSingleParameter("fmdump", Variant(m_fmDump));
                (void)m_settings->save();
            }
            break;
        default: return false;
    }
    (void)saveExternalOptions();
    // True means the command was known; it does not report whether the options were stored.
    return true;
}

std::string OnlinePage::option(const std::string& name) const {
    if (name == "commentonmstart") return optionState(kOptionComment) ? "1" : "0";
    if (name == "activity") return optionState(kOptionActivity) ? "1" : "0";
    return {};
}

bool OnlinePage::setOption(const std::string& name, const std::string& value) {
    // 0 serves as "no such option", since no option command has that value.
    const int command = name == "commentonmstart" ? kOptionComment : name == "activity" ? kOptionActivity : 0;
    if (!command) return false;
    // Any text but an empty one or one beginning with "0" switches the option on; a value the
    // option already has is a success too.
    const bool on = !value.empty() && value.front() != '0';
    // `toggleOption` can only flip, so it must run only on a difference: "1" for an activity
    // already on returns here, without a write or a new pending import.
    if (on == (optionState(command) != 0)) return true;
    return toggleOption(command);
}

// --- the document and the parameter import -----------------------------------------------------------

void OnlinePage::bindDocument() {
    if (!m_link.isConnected()) return;
    const std::string path = m_recorder.databasePath();
    // An unchanged path with a live model needs no work, and neither does an empty path that was
    // already empty.
    if (path == m_boundPath && (m_paramImportModel || path.empty())) return;
    // The decorator holds a raw pointer to the import model, so it is released first; keep this
    // order here, after a failed connect and in `unbind`.
    m_paramImportModel.reset();
    m_importModel.reset();
    m_boundPath = path;
    if (path.empty()) return;
    // The session handler knows the control by the database it writes to.
    if (!m_sessionName.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(&m_session);
    m_sessionName = path;
    ZynModelSessionHandler::getInstance()->registerSession(&m_session);
    m_importModel = std::make_unique<CZynImportModel>();
    m_paramImportModel = std::make_unique<CZynImportModelWithDlgParams>(m_importModel.get(), m_settings.get(),
                                                                        onlineparams::kMapName);
    if (!m_paramImportModel->connect(path)) {
        m_paramImportModel.reset();
        m_importModel.reset();
        // Clearing the path makes the next call see a difference and try the connection again.
        m_boundPath.clear();
    }
}

void OnlinePage::unbind() {
    if (!m_sessionName.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(&m_session);
    m_sessionName.clear();
    m_paramImportModel.reset();
    m_importModel.reset();
    m_boundPath.clear();
}

CKVFDeviceImporter& OnlinePage::importer() {
    if (!m_importer) m_importer = std::make_unique<CKVFDeviceImporter>();
    return *m_importer;
}

int OnlinePage::importParameters(ZynImportModelInterface& model, FortschrittsanzeigeInterface* display,
                                 const std::function<void(DataEvent&)>& onEvent) {
    // The transfer goes on only while the application's go-ahead flag is set.
    ImportTransferFlag goAhead;
    ParameterCommand command(m_link, importer(), paramConfigText(m_link.unitType()));
    // `goAhead` has to outlive this call, although nothing reads it here. The callback sets the
    // flags and fills an empty database path before `onEvent`, so the caller's hook sees both and
    // has the last word.
    const int result = command.importInto(model, m_recorder, display, [&](DataEvent& event) {
        event.setFlags(2);
        if (event.getDBPath().empty()) event.setDBPath(m_recorder.databasePath());
        if (onEvent) onEvent(event);
    });
    return result;
}

void OnlinePage::restoreF0Brightness(const OnlineIdentity& identity) {
    // Only a reported 100.0 is overridden; the initial -1.0 of an identity without an answer ends
    // here too.
    if (identity.f0Brightness != 100.0 || !m_settings || !m_settings->isFileLoaded()) return;
    const std::string key = "LastKnownF0Brightness_" + m_link.unitName();
    if (!m_settings->hasSingleParameter(key)) return;
    double x = -1.0;
    try {
        x = m_settings->getSingleParameter(key).getAsDouble(-1.0);
    } catch (const YXOLiteException&) {
        return;
    }
    // With 100 reported, a stored 80 is sent, while a stored 100 or the default -1 sends nothing.
    if (m_link.connection() && x >= 0 && x < 100) (void)m_link.send(onlinecmd::setF0Brightness(Variant(x).getAsString("")));
}

// --- what the window shows ------------------------------------------------------------------------------

std::string OnlinePage::statusText(const std::string& stepText) const {
    std::string text = m_link.stateText();
    if (!m_link.unitName().empty() && m_link.isConnected()) text += " [" + m_link.unitName() + "]";
    // A held database and results set aside are said beside the state.
    text = m_recorder.withNotice(text);
    // An empty step text keeps the previous one: after "abc", a call with "" still shows "abc" on
    // the second line. The member is mutable so that this const method can remember it.
    if (!stepText.empty()) m_lastStepText = stepText;
    text += "\n" + m_lastStepText;
    return text;
}
