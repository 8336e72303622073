// The probe page's transfers: parameters, parameter dumps and stored data, each through its
// command object, inside a transfer scope of the page.

#include <optional>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/probe/ProbeTransfers.h"
#include "devices/kit/InstrumentClock.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/ParameterTransfers.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "import/KVFParameterModel.h"
#include "model/DataEvent.h"
#include "model/ImportError.h"
#include "model/ZynImportModel.h"
#include "model/ZynModel.h"
#include "parameters/ParaDumpFile.h"
#include "parameters/ParameterManagerModel.h"
#include "platform/MessageBox.h"
#include "services/AppControler.h"
#include "services/ImportTransferFlag.h"

namespace {
constexpr std::uint32_t kStrImportedAll = 90004;
constexpr std::uint32_t kStrParamsUpdated = 40071;
}  // namespace

// A transfer of the page: the database reserved, the timer's cycle held (state 21) and the
// go-ahead of the transfer set until its progress window cancels it.
ProbeTransfers::ProbeTransfers(CKavrelscopeControlMain& page) : m_page(page) {}

ProbeTransfers::~ProbeTransfers() = default;

class ProbeTransfers::Scope {
public:
    explicit Scope(CKavrelscopeControlMain& page) : m_page(page) {
        m_page.m_models.lock(true);
        m_page.setTransferState(true);
        m_goAhead.emplace();
    }
    ~Scope() {
        m_goAhead.reset();
        m_page.setTransferState(false);
        m_page.m_models.lock(false);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    CKavrelscopeControlMain& m_page;
    std::optional<ImportTransferFlag> m_goAhead;
};

// --- air pressure ----------------------------------------------------------------------------------

void ProbeTransfers::airpressure() {
    Scope transfer(m_page);
    double value = 1000.0;
    const bool given = m_page.m_client && m_page.m_client->runAirpressureDialog(m_page, value);
    m_page.m_run.setAirpressure(given ? std::optional<double>(value) : std::nullopt);
}

// --- parameters ----------------------------------------------------------------------------------

int ProbeTransfers::importDeviceParameters() {
    Scope transfer(m_page);
    if (!m_page.isConnected()) m_page.connectDevice();
    if (!m_page.m_models.current() || !m_page.isConnected()) return errorCode(ImportError::DatabaseBusy);
    auto window = m_page.openTransferWindow();
    ParameterCommand command(m_page.m_link, *m_page.m_importer, m_page.layoutText());
    return command.importInto(*m_page.m_models.current(), m_page.m_recorder, window ? window->display() : nullptr,
                              [this](DataEvent& event) { (void)m_page.updateFromDeviceParams(event); });
}

void ProbeTransfers::readParams() {
    if (m_page.isBusy()) return;
    const int code = importDeviceParameters();
    if (code <= 0) {
        platform::showMessage(instrumentText(kStrParamsUpdated), platform::MessageIcon::Information);
    } else if (code != ImportError::DatabaseBusy) {
        platform::showMessage(instrumentTextWith(40003, {instrumentErrorText(code)}), platform::MessageIcon::Error);
    }
    m_page.m_cycle->setState(CKavrelscopeControlMain::Start);
}

void ProbeTransfers::editParams() {
    if (m_page.isBusy() || !m_page.isConnected() || !m_page.m_client) return;
    if (!m_page.ping()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnEditParams", "Gerät beschäftigt");
        return;
    }
    Scope transfer(m_page);
    KVFParameterModel params(m_page.m_link.unitType());
    ParameterCommand command(m_page.m_link, *m_page.m_importer, m_page.layoutText());
    if (!command.read(params)) {
        platform::showMessage(instrumentErrorText(command.error()), platform::MessageIcon::Error);
    } else if (params.getUnitName().empty()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnEditParams",
                "Funktion kann wegen fehlerhafter Initialisierung nicht ausgeführt werden.");
    } else if (m_page.m_client->runParameterEditor(params, ZynAppControler::getInstance()->getAccessLevel()) &&
               params.isModified()) {
        auto window = m_page.openTransferWindow();
        if (window) window->enableCancel(false);
        if (!command.write(params, window ? window->display() : nullptr)) {
            platform::showMessage(instrumentErrorText(command.error()), platform::MessageIcon::Error);
        }
    }
}

