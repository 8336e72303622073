// The measurement page's parameter transfers: the parameter editor, the parameter manager's
// "Online" page, the parameter utility's dumps and the import of the parameter memory into the
// document before a measurement.

#include <optional>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "devices/frame/DeviceLink.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/ParameterTransfers.h"
#include "devices/kit/TransferWindow.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "devices/labanalyser/MNDPageParts.h"
#include "services/ImportTransferFlag.h"
#include "import/KVFParameterModel.h"
#include "model/DataEvent.h"
#include "model/ImportError.h"
#include "model/ZynImportModel.h"
#include "parameters/ParaDumpFile.h"
#include "parameters/ParamConfigs.h"
#include "parameters/ParameterManagerModel.h"
#include "platform/MessageBox.h"
#include "services/AppControler.h"
#include "services/ZynDeviceSetting.h"

// Exchanges parameters with the analyser in both directions, always with the sequence marked as in
// a parameter transfer and the go-ahead flag set while a command runs. The editor, the dumps and
// the import before a measurement finish within one call, where scope objects end the transfer on
// every way out. The online page spans two calls: opening lends a model and leaves the page busy
// until the same model is released. Changed values go to the analyser first and into the settings
// only after that write succeeded. The user-started commands show their errors themselves, while
// the import returns its code to the caller.
MNDPageTransfers::MNDPageTransfers(MNDPageCommon& common, MNDPageOptions& options, MNDMeasurementRecords& records)
    : m_common(common), m_options(options), m_records(records) {}

// The members go in reverse order of declaration, so the lent manager model is destroyed before
// the parameters it points to.
MNDPageTransfers::~MNDPageTransfers() = default;

// True means that the command belongs here, not that it succeeded: a refused or failed transfer
// also gives true.
bool MNDPageTransfers::run(int command) {
    switch (command) {
        case EditParameters: (void)editParameters(); return true;
        case ParamUtility: openParamUtility(); return true;
        case ParaDumpReceive: receiveDump(); return true;
        case ParaDumpSend: sendDump(); return true;
        default: return false;
    }
}

bool MNDPageTransfers::canStart() const {
    return m_common.link.isConnected() && m_common.sequence->isIdle() && !m_records.isLocked();
}

bool MNDPageTransfers::analyserFree() {
    bool free = false;
    int reads = 0;
    DeviceLink& link = m_common.link;
    (void)link.send(std::string(mndcmd::Hello));
    link.readLines(10000, [&](std::string& answer, std::uint32_t&) {
        if (answer.empty()) return true;
        free = answer == mndcmd::HelloAnswer;
        // Stops at the expected answer or at the 100th other one. Empty answers return earlier and
        // are not counted, so 99 foreign lines followed by the right one still give true.
        return !free && ++reads < 100;
    });
    return free;
}

// Reads, edits and writes back in one go. A refused start, a busy analyser, a cancelled editor and
// an unchanged set all return 0, so 0 does not prove that anything was written.
int MNDPageTransfers::editParameters() {
    const char* fn = "MNDMainPropPage::OnBtMndParameter";
    if (!canStart() || !m_common.client) return 0;
    if (!analyserFree()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Geräte beschäftigt");
        return 0;
    }
    KVFParameterModel params(m_common.link.unitType());
    // The external parameters are put in before the read, so that the editor can show them
    // together with the analyser's own.
    params.setParamSet(m_options.externalParameters());
    int code = 0;
    {
        m_common.sequence->setParameterTransfer(true);
        struct Done {
            AnalyserSequence& sequence;
            // Also runs on the early return after the editor. The flag, the command and the window
            // are declared later and are therefore gone before the sequence is released.
            ~Done() { sequence.setParameterTransfer(false); }
        } done{*m_common.sequence};
        ImportTransferFlag goAhead;
        ParameterCommand command(m_common.link, *m_common.importer, paramConfigText(m_common.link.unitType()));
        std::unique_ptr<CTransferWindowInterface> window = m_common.client->openTransferWindow(false, true);
        if (!command.read(params, window ? window->display() : nullptr)) {
            code = command.error();
        } else {
            // Remembered before the editor opens, as the value to compare with after writing.
            const std::string brightness = params.getParam("f0brightness", true).getAsString("");
            // Hidden while the editor is open and shown again for the write, during which it
            // cannot be cancelled.
            if (window) window->setVisible(false);
            if (!m_common.client->runParameterEditor(params, ZynAppControler::getInstance()->getAccessLevel()) || !params.isModified())
                return 0;
            if (window) {
                window->setVisible(true);
                window->enableCancel(false);
            }
            if (!command.write(params, window ? window->display() : nullptr)) {
                code = command.error();
            } else {
                // The external parameters live in "mnd.xml"; a changed F0 brightness is the user's.
                m_options.settings().setVarKeyDataMapParam(MNDPageOptions::kExternalMap, params.getParamSet());
                if (params.getParam("f0brightness", true).getAsString("") != brightness) m_options.forgetF0Brightness();
                m_options.save();
                m_common.deviceChanged = true;
            }
        }
    }
    // Shown after the block, when the transfer has ended and the progress window is closed.
    if (code != 0) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
    return code;
}

