#include "devices/labanalyser/MNDMainPage.h"

#include <QObject>
#include <QTimer>
#include <exception>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/StartRequest.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/ParameterTransfers.h"
#include "import/ImportTransferFlag.h"
#include "import/KVFParameterModel.h"
#include "model/ImportError.h"
#include "parameters/ParamConfigs.h"
#include "import/KvfFileImage.h"
#include "model/DataEvent.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "parameters/ParaDumpFile.h"
#include "parameters/ParameterManagerModel.h"
#include "devices/kit/TransferWindow.h"
#include "model/ZynModelSessionHandler.h"
#include "platform/MessageBox.h"
#include "platform/Tick.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"

namespace {

constexpr std::uint32_t kStrDatabaseBusy = 40082;
constexpr std::uint32_t kStrMeasuring = 40111;
constexpr std::uint32_t kStrTransfer = 40110;

// The external parameters of "ExternalMNDParameters" with their defaults, in their order.
std::vector<std::pair<std::string, Variant>> externalDefaults(bool activity, bool continuous, bool commentOnStart) {
    std::vector<std::pair<std::string, Variant>> keys = {
        {"tuneledcnt", Variant(std::int32_t{1})},  {"fmintegration", Variant(std::int32_t{250})},
        {"minterval_m", Variant(std::int32_t{0})}, {"fcnt", Variant(std::int32_t{1})},
        {"mtime_f0", Variant(std::int32_t{6})},    {"mtime_fm", Variant(std::int32_t{1})},
        {"mtime_f", Variant(std::int32_t{5})},     {"mtime_trans", Variant(std::int32_t{5})},
        {"minfgenty", Variant(std::int32_t{3})},   {"commentonmstart", Variant(std::int32_t{commentOnStart ? 1 : 0})},
        {"activity", Variant(std::int32_t{activity ? 1 : 0})}, {"continuous", Variant(std::int32_t{continuous ? 1 : 0})}};
    for (int i = 0; i < 12; ++i) {
        const std::string unit = i == 7 || i == 11 ? "r.u." : i == 9 ? "FTU" : "";
        keys.emplace_back("conc" + std::to_string(i) + "_dim", Variant(unit));
        keys.emplace_back("cellcount" + std::to_string(i) + "_dim", Variant(unit));
    }
    keys.emplace_back("cyano_pigment_distribution", Variant(std::int32_t{0}));
    keys.emplace_back("min_amount_cyano_percent", Variant(80.0));
    keys.emplace_back("min_fmf0_signal_difference", Variant(std::int32_t{20}));
    for (const char* index : {"cyano_index", "cyanopsii_index", "pcps_index", "unbound_phycocyanin_index"})
        keys.emplace_back(index, Variant(std::int32_t{0}));
    for (int d = 0; d < 2; ++d)
        for (int l = 0; l < 8; ++l)
            keys.emplace_back("calib_factor_bpc_led" + std::to_string(l) + "_det" + std::to_string(d), Variant(0.5));
    return keys;
}

}  // namespace

std::unique_ptr<CTransferWindowInterface> MNDMainPageClientInterface::openTransferWindow(bool, bool) {
    return nullptr;
}

MNDMainPage::MNDMainPage(MNDPageParts parts, TickSource tick)
    : m_link(parts.link),
      m_recorder(parts.recorder),
      m_start(parts.start),
      m_identity(std::move(parts.identity)),
      m_deviceInfo(std::move(parts.deviceInfo)),
      m_tick(tick ? tick : &platform::tickCount) {
    m_sequence = std::make_unique<AnalyserSequence>(
        m_link, m_tick,
        AnalyserSequence::Events{[this](const std::string& record) { onRecord(record); },
                                 [this](const std::string& why) { onStopped(why); },
                                 [this] {
                                     ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::runSequenceStep",
                                             "Das Gerät antwortet nicht mehr: " + m_link.portName());
                                     m_link.restartIdentification();
                                 },
                                 [this](const std::string& name) {
                                     // The main frame shows the active parameter set beside the unit.
                                     if (m_deviceInfo) m_deviceInfo(name);
                                 },
                                 [this](AnalyserFit::Measurement& m) { return calcFm(m); }});
    m_recorder.setSession(this);
    m_recorder.setLineImport([this](ZynImportModelInterface& model, const std::string& record, const NamedValueList& comments) {
        return importRecord(model, record, comments);
    });
    m_settings = std::make_unique<ZynDeviceSetting>(resolveUserFile(getUserDataDir() + "mnd.xml"), nullptr);
    migrateSettings();
    m_importer = std::make_unique<CKVFDeviceImporter>();
    if (m_settings->hasSingleParameter("fmdump")) m_fmDumpSetting = m_settings->getSingleParameter("fmdump").getAsInt(-1);
}

