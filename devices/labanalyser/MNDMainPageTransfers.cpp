// The measurement page's parameter transfers: the parameter editor, the parameter manager's
// "Online" page, the parameter utility's dumps and the import of the parameter memory into the
// document before a measurement.
#include "devices/labanalyser/MNDMainPage.h"

#include <optional>

#include "DBCommon/Logger.h"
#include "devices/frame/DeviceLink.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/ParameterTransfers.h"
#include "devices/kit/TransferWindow.h"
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

// Reads the analyser's parameters, lets the user edit them and writes them back, all under one
// parameter transfer. The result is 0 after success, but also when the page is busy, the editor is
// left or nothing was modified; other values are the command's error code, already shown to the
// user.
int MNDMainPage::editParameters() {
    const char* fn = "MNDMainPropPage::OnBtMndParameter";
    if (!m_link.isConnected() || !m_sequence->isIdle() || m_dbLocked || !m_client) return 0;
    if (!analyserFree()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Geräte beschäftigt");
        return 0;
    }
    KVFParameterModel params(m_link.unitType());
    // The set starts with the external parameters from "mnd.xml", and read() works on that same
    // set. After a successful write the whole set goes back to the settings.
    params.setParamSet(externalParameters());
    int code = 0;
    {
        m_sequence->setParameterTransfer(true);
        // Ends the transfer on every way out, including the return from the middle of the block.
        // It is declared before the go-ahead flag, the command and the window, so it is destroyed
        // after them and the page becomes free last.
        struct Done {
            AnalyserSequence& sequence;
            ~Done() { sequence.setParameterTransfer(false); }
        } done{*m_sequence};
        ImportTransferFlag goAhead;
        ParameterCommand command(m_link, *m_importer, paramConfigText(m_link.unitType()));
        std::unique_ptr<CTransferWindowInterface> window = m_client->openTransferWindow(false, true);
        if (!command.read(params, window ? window->display() : nullptr)) {
            code = command.error();
        } else {
            // Kept as text from before the editing, so that the comparison after the write shows
            // whether the user changed it.
            const std::string brightness = params.getParam("f0brightness", true).getAsString("");
            // The window is only hidden, because the write after the editor uses it again.
            if (window) window->setVisible(false);
            // Leaving the editor or changing nothing ends here without a write to the analyser or
            // to the settings.
            if (!m_client->runParameterEditor(params, ZynAppControler::getInstance()->getAccessLevel()) || !params.isModified())
                return 0;
            if (window) {
                window->setVisible(true);
                // Cancelling is switched off before the write begins, so that the window offers no
                // way to stop it halfway.
                window->enableCancel(false);
            }
            if (!command.write(params, window ? window->display() : nullptr)) {
                code = command.error();
            } else {
                // The external parameters live in "mnd.xml"; a changed F0 brightness is the user's.
                m_settings->setVarKeyDataMapParam(kExternalMap, params.getParamSet());
                if (params.getParam("f0brightness", true).getAsString("") != brightness)
                    m_settings->delSingleParameter("LastKnownF0Brightness_" + m_link.unitName());
                // One save covers both the new map and a removed brightness key.
                saveSettings();
                m_deviceChanged = true;
            }
        }
    }
    // The message comes after the block, when the window is closed and the transfer has ended, so
    // the page is not held busy while the box is open.
    if (code != 0) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
    return code;
}

// The page owns the returned model; the caller hands it back through releaseOnlineParameters() and
// must not delete it. Only one can be open at a time, and null means refused or failed. After
// success the parameter transfer stays set until the release, which is why no guard ends it here.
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
            // The model is built on a plain pointer to the parameter set, so the set has to
            // outlive it. Moving the unique_ptr below does not move the set itself, and the
            // pointer stays valid.
            auto model = std::make_unique<CParameterManagerModel>(params.get());
            model->setAccessLevel(ZynAppControler::getInstance()->getAccessLevel());
            if (model->setUnit(params->getUnitName()) && model->selectParameterSet(params->getUnitName(), -1.0)) {
                // Kept for the release, which compares it with the value at that time.
                m_f0BrightnessAtStart = model->getParameterValue("f0brightness");
                m_onlineParams = std::move(params);
                m_onlineModel = std::move(model);
            }
        }
    }
    // Any failed step leaves m_onlineModel empty; the transfer must then end here, since no
    // release will follow.
    if (!m_onlineModel) m_sequence->setParameterTransfer(false);
    return m_onlineModel.get();
}