// First half of the online editing. Null means refused or failed, and the sequence is then free
// again; otherwise the caller must give the model back through `releaseOnlineParameters()`, which
// alone ends the transfer.
CParameterManagerModel* MNDPageTransfers::openOnlineParameters() {
    if (m_onlineModel || m_onlineParams) return nullptr;
    if (!canStart()) return nullptr;
    if (!analyserFree()) {
        ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::getOnlineParameterManagerModel", "Gerät beschäftigt");
        return nullptr;
    }
    // Set without a scope object because the busy state has to outlast this call. Each failure
    // below leaves `m_onlineModel` null, which the check at the end uses to release the sequence.
    m_common.sequence->setParameterTransfer(true);
    auto params = std::make_unique<KVFParameterModel>(m_common.link.unitType());
    params->setParamSet(m_options.externalParameters());
    {
        ImportTransferFlag goAhead;
        ParameterCommand command(m_common.link, *m_common.importer, paramConfigText(m_common.link.unitType()));
        std::unique_ptr<CTransferWindowInterface> window = m_common.client ? m_common.client->openTransferWindow(false, true) : nullptr;
        // The unit name selects unit and parameter set in the manager model, so a set read without
        // one counts as a failure.
        if (command.read(*params, window ? window->display() : nullptr) && !params->getUnitName().empty()) {
            // The manager model works on a plain pointer to `params`. Both are moved into members
            // together, and moving the `unique_ptr` leaves the object at its address.
            auto model = std::make_unique<CParameterManagerModel>(params.get());
            model->setAccessLevel(ZynAppControler::getInstance()->getAccessLevel());
            if (model->setUnit(params->getUnitName()) && model->selectParameterSet(params->getUnitName(), -1.0)) {
                m_f0BrightnessAtStart = model->getParameterValue("f0brightness");
                m_onlineParams = std::move(params);
                m_onlineModel = std::move(model);
            }
        }
    }
    if (!m_onlineModel) m_common.sequence->setParameterTransfer(false);
    return m_onlineModel.get();
}