MNDMainPage::~MNDMainPage() {
    if (m_timer) m_timer->stop();
    m_context.reset();
    if (!m_databasePath.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(this);
    m_recorder.setLineImport({});
    m_recorder.setSession(nullptr);
    if (m_importModel && m_dbLocked) (void)m_importModel->releaseDB();
    m_paramImportModel.reset();
}

void MNDMainPage::initialize() {
    const std::string port = portName();
    if (!port.empty()) (void)m_link.open(mndcmd::connectionTextOf(port));
    m_context = std::make_unique<QObject>();
    m_timer = new QTimer(m_context.get());
    QObject::connect(m_timer, &QTimer::timeout, m_context.get(), [this] { onTimer(); });
    m_timer->start(m_timerMs);
}

void MNDMainPage::setTimerInterval(int ms) {
    m_timerMs = ms;
    if (m_timer) m_timer->setInterval(ms);
}

// --- settings --------------------------------------------------------------------------------

bool MNDMainPage::isOptionEnabled(int command) const {
    switch (command) {
        case Activity: return !isActivityUnavailable();
        case FmDumpLogging: return m_fmDumpSetting >= 0;
        case EditParameters: return m_link.isConnected() && m_sequence->isIdle() && !m_dbLocked && !m_importing;
        default: return true;
    }
}

std::string MNDMainPage::portName() const {
    return m_settings->hasSingleParameter("COM") ? m_settings->getSingleParameter("COM").getAsString("") : std::string();
}

void MNDMainPage::storePortName(const std::string& port) {
    if (port.empty() || port == "DEMO" || port == portName()) return;
    m_settings->setSingleParameter("COM", Variant(port));
    saveSettings();
}

void MNDMainPage::migrateSettings() {
    // A new file: comments at the start and activity on, no series. The single keys of an older
    // file give these defaults instead and are removed; a key the map holds already stands.
    bool comment = true, activity = true, continuous = false;
    bool found = false;
    if (m_settings->isFileLoaded()) {
        for (auto [key, target] : {std::pair<const char*, bool*>{"autocomment", &comment},
                                   std::pair<const char*, bool*>{"activity", &activity},
                                   std::pair<const char*, bool*>{"continous", &continuous}}) {
            if (!m_settings->hasSingleParameter(key)) continue;
            *target = m_settings->getSingleParameter(key).getAsInt(0) != 0;
            m_settings->delSingleParameter(key);
            found = true;
        }
    }
    if (found) saveSettings();
    m_commentOnStart = comment;
    m_activity = activity;
    m_sequence->setContinuous(continuous);
    // The external parameters are complete from the start (the calibrations read them too).
    (void)ensureExternalParameterDefaults(false);
    takeOptions(externalParameters());
}

void MNDMainPage::saveSettings() {
    if (m_settings->save()) return;
    ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage", "mnd.xml konnte nicht gespeichert werden.");
    m_lastMessage = "The settings file mnd.xml could not be saved (see the log); the change holds until the program ends.";
}

bool MNDMainPage::ensureExternalParameterDefaults(bool forceStore) {
    ParamSet map = m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap)
                                                                    : ParamSet();
    bool added = false;
    for (auto& [key, value] : externalDefaults(m_activity, m_sequence->isContinuous(), m_commentOnStart)) {
        if (map.contains(key)) continue;
        map.set(key, value);
        added = true;
    }
    if (!added && !forceStore) return false;
    m_settings->setVarKeyDataMapParam(kExternalMap, map);
    saveSettings();
    m_deviceChanged = true;
    return true;
}

ParamSet MNDMainPage::externalParameters() {
    return m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap) : ParamSet();
}

bool MNDMainPage::storeExternalParameter(const std::string& key, const Variant& value) {
    ParamSet map = m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap)
                                                                    : ParamSet();
    map.set(key, value);
    m_settings->setVarKeyDataMapParam(kExternalMap, map);
    const bool saved = m_settings->save();
    if (saved) m_deviceChanged = true;
    else saveSettings();  // reports it
    return saved;
}

TextResultSettings MNDMainPage::getTextResultSettings() {
    TextResultSettings t;
    if (!m_settings->isFileLoaded()) return t;
    if (m_settings->hasSingleParameter("textresultpath")) t.path = m_settings->getSingleParameter("textresultpath").getAsString("");
    if (m_settings->hasSingleParameter("textresultview")) t.view = m_settings->getSingleParameter("textresultview").getAsString("");
    if (m_settings->hasSingleParameter("textresultmaxage"))
        t.maxAge = m_settings->getSingleParameter("textresultmaxage").getAsInt(0);
    return t;
}