// Accepts only the model handed out by openOnlineParameters(); null or another pointer gives
// false, and the open model stays as it is. A failed write is shown to the user but still closes
// the model and returns true.
bool MNDMainPage::releaseOnlineParameters(CParameterManagerModel* model) {
    if (!model || model != m_onlineModel.get()) {
        m_f0BrightnessAtStart.clear();
        return false;
    }
    // Read now, because the model is gone by the end of the call.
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
            // The map is replaced as a whole, so the forced call after it puts back defaults the
            // new set lacks. Being forced, it also saves when nothing is missing.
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
    // The model goes first, because it was built on a pointer to the parameter set.
    m_onlineModel.reset();
    m_onlineParams.reset();
    m_f0BrightnessAtStart.clear();
    m_sequence->setParameterTransfer(false);
    if (code != 0) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
    return true;
}

// Sets the mark that OnParaDumpReceive() and OnParaDumpSend() require; each of them clears it and
// closes the utility once its transfer is over.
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
        goAhead.emplace();
    }
    ~DumpTransfer() {
        // Needed explicitly: members are destroyed only after the destructor's body, so without it
        // the sequence would be released while the go-ahead flag still existed.
        goAhead.reset();
        sequence.setParameterTransfer(false);
    }
    // A copy would end the transfer in its own destructor while the first object still relied on
    // it.
    DumpTransfer(const DumpTransfer&) = delete;
    DumpTransfer& operator=(const DumpTransfer&) = delete;
    AnalyserSequence& sequence;
    std::optional<ImportTransferFlag> goAhead;
};
}  // namespace

// Once the checks are passed, the utility is closed whatever the outcome, so another dump needs
// OnParamUtility() again. If a check fails, nothing changes and no message appears.
void MNDMainPage::OnParaDumpReceive() {
    const char* fn = "MNDMainPropPage::OnReceiveParameters";
    if (!m_link.isConnected() || !m_paramUtilityOpen || !m_sequence->isIdle() || m_dbLocked) return;
    {
        DumpTransfer transfer(*m_sequence);
        std::string dump;
        int code = 0;
        {
            // The inner block closes the transfer window before the user is asked for a file name.
            std::unique_ptr<CTransferWindowInterface> window = m_client ? m_client->openTransferWindow(true, true) : nullptr;
            DumpCommand command(m_link, *m_importer);
            dump = command.receive(window ? window->display() : nullptr);
            if (dump.empty()) code = command.error();
        }
        if (dump.empty()) {
            // An empty dump with a code of 0 or less ends without a message.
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

// The file is chosen and read before anything is sent. Without a file name, or with a file that
// cannot be read, the dump is empty and the analyser is not addressed, but the utility closes all
// the same.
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
            // Drops whatever a failed read may have left in the text, so that no partial dump is
            // sent.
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

// A refused import returns the ModelWrite error before any state is changed; otherwise the result
// is that of importInto(). The first model is required even when withExternal is given, though the
// data then go into withExternal.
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
    // Set before the client is updated, so that the window already finds the page importing;
    // EditParameters is disabled by the same mark.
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
    ImportTransferFlag goAhead;
    ParameterCommand command(m_link, *m_importer, paramConfigText(m_link.unitType()));
    // A copy, so that the events of this import get one and the same path even if m_databasePath
    // changes meanwhile.
    const std::string path = m_databasePath;
    std::unique_ptr<CTransferWindowInterface> window = m_client ? m_client->openTransferWindow(false, true) : nullptr;
    return command.importInto(withExternal ? *withExternal : *model, m_recorder, window ? window->display() : nullptr,
                              [this, &path](DataEvent& event) {
        event.setFlags(2);
        // A path the event already carries is kept; the page's path only fills an empty one. This
        // has to come before initFit(), which receives the event. If initFit() fails, that is
        // logged and the import is not stopped here.
        if (event.getDBPath().empty()) event.setDBPath(path);
        if (!m_fit.initFit(event)) ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::initFit", "Datenbank nicht erreichbar: " + path);
    });
}