bool MNDPageTransfers::releaseOnlineParameters(CParameterManagerModel* model) {
    // A model this page did not lend, or null, changes neither the lent model nor the transfer.
    if (!model || model != m_onlineModel.get()) {
        m_f0BrightnessAtStart.clear();
        return false;
    }
    const std::string brightness = m_onlineModel->getParameterValue("f0brightness");
    int code = 0;
    // An unchanged set costs no transfer. After a failed write the settings keep their external
    // parameters, but the lent model is given up all the same and the error is shown at the end.
    if (m_onlineParams->isModified()) {
        ImportTransferFlag goAhead;
        ParameterCommand command(m_common.link, *m_common.importer, paramConfigText(m_common.link.unitType()));
        std::unique_ptr<CTransferWindowInterface> window = m_common.client ? m_common.client->openTransferWindow(false, true) : nullptr;
        if (window) window->enableCancel(false);
        if (!command.write(*m_onlineParams, window ? window->display() : nullptr)) {
            code = command.error();
        } else {
            // The map is completed and stored before the options are taken from the edited set,
            // and then the window is refreshed.
            m_options.settings().setVarKeyDataMapParam(MNDPageOptions::kExternalMap, m_onlineParams->getParamSet());
            (void)m_options.ensureExternalParameterDefaults(true);
            m_options.takeOptions(m_onlineParams->getParamSet());
            m_common.updateClient();
        }
    }
    // A brightness edited here is not overwritten by the one kept for the next start.
    if (brightness != m_f0BrightnessAtStart) {
        m_options.forgetF0Brightness();
        m_options.save();
    }
    // The manager model goes before the parameters it refers to; only then is the sequence free
    // for other work.
    m_onlineModel.reset();
    m_onlineParams.reset();
    m_f0BrightnessAtStart.clear();
    m_common.sequence->setParameterTransfer(false);
    if (code != 0) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
    return true;
}

// Only opens the utility. Each dump that gets past its checks closes it again, so another dump
// needs a new opening.
void MNDPageTransfers::openParamUtility() {
    if (!canStart() || !m_common.client) return;
    m_paramUtilityOpen = true;
    m_common.client->showParamUtility(true);
}

namespace {
// The parameter transfer of the utility: the page is busy, the go-ahead flag set.
struct DumpTransfer {
    explicit DumpTransfer(AnalyserSequence& running) : sequence(running) {
        sequence.setParameterTransfer(true);
        goAhead.emplace();
    }
    ~DumpTransfer() {
        // Reset by hand because a member would otherwise outlive the destructor's body: the flag
        // has to fall before the sequence is reported free.
        goAhead.reset();
        sequence.setParameterTransfer(false);
    }
    DumpTransfer(const DumpTransfer&) = delete;
    DumpTransfer& operator=(const DumpTransfer&) = delete;
    AnalyserSequence& sequence;
    std::optional<ImportTransferFlag> goAhead;
};
}  // namespace

// Receives first and asks for the file afterwards, so a cancelled file question discards the
// received dump. When the start is refused, the utility stays open.
void MNDPageTransfers::receiveDump() {
    const char* fn = "MNDMainPropPage::OnReceiveParameters";
    if (!m_paramUtilityOpen || !canStart()) return;
    {
        DumpTransfer transfer(*m_common.sequence);
        std::string dump;
        int code = 0;
        {
            // Lives in its own block so that the progress window is closed before a message or the
            // file question appears.
            std::unique_ptr<CTransferWindowInterface> window = m_common.client ? m_common.client->openTransferWindow(true, true) : nullptr;
            DumpCommand command(m_common.link, *m_common.importer);
            dump = command.receive(window ? window->display() : nullptr);
            if (dump.empty()) code = command.error();
        }
        if (dump.empty()) {
            // An empty dump with a code of 0 or below ends without a message.
            if (code > 0) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
        } else if (const std::string file = m_common.client ? m_common.client->askDumpFile(true) : ""; !file.empty()) {
            std::string error;
            if (!writeParaDumpFile(file, dump, &error)) {
                // The dump is not lost silently: the user learns why the file is missing.
                ZYN_LOG(LoggerInterface::ERR, fn, error);
                platform::showMessage(instrumentErrorText(KvfErrorCannotOpen) + "\n" + error, platform::MessageIcon::Error);
            }
        }
    }
    m_paramUtilityOpen = false;
    if (m_common.client) m_common.client->showParamUtility(false);
}