bool MNDMainPage::setTextResultSettings(const TextResultSettings& t) {
    if (!m_settings->isFileLoaded()) return false;
    m_settings->setSingleParameter("textresultpath", Variant(t.path));
    m_settings->setSingleParameter("textresultview", Variant(t.view));
    m_settings->setSingleParameter("textresultmaxage", Variant(static_cast<std::int32_t>(t.maxAge)));
    return m_settings->save();
}

bool MNDMainPage::hasFeature(int feature) const {
    if (feature != 1 || !m_identity) return false;
    const AnalyserIdentity id = m_identity();
    return id.flags != 0 && (id.flags & 0x20u) != 0;
}

bool MNDMainPage::isActivityUnavailable() const {
    if (!m_identity) return false;
    const AnalyserIdentity id = m_identity();
    return id.flags != 0 && (id.flags & 0x10u) == 0;
}

AnalyserSequence::Settings MNDMainPage::measurementSettings() {
    (void)ensureExternalParameterDefaults(false);
    const ParamSet map = m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap)
                                                                          : ParamSet();
    auto number = [&](const char* key) { return map.get(key, true).getAsDouble(0.0); };
    AnalyserSequence::Settings s;
    s.tuneLedCount = static_cast<int>(number("tuneledcnt"));
    s.timeF0 = number("mtime_f0");
    s.timeFm = number("mtime_fm");
    s.timeF = number("mtime_f");
    s.timeTrans = number("mtime_trans");
    s.fRepeatCount = std::max(1, static_cast<int>(number("fcnt")));
    s.intervalMinutes = number("minterval_m");
    if (isActivityUnavailable()) m_activity = false;
    s.activity = m_activity;
    s.transmission = hasFeature(1);
    s.softwareVersion = m_fit.softwareVersion();
    m_fmIntegration = number("fmintegration");
    return s;
}

int MNDMainPage::editParameters() {
    const char* fn = "MNDMainPropPage::OnBtMndParameter";
    if (!m_link.isConnected() || !m_sequence->isIdle() || m_dbLocked || !m_client) return 0;
    if (!analyserFree()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Geräte beschäftigt");
        return 0;
    }
    KVFParameterModel params(m_link.unitType());
    params.setParamSet(externalParameters());
    int code = 0;
    {
        m_sequence->setParameterTransfer(true);
        struct Done {
            AnalyserSequence& sequence;
            ~Done() { sequence.setParameterTransfer(false); }
        } done{*m_sequence};
        struct GoAhead {
            GoAhead() { ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead); }
            ~GoAhead() { ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead); }
        } goAhead;
        ParameterCommand command(m_link, *m_importer, paramConfigText(m_link.unitType()));
        std::unique_ptr<CTransferWindowInterface> window = m_client->openTransferWindow(false, true);
        if (!command.read(params, window ? window->display() : nullptr)) {
            code = command.error();
        } else {
            const std::string brightness = params.getParam("f0brightness", true).getAsString("");
            if (window) window->setVisible(false);
            if (!m_client->runParameterEditor(params, ZynAppControler::getInstance()->getAccessLevel()) || !params.isModified())
                return 0;
            if (window) {
                window->setVisible(true);
                window->enableCancel(false);
            }
            if (!command.write(params, window ? window->display() : nullptr)) {
                code = command.error();
            } else {
                // The external parameters live in "mnd.xml"; a changed F0 brightness is the user's.
                m_settings->setVarKeyDataMapParam(kExternalMap, params.getParamSet());
                if (params.getParam("f0brightness", true).getAsString("") != brightness)
                    m_settings->delSingleParameter("LastKnownF0Brightness_" + m_link.unitName());
                saveSettings();
                m_deviceChanged = true;
            }
        }
    }
    if (code != 0) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
    return code;
}

void MNDMainPage::takeOptions(const ParamSet& map) {
    m_activity = map.contains("activity") ? map.get("activity", true).getAsBool(true) : true;
    m_commentOnStart = map.contains("commentonmstart") && map.get("commentonmstart", true).getAsBool(false);
    m_sequence->setContinuous(map.contains("continuous") && map.get("continuous", true).getAsBool(false));
}