CParameterManagerModel* ProbeTransfers::openOnlineParameters() {
    if (m_onlineModel) return m_onlineModel.get();
    if (m_page.isBusy() || !m_page.isConnected() || !m_page.ping()) return nullptr;
    Scope transfer(m_page);
    auto params = std::make_unique<KVFParameterModel>(m_page.m_link.unitType());
    ParameterCommand command(m_page.m_link, *m_page.m_importer, m_page.layoutText());
    if (!command.read(*params)) {
        platform::showMessage(instrumentErrorText(command.error()), platform::MessageIcon::Error);
        return nullptr;
    }
    if (params->getUnitName().empty()) return nullptr;
    auto model = std::make_unique<CParameterManagerModel>(params.get());
    model->setAccessLevel(ZynAppControler::getInstance()->getAccessLevel());
    if (!model->setUnit(params->getUnitName()) || !model->selectParameterSet(params->getUnitName(), -1.0)) return nullptr;
    m_onlineParameters = std::move(params);
    m_onlineModel = std::move(model);
    return m_onlineModel.get();
}

bool ProbeTransfers::releaseOnlineParameters(CParameterManagerModel* model) {
    if (!model || model != m_onlineModel.get()) return false;
    std::unique_ptr<CParameterManagerModel> released = std::move(m_onlineModel);
    std::unique_ptr<KVFParameterModel> params = std::move(m_onlineParameters);
    released.reset();
    if (!params->isModified()) return true;
    if (m_page.isBusy() || !m_page.isConnected()) return false;
    Scope transfer(m_page);
    auto window = m_page.openTransferWindow();
    if (window) window->enableCancel(false);
    ParameterCommand command(m_page.m_link, *m_page.m_importer, m_page.layoutText());
    if (command.write(*params, window ? window->display() : nullptr)) return true;
    platform::showMessage(instrumentErrorText(command.error()), platform::MessageIcon::Error);
    return false;
}

void ProbeTransfers::paramUtility() {
    if (m_page.isBusy() || !m_page.isConnected() || !m_page.m_client) return;
    m_paramUtilityOpen = true;
    m_page.m_client->showParamUtility(true);
}

void ProbeTransfers::closeParamUtility() {
    m_paramUtilityOpen = false;
    if (m_page.m_client) m_page.m_client->showParamUtility(false);
}

// --- parameter dumps -------------------------------------------------------------------------------

void ProbeTransfers::paraDumpReceive() {
    if (m_page.isBusy() || !m_page.isConnected() || !m_paramUtilityOpen) return;
    if (!m_page.ping()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnParaDumpReceive", "Gerät beschäftigt");
        return;
    }
    {
        Scope transfer(m_page);
        std::string dump;
        int code = 0;
        {
            auto window = m_page.openTransferWindow(true);
            DumpCommand command(m_page.m_link, *m_page.m_importer);
            dump = command.receive(window ? window->display() : nullptr);
            if (dump.empty()) code = command.error();
        }
        if (dump.empty()) {
            platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
        } else if (std::string file = m_page.m_client ? m_page.m_client->askDumpFile(true) : ""; !file.empty()) {
            std::string error;
            if (!writeParaDumpFile(file, dump, &error)) {
                ZYN_LOG(LoggerInterface::ERR, "CKavrelscopeControlMain::OnParaDumpReceive", error);
                platform::showMessage(instrumentErrorText(KvfErrorCannotOpen) + "\n" + error, platform::MessageIcon::Error);
            }
        }
    }
    closeParamUtility();
}