void MNDPageTransfers::sendDump() {
    const char* fn = "MNDMainPropPage::OnSendParameters";
    if (!m_paramUtilityOpen || !canStart()) return;
    {
        DumpTransfer transfer(*m_common.sequence);
        // Asked while the page is already busy, so no measurement can start between choosing the
        // file and sending it. An empty name skips the reading, leaves `dump` empty and sends
        // nothing.
        const std::string file = m_common.client ? m_common.client->askDumpFile(false) : "";
        std::string dump;
        if (std::string error; !file.empty() && !readParaDumpFile(file, dump, &error)) {
            ZYN_LOG(LoggerInterface::ERR, fn, error);
            platform::showMessage(instrumentErrorText(KvfErrorCannotOpen) + "\n" + error, platform::MessageIcon::Error);
            // Drops whatever was read before the error, since any text left here would be sent to
            // the analyser.
            dump.clear();
        }
        if (!dump.empty()) {
            bool sent = false;
            int code = 0;
            {
                // Opened without a cancel button, unlike the receiving side: this direction writes
                // into the analyser's memory.
                std::unique_ptr<CTransferWindowInterface> window =
                    m_common.client ? m_common.client->openTransferWindow(true, false) : nullptr;
                DumpCommand command(m_common.link, *m_common.importer);
                sent = command.send(dump, window ? window->display() : nullptr);
                if (!sent) code = command.error();
            }
            if (sent) {
                m_common.deviceChanged = true;  // the next start imports the new parameters
            } else if (code > 0) {
                platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
            }
        }
    }
    m_paramUtilityOpen = false;
    if (m_common.client) m_common.client->showParamUtility(false);
}

// The refusals are only logged and return the model-write code, so it is up to the caller to tell
// the user.
int MNDPageTransfers::importParameters(CZynImportModel* model, ZynImportModelInterface* withExternal) {
    const char* fn = "MNDMainPropPage::doMNDParamImport";
    const int failed = errorCode(ImportError::ModelWrite);
    if (!model) {
        ZYN_LOG(LoggerInterface::WARN, fn, "ungütiges Model übergeben.");
        return failed;
    }
    if (!m_common.link.isConnected()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Es besteht zur Zeit keine gültige Verbindung zu Gerät.");
        return failed;
    }
    if (m_records.isLocked() || !m_common.sequence->isIdle()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Gerät ist bereits beschäftigt und kann keinen weiteren Anfragen entgegenehmen");
        return failed;
    }
    m_common.sequence->setParameterTransfer(true);
    m_importing = true;
    m_common.updateClient();
    struct Done {
        MNDPageTransfers& transfers;
        // Covers both marks on every way out, an exception included; otherwise the page would stay
        // busy.
        ~Done() {
            transfers.m_importing = false;
            transfers.m_common.sequence->setParameterTransfer(false);
        }
    } done{*this};
    // The transfer goes on only while the application's go-ahead flag is set.
    ImportTransferFlag goAhead;
    ParameterCommand command(m_common.link, *m_common.importer, paramConfigText(m_common.link.unitType()));
    const std::string path = m_records.databasePath();
    std::unique_ptr<CTransferWindowInterface> window = m_common.client ? m_common.client->openTransferWindow(false, true) : nullptr;
    // A file another program holds is not waited for on the window's thread: the start says so.
    SQLiteDBConnection::BusyBudget wait(model->getConnection(), ResultRecorder::kBusyWaitMs);
    // The set goes through `withExternal` when given, while the busy budget above watches the
    // connection of `model`. The callback loads the fit from the imported event, and a fit that
    // cannot be loaded is logged without changing the returned code.
    const int code = command.importInto(withExternal ? *withExternal : *model, m_common.recorder,
                                        window ? window->display() : nullptr, [this, &path](DataEvent& event) {
        event.setFlags(2);
        // The event needs a database path for the fit; one that carries its own keeps it.
        if (event.getDBPath().empty()) event.setDBPath(path);
        if (!m_common.fit.initFit(event)) ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::initFit", "Datenbank nicht erreichbar: " + path);
    });
    // Busy is reported only for an import that failed: if the file was held for a moment but the
    // import still got through, `code` is 0 and stays 0.
    return code != 0 && wait.foundBusy() ? errorCode(ImportError::DatabaseBusy) : code;
}