CParameterManagerModel* MNDMainPage::openOnlineParameters() {
    if (m_onlineModel || m_onlineParams) return nullptr;
    if (!m_link.isConnected() || !m_sequence->isIdle() || m_dbLocked) return nullptr;
    if (!analyserFree()) {
        ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::getOnlineParameterManagerModel", "Gerät beschäftigt");
        return nullptr;
    }
    m_sequence->setParameterTransfer(true);
    auto params = std::make_unique<KVFParameterModel>(m_link.unitType());
    params->setParamSet(externalParameters());
    {
        ImportTransferFlag goAhead;
        ParameterCommand command(m_link, *m_importer, paramConfigText(m_link.unitType()));
        std::unique_ptr<CTransferWindowInterface> window = m_client ? m_client->openTransferWindow(false, true) : nullptr;
        if (command.read(*params, window ? window->display() : nullptr) && !params->getUnitName().empty()) {
            auto model = std::make_unique<CParameterManagerModel>(params.get());
            model->setAccessLevel(ZynAppControler::getInstance()->getAccessLevel());
            if (model->setUnit(params->getUnitName()) && model->selectParameterSet(params->getUnitName(), -1.0)) {
                m_f0BrightnessAtStart = model->getParameterValue("f0brightness");
                m_onlineParams = std::move(params);
                m_onlineModel = std::move(model);
            }
        }
    }
    if (!m_onlineModel) m_sequence->setParameterTransfer(false);
    return m_onlineModel.get();
}

bool MNDMainPage::releaseOnlineParameters(CParameterManagerModel* model) {
    if (!model || model != m_onlineModel.get()) {
        m_f0BrightnessAtStart.clear();
        return false;
    }
    const std::string brightness = m_onlineModel->getParameterValue("f0brightness");
    int code = 0;
    if (m_onlineParams->isModified()) {
        ImportTransferFlag goAhead;
        ParameterCommand command(m_link, *m_importer, paramConfigText(m_link.unitType()));
        std::unique_ptr<CTransferWindowInterface> window = m_client ? m_client->openTransferWindow(false, true) : nullptr;
        if (window) window->enableCancel(false);
        if (!command.write(*m_onlineParams, window ? window->display() : nullptr)) {
            code = command.error();
        } else {
            m_settings->setVarKeyDataMapParam(kExternalMap, m_onlineParams->getParamSet());
            (void)ensureExternalParameterDefaults(true);
            takeOptions(m_onlineParams->getParamSet());
            if (m_client) m_client->updateFromModel();
        }
    }
    // A brightness edited here is not overwritten by the one kept for the next start.
    if (brightness != m_f0BrightnessAtStart) {
        m_settings->delSingleParameter("LastKnownF0Brightness_" + m_link.unitName());
        saveSettings();
    }
    m_onlineModel.reset();
    m_onlineParams.reset();
    m_f0BrightnessAtStart.clear();
    m_sequence->setParameterTransfer(false);
    if (code != 0) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
    return true;
}

void MNDMainPage::OnParamUtility() {
    if (!m_link.isConnected() || !m_sequence->isIdle() || m_dbLocked || !m_client) return;
    m_paramUtilityOpen = true;
    m_client->showParamUtility(true);
}

namespace {
// The parameter transfer of the utility: the page is busy, the go-ahead flag set.
struct DumpTransfer {
    explicit DumpTransfer(AnalyserSequence& running) : sequence(running) {
        sequence.setParameterTransfer(true);
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    }
    ~DumpTransfer() {
        ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);
        sequence.setParameterTransfer(false);
    }
    DumpTransfer(const DumpTransfer&) = delete;
    DumpTransfer& operator=(const DumpTransfer&) = delete;
    AnalyserSequence& sequence;
};
}  // namespace

void MNDMainPage::OnParaDumpReceive() {
    const char* fn = "MNDMainPropPage::OnReceiveParameters";
    if (!m_link.isConnected() || !m_paramUtilityOpen || !m_sequence->isIdle() || m_dbLocked) return;
    {
        DumpTransfer transfer(*m_sequence);
        std::string dump;
        int code = 0;
        {
            std::unique_ptr<CTransferWindowInterface> window = m_client ? m_client->openTransferWindow(true, true) : nullptr;
            DumpCommand command(m_link, *m_importer);
            dump = command.receive(window ? window->display() : nullptr);
            if (dump.empty()) code = command.error();
        }
        if (dump.empty()) {
            if (code > 0) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
        } else if (const std::string file = m_client ? m_client->askDumpFile(true) : ""; !file.empty()) {
            std::string error;
            if (!writeParaDumpFile(file, dump, &error)) {
                // The dump is not lost silently: the user learns why the file is missing.
                ZYN_LOG(LoggerInterface::ERR, fn, error);
                platform::showMessage(instrumentErrorText(KvfErrorCannotOpen) + "\n" + error, platform::MessageIcon::Error);
            }
        }
    }
    m_paramUtilityOpen = false;
    if (m_client) m_client->showParamUtility(false);
}