void ProbeTransfers::paraDumpSend() {
    if (m_page.isBusy() || !m_page.isConnected() || !m_paramUtilityOpen) return;
    if (!m_page.ping()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnParaDumpSend", "Gerät beschäftigt");
        return;
    }
    bool sent = false;
    {
        Scope transfer(m_page);
        std::string file = m_page.m_client ? m_page.m_client->askDumpFile(false) : "";
        std::string dump;
        if (std::string error; !file.empty() && !readParaDumpFile(file, dump, &error)) {
            ZYN_LOG(LoggerInterface::ERR, "CKavrelscopeControlMain::OnParaDumpSend", error);
            platform::showMessage(instrumentErrorText(KvfErrorCannotOpen) + "\n" + error, platform::MessageIcon::Error);
            dump.clear();
        }
        if (!dump.empty()) {
            int code = 0;
            {
                auto window = m_page.openTransferWindow(true);
                DumpCommand command(m_page.m_link, *m_page.m_importer);
                sent = command.send(dump, window ? window->display() : nullptr);
                if (!sent) code = command.error();
            }
            if (!sent) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
        }
    }
    if (sent) m_page.m_link.restartIdentification();
    closeParamUtility();
}

// --- stored data -----------------------------------------------------------------------------------

void ProbeTransfers::readParamsAndData() {
    const char* fn = "CKavrelscopeControlMain::OnReadParamsAndData";
    if (m_page.isBusy()) return;
    Scope transfer(m_page);
    if (!m_page.isConnected()) m_page.connectDevice();
    if (!m_page.m_models.current()) m_page.attachImportModel();
    if (!m_page.m_models.current() || !m_page.isConnected()) return;
    m_page.m_deviceName = m_page.m_link.unitName();
    if (m_page.m_deviceName.empty()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Es konnte keine Gerätename ermittelt werden.");
        return;
    }
    double since = 0.0;
    {
        CZynModel data;
        if (data.connect(m_page.m_models.current()->getDBName())) {
            since = data.getNewestMeasurementTime(m_page.m_deviceName);
            if (since <= 0.0) since = instrumentclock::kUnixEpoch;
        } else {
            ZYN_LOG(LoggerInterface::WARN, fn, "kann Datenbank nicht öffnen: " + m_page.m_models.current()->getDBName());
        }
    }
    if (m_page.m_settings.allData()) since = -1.0;
    int written = 0;
    int publishError = 0;
    auto window = m_page.openTransferWindow();
    MemoryCommand command(m_page.m_link, *m_page.m_importer, m_page.layoutText());
    const auto outcome =
        command.importInto(*m_page.m_models.current(), m_page.m_recorder, since, written, window ? window->display() : nullptr, publishError);
    if (outcome == ResultRecorder::RunOutcome::NotBegun) {
        m_page.m_models.setLockFailed();
        return;
    }
    window.reset();
    const unsigned datasets = m_page.status().datasets;
    if (outcome == ResultRecorder::RunOutcome::Published) {
        m_page.showPublishError(publishError);
        // The hint to force the import only when the device holds more than came in.
        const bool fewer = !m_page.m_settings.allData() && static_cast<unsigned>(written) < datasets;
        platform::showMessage(instrumentTextWith(fewer ? 40217 : kStrImportedAll, {datasets, static_cast<unsigned>(written)}),
                              platform::MessageIcon::Information);
    } else {
        platform::showMessage(instrumentTextWith(40003, {instrumentErrorText(command.error())}), platform::MessageIcon::Error);
    }
}

void ProbeTransfers::deleteData() {
    if (m_page.isBusy()) return;
    Scope transfer(m_page);
    if (platform::showMessage(instrumentText(40156), platform::MessageIcon::Question, platform::MessageButtons::YesNo) !=
        platform::MessageAnswer::Yes) {
        return;
    }
    MemoryCommand command(m_page.m_link, *m_page.m_importer, {});
    if (command.deleteAll()) {
        platform::showMessage(instrumentText(40154), platform::MessageIcon::Information);
    } else {
        platform::showMessage(instrumentText(40155), platform::MessageIcon::Error);
    }
}