void MNDMainPage::OnParaDumpSend() {
    const char* fn = "MNDMainPropPage::OnSendParameters";
    if (!m_link.isConnected() || !m_paramUtilityOpen || !m_sequence->isIdle() || m_dbLocked) return;
    {
        DumpTransfer transfer(*m_sequence);
        const std::string file = m_client ? m_client->askDumpFile(false) : "";
        std::string dump;
        if (std::string error; !file.empty() && !readParaDumpFile(file, dump, &error)) {
            ZYN_LOG(LoggerInterface::ERR, fn, error);
            platform::showMessage(instrumentErrorText(KvfErrorCannotOpen) + "\n" + error, platform::MessageIcon::Error);
            dump.clear();
        }
        if (!dump.empty()) {
            bool sent = false;
            int code = 0;
            {
                std::unique_ptr<CTransferWindowInterface> window =
                    m_client ? m_client->openTransferWindow(true, false) : nullptr;
                DumpCommand command(m_link, *m_importer);
                sent = command.send(dump, window ? window->display() : nullptr);
                if (!sent) code = command.error();
            }
            if (sent) {
                m_deviceChanged = true;  // the next start imports the new parameters
            } else if (code > 0) {
                platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
            }
        }
    }
    m_paramUtilityOpen = false;
    if (m_client) m_client->showParamUtility(false);
}

bool MNDMainPage::toggleOption(int command) {
    const char* key = nullptr;
    bool value = false;
    if (command == EditParameters) {
        (void)editParameters();
        return true;
    }
    switch (command) {
        case ParamUtility: OnParamUtility(); return true;
        case ParaDumpReceive: OnParaDumpReceive(); return true;
        case ParaDumpSend: OnParaDumpSend(); return true;
        default: break;
    }
    if (command == FmDumpLogging) {
        m_fmDumpSetting = m_fmDumpSetting > 0 ? 0 : 1;
        m_settings->setSingleParameter("fmdump", Variant(static_cast<std::int32_t>(m_fmDumpSetting)));
        saveSettings();
        if (m_client) m_client->updateFromModel();
        return true;
    }
    switch (command) {
        case Activity:
            m_activity = !m_activity;
            key = "activity";
            value = m_activity;
            break;
        case Continuous:
            m_sequence->setContinuous(!m_sequence->isContinuous());
            key = "continuous";
            value = m_sequence->isContinuous();
            break;
        case CommentOnStart:
            m_commentOnStart = !m_commentOnStart;
            key = "commentonmstart";
            value = m_commentOnStart;
            break;
        default: return false;
    }
    // The next start imports the parameters again, so that its set carries the new value.
    (void)storeExternalParameter(key, Variant(static_cast<std::int32_t>(value ? 1 : 0)));
    if (m_client) m_client->updateFromModel();
    return true;
}

std::string MNDMainPage::getOption(const std::string& name) const {
    if (name == "commentonmstart") return m_commentOnStart ? "1" : "0";
    if (name == "activity") return m_activity ? "1" : "0";
    return {};
}

bool MNDMainPage::setOption(const std::string& name, const std::string& value) {
    const bool wanted = !value.empty() && value[0] != '0';
    if (name == "commentonmstart") {
        if (wanted != m_commentOnStart) (void)toggleOption(CommentOnStart);
        return true;
    }
    if (name == "activity") {
        if (wanted != m_activity) (void)toggleOption(Activity);
        return true;
    }
    return false;
}

// --- the timer -----------------------------------------------------------------------------------

void MNDMainPage::setActive(bool active) {
    m_active = active;
    if (!active && m_sequence->isIdle() && m_link.client() == this) m_link.removeClient(this);
}

void MNDMainPage::runStep() {
    if (m_tickGuard.inside() || m_active) return;  // a shown page steps on its own timer
    if (CZynSearchDeviceClientInterface* holder = m_link.client(); holder && holder != this) {
        if (!m_sequence->isMeasuring() && m_link.isConnected()) return;  // another page uses the line
        m_link.removeClient(holder);
    }
    onTimer(true);
    if (!m_active && m_sequence->isIdle() && m_link.client() == this) m_link.removeClient(this);
}

void MNDMainPage::onTimer() { onTimer(m_active); }

void MNDMainPage::onTimer(bool step) {
    const ReentryGuard::Scope inTick(m_tickGuard);
    if (!inTick) return;  // a dialog of this tick dispatches messages
    if (m_keepActive) m_keepActive();
    if (step) {
        try {
            (void)m_link.addClient(this);
            if (m_link.poll(this)) m_sequence->step();
        } catch (const std::exception& e) {
            // A broken line, or a step that failed: the line's loss is handled, else the
            // measurement ends (its clean-up runs) and the sequence goes on from idle.
            if (!m_link.handleLoss()) {
                m_lastMessage = e.what();
                ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::OnTimer", std::string("Fehler im Messablauf: ") + e.what());
                endAfterFailure(e.what());
            }
        }
    }
    showPhase();
    // An analyser without activity measurement measures without it; the stored key stays.
    if (m_activity && isActivityUnavailable()) m_activity = false;
    try {
        attachImportModel();
        if (m_recorder.pendingCount() > 0 && !m_sequence->isMeasuring()) (void)storePending();
        if (m_link.isConnected() && m_start.autoStartPending && m_sequence->isIdle()) {
            m_start.autoStartPending = false;
            (void)startMeasurement();
        }
    } catch (const std::exception& e) {
        ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::OnTimer", e.what());
    }
    if (m_client) m_client->updateFromModel();
}

void MNDMainPage::endAfterFailure(const std::string& what) {
    // The measurement ends and the database is released; a record that could not be stored
    // stays waiting in the recorder.
    try {
        if (m_sequence->isMeasuring()) m_sequence->stop("Fehler im Messablauf: " + what);
    } catch (const std::exception& again) {
        ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::OnTimer", std::string("Fehler beim Beenden: ") + again.what());
    }
    if (m_sequence->isMeasuring()) m_sequence->setParameterTransfer(false);
    if (m_dbLocked) lockDatabase(false);
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(false);
    m_lastMessage = "The measurement ended after an error: " + what;
}

void MNDMainPage::postCommand(int command) {
    if (!m_context) {
        (void)onCommand(command);
        return;
    }
    QMetaObject::invokeMethod(m_context.get(), [this, command] { (void)onCommand(command); }, Qt::QueuedConnection);
}

bool MNDMainPage::onCommand(int command) {
    switch (command) {
        case StartMeasurementCmd: return startMeasurement();
        case StopMeasurementCmd: stopMeasurement(); return true;
        default: return toggleOption(command);
    }
}

// --- measurement ---------------------------------------------------------------------------------

void MNDMainPage::attachImportModel() {
    const std::string path = m_recorder.databasePath();
    if (path == m_databasePath) return;
    if (m_sequence->isMeasuring() || m_recorder.pendingCount() > 0) return;  // the running transfer keeps its file
    ZynModelSessionHandler* sessions = ZynModelSessionHandler::getInstance();
    if (!m_databasePath.empty()) sessions->unregisterSession(this);
    m_paramImportModel.reset();
    m_importModel.reset();
    m_databasePath = path;
    if (m_databasePath.empty()) return;
    sessions->registerSession(this);
    auto model = std::make_unique<CZynImportModel>();
    if (!model->connect(m_databasePath)) {
        ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::checkOnlineDocument", "Datenbank nicht erreichbar: " + m_databasePath);
        return;
    }
    m_importModel = std::move(model);
    m_paramImportModel = std::make_unique<CZynImportModelWithDlgParams>(m_importModel.get(), m_settings.get(), kExternalMap);
}

void MNDMainPage::lockDatabase(bool lock) {
    if (!m_importModel) return;
    if (lock) {
        m_dbLocked = true;
        if (!m_importModel->lockDB()) platform::showMessage(instrumentText(kStrDatabaseBusy), platform::MessageIcon::Warning);
        return;
    }
    (void)m_importModel->releaseDB();
    m_dbLocked = false;
}

bool MNDMainPage::analyserFree() {
    bool free = false;
    int reads = 0;
    (void)m_link.send(std::string(mndcmd::Hello));
    m_link.readLines(10000, [&](std::string& answer, std::uint32_t&) {
        if (answer.empty()) return true;
        free = answer == mndcmd::HelloAnswer;
        return !free && ++reads < 100;
    });
    return free;
}

bool MNDMainPage::startMeasurement() {
    const char* fn = "MNDMainPropPage::startMeasurementDummy";
    if (m_starting || !m_sequence->isIdle()) return false;
    if (!m_link.isConnected()) {
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Funktion darf nicht ausgeführt werden, wenn keine gültige Verbindung zu einem MND-Gerät besteht ");
        return false;
    }
    attachImportModel();
    if (!m_importModel) {
        m_lastMessage = "No database follows the analyser.";
        return false;
    }
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{m_starting = true};
    // The idle cycle's answers are read here; it starts again from its first phase.
    m_sequence->setParameterTransfer(false);
    if (!analyserFree()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Geräte beschäftigt");
        m_lastMessage = "The analyser is busy.";
        return false;
    }
    std::vector<CommentEntry>& comments = m_recorder.comments();
    if (m_commentOnStart && m_start.requestedType != 2) {
        comments.clear();
        if (!m_client || !m_client->runCommentDialog(m_importModel->getConnection(), m_link.unitType(), comments)) {
            comments.clear();
            return false;
        }
    }
    // The external parameters go with the parameter set of the import.
    (void)ensureExternalParameterDefaults(false);
    if (m_deviceChanged) {
        restoreF0Brightness();
        const int err = doMNDParamImport(m_importModel.get(), m_paramImportModel.get());
        if (err != 0) {
            platform::showMessage(instrumentErrorText(err), platform::MessageIcon::Warning);
            ZYN_LOG(LoggerInterface::WARN, fn, "Beim Importieren der Parameter vom Gerät ist ein fehler aufgetreten.");
            m_lastMessage = instrumentErrorText(err);
            return false;
        }
        m_deviceChanged = false;
        m_hasParameterSet = true;
    }
    m_sequence->setNequira(m_link.unitType() == "nqu");
    m_sequence->start(measurementSettings());
    m_lastMessage.clear();
    lockDatabase(true);
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(true);
    return true;
}

int MNDMainPage::doMNDParamImport(CZynImportModel* model, ZynImportModelInterface* withExternal) {
    const char* fn = "MNDMainPropPage::doMNDParamImport";
    const int failed = errorCode(ImportError::ModelWrite);
    if (!model) {
        ZYN_LOG(LoggerInterface::WARN, fn, "ungütiges Model übergeben.");
        return failed;
    }
    if (!m_link.isConnected()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Es besteht zur Zeit keine gültige Verbindung zu Gerät.");
        return failed;
    }
    if (m_dbLocked || !m_sequence->isIdle()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Gerät ist bereits beschäftigt und kann keinen weiteren Anfragen entgegenehmen");
        return failed;
    }
    m_sequence->setParameterTransfer(true);
    m_importing = true;
    if (m_client) m_client->updateFromModel();
    struct Done {
        MNDMainPage& page;
        ~Done() {
            page.m_importing = false;
            page.m_sequence->setParameterTransfer(false);
        }
    } done{*this};
    // The transfer goes on only while the application's go-ahead flag is set.
    ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    struct Flag {
        ~Flag() { ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead); }
    } flag;
    ParameterCommand command(m_link, *m_importer, paramConfigText(m_link.unitType()));
    const std::string path = m_databasePath;
    std::unique_ptr<CTransferWindowInterface> window = m_client ? m_client->openTransferWindow(false, true) : nullptr;
    return command.importInto(withExternal ? *withExternal : *model, m_recorder, window ? window->display() : nullptr,
                              [this, &path](DataEvent& event) {
        event.setFlags(2);
        if (event.getDBPath().empty()) event.setDBPath(path);
        if (!m_fit.initFit(event)) ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::initFit", "Datenbank nicht erreichbar: " + path);
    });
}

void MNDMainPage::restoreF0Brightness() {
    const AnalyserIdentity id = m_identity ? m_identity() : AnalyserIdentity();
    if (id.f0Brightness != 100.0 || !m_settings->isFileLoaded()) return;
    const std::string key = "LastKnownF0Brightness_" + m_link.unitName();
    if (!m_settings->hasSingleParameter(key)) return;
    const Variant value = m_settings->getSingleParameter(key);
    const double x = value.getAsDouble(-1.0);
    if (x < 0 || x >= 100) return;
    (void)m_link.send("134 477 " + Variant(x).getAsString(""));
    m_settings->delSingleParameter(key);
    saveSettings();
}

std::string MNDMainPage::calcFm(AnalyserFit::Measurement& m) {
    m.fmIntegrationMs = m_fmIntegration;
    std::string dumpError;
    std::string part = m_fit.calcFM(m, m_recorder.comments(), m_fmDumpSetting, &dumpError);
    if (!dumpError.empty()) m_lastMessage = "The Fm dump could not be written: " + dumpError;
    return part;
}

void MNDMainPage::stopMeasurement(const std::string& why) {
    if (m_sequence->isMeasuring()) {
        m_sequence->stop(why);
    } else if (m_dbLocked) {
        onStopped(why);
    }
}

void MNDMainPage::onStopped(const std::string& why) {
    lockDatabase(false);
    if (!m_active && m_link.client() == this) m_link.removeClient(this);
    if (!why.empty()) m_lastMessage = why;
    (void)storePending();
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(false);
}

void MNDMainPage::onLineLost() {
    if (!m_sequence->isMeasuring()) return;
    m_sequence->stop("connection lost: " + m_link.portName());
}

void MNDMainPage::onRecord(const std::string& record) {
    m_recorder.add(record);
    // Inside the sequence step: an unexpected failure ends the measurement at the timer.
    (void)storeNow();
}

std::size_t MNDMainPage::storePending() {
    try {
        return storeNow();
    } catch (const std::exception& e) {
        // The records stay waiting; the next call tries again.
        const std::string text = std::string("A measurement could not be stored: ") + e.what();
        if (text != m_lastMessage) ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::calcResults", text);
        m_lastMessage = text;
        return m_recorder.pendingCount();
    }
}

std::size_t MNDMainPage::storeNow() {
    if (m_recorder.pendingCount() == 0) return 0;
    const std::size_t before = m_recorder.pendingCount();
    m_storedInRun = 0;
    if (m_importModel) {
        struct GoAhead {
            GoAhead() { ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead); }
            ~GoAhead() { ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead); }
        } goAhead;
        const int code = m_recorder.store(m_importModel.get());
        if (code > 0) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
        if (m_dbLocked) (void)m_importModel->lockDB();
    }
    const std::size_t left = m_recorder.pendingCount();
    if (left < before) m_stored += m_storedInRun;
    if (left > 0) {
        m_lastMessage = std::to_string(left) + " measurement(s) waiting to be stored";
    } else if (m_lastMessage.find("waiting to be stored") != std::string::npos ||
               m_lastMessage.find("could not be stored") != std::string::npos) {
        m_lastMessage.clear();
    }
    return left;
}

ResultRecorder::LineOutcome MNDMainPage::importRecord(ZynImportModelInterface& model, const std::string& record,
                                                      const NamedValueList& comments) {
    const AnalyserIdentity id = m_identity ? m_identity() : AnalyserIdentity();
    KvfFileImage& image = m_importer->image();
    image.records.clear();
    image.capabilities = static_cast<std::int32_t>(id.flags);
    image.capabilities2 = static_cast<std::int32_t>(id.variant);
    image.serial = static_cast<std::int32_t>(id.serial);
    image.deviceKind = KvfKindLabAnalyser;
    image.dataflags |= 0x1;
    bool ok = false;
    try {
        // With the parameter set of the last import; none before one.
        ok = m_importer->importResultLine(&model, record, comments, !m_hasParameterSet);
    } catch (const YXOLiteException&) {
        ok = false;
    }
    if (ok) {
        ++m_storedInRun;
        return ResultRecorder::LineOutcome::Stored;
    }
    ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::calcResults", "Cannot import results: " + record);
    const bool writeFailed = m_importer->getError() == KvfErrorModelWrite;
    if (!writeFailed) m_lastMessage = "A measurement was rejected: its answer could not be read (see the log).";
    image.records.clear();
    return writeFailed ? ResultRecorder::LineOutcome::WriteFailed : ResultRecorder::LineOutcome::Rejected;
}

// --- display ---------------------------------------------------------------------------------------

std::string MNDMainPage::statusText() const {
    std::string text = m_link.stateText();
    if (!m_link.isConnected()) {
        if (const std::string watched = m_link.watchedPort(); !watched.empty()) text += " (connection lost: " + watched + ")";
        return m_recorder.withNotice(text);
    }
    const int phase = m_sequence->phase();
    if (phase == AnalyserSequence::Begin || phase == 40) {
        text = instrumentText(kStrMeasuring);
    } else if (isBusy() || m_importing) {
        text = instrumentText(kStrTransfer);
    }
    if (m_sequence->isMeasuring() && phase != AnalyserSequence::WaitNext && m_sequence->silentMs() >= 1000)
        text += " - waiting for the analyser: " + std::to_string(m_sequence->silentMs() / 1000) + " s";
    return m_recorder.withNotice(text);
}

void MNDMainPage::showPhase() {
    // A phase without a text of its own leaves the last one shown.
    const int phase = m_importing ? 0 : m_sequence->phase();
    if (!AnalyserSequence::phaseText(phase).empty()) m_shownPhase = phase;
}

std::string MNDMainPage::phaseText() const {
    const int phase = m_importing ? 0 : m_shownPhase;
    std::string text = AnalyserSequence::phaseText(phase);
    if (phase == AnalyserSequence::WaitNext) text = instrumentFill(text, std::to_string(m_sequence->msUntilNext() / 1000));
    return text;
}

int MNDMainPage::phaseProgress() const {
    int progress = 0;
    (void)AnalyserSequence::phaseText(m_importing ? 0 : m_shownPhase, &progress);
    return progress;
}
