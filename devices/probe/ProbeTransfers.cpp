// The probe page's transfers: parameters, parameter dumps and stored data, each through its
// command object, inside a transfer scope of the page.

#include <optional>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/probe/ProbeImportModels.h"
#include "devices/probe/ProbeMeasurementRun.h"
#include "devices/probe/ProbeSettings.h"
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
#include "parameters/ParamConfigs.h"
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
ProbeTransfers::ProbeTransfers(ProbeTransferParts parts) : m_parts(parts) {}

// Defined here because the header only forward-declares the two online models, and a unique_ptr
// needs the complete type to delete its object. The members go in reverse order of declaration, so
// the manager model is destroyed before the parameters it was given.
ProbeTransfers::~ProbeTransfers() = default;

// Negative codes pass silently as well as 0; a message appears from 1 upwards.
void showPublishError(int code) {
    if (code > 0) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
}

// Used as a local object, so an early return in a transfer still gives everything back. It adds no
// busy check of its own: a command that must not run beside another asks isBusy() before creating
// one.
class ProbeTransfers::Scope {
public:
    explicit Scope(const ProbeTransferParts& parts) : m_parts(parts) {
        m_parts.models.lock(true);
        m_parts.page.setTransferState(true);
        m_goAhead.emplace();
    }
    ~Scope() {
        // The destructor undoes the constructor's steps in reverse. The explicit reset matters:
        // left to member destruction, the flag would go only after this body, when the cycle
        // already runs again and the database is free.
        m_goAhead.reset();
        m_parts.page.setTransferState(false);
        m_parts.models.lock(false);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    // A reference to the owner's parts, not a copy, so a scope must not outlive the ProbeTransfers
    // object that created it.
    const ProbeTransferParts& m_parts;
    std::optional<ImportTransferFlag> m_goAhead;
};

bool ProbeTransfers::connected() const { return m_parts.link.isConnected(); }

std::string ProbeTransfers::layoutText() const { return paramConfigText(m_parts.link.unitType()); }

// Returns null when the page has no client. The callers then pass a null display to the command
// and the transfer runs without a window.
std::unique_ptr<CTransferWindowInterface> ProbeTransfers::openTransferWindow(bool inParamUtility) {
    CKavrelscopeMainPageClientInterface* client = m_parts.page.client();
    return client ? client->openTransferWindow(inParamUtility) : nullptr;
}

// --- air pressure ----------------------------------------------------------------------------------

void ProbeTransfers::airpressure() {
    Scope transfer(m_parts);
    // The 1000.0 is just what the dialog starts from. If it is cancelled, or there is no client to
    // show it, the run gets nullopt and not 1000.0.
    double value = 1000.0;
    const bool given = m_parts.page.client() && m_parts.page.client()->runAirpressureDialog(m_parts.adapter, value);
    m_parts.run.setAirpressure(given ? std::optional<double>(value) : std::nullopt);
}

// --- parameters ----------------------------------------------------------------------------------

int ProbeTransfers::importDeviceParameters() {
    Scope transfer(m_parts);
    // A missing connection is tried once, inside the scope, and checked again in the next line
    // because the attempt may fail. A missing import model and a missing connection both return
    // DatabaseBusy, which readParams() leaves without a message.
    if (!connected()) m_parts.page.connectDevice();
    if (!m_parts.models.current() || !connected()) return errorCode(ImportError::DatabaseBusy);
    auto window = openTransferWindow();
    ParameterCommand command(m_parts.link, m_parts.importer, layoutText());
    // The callback lets the page take over the set just stored. Its result is dropped, so a
    // missing measurement setting does not alter the code returned here.
    return command.importInto(*m_parts.models.current(), m_parts.recorder, window ? window->display() : nullptr,
                              [this](DataEvent& event) { (void)m_parts.page.updateFromDeviceParams(event); });
}

void ProbeTransfers::readParams() {
    if (m_parts.page.isBusy()) return;
    // No scope is opened here because importDeviceParameters() has its own. That one has ended by
    // the time it returns, so the messages below appear with the database released.
    const int code = importDeviceParameters();
    // Negative codes count as success, like 0.
    if (code <= 0) {
        platform::showMessage(instrumentText(kStrParamsUpdated), platform::MessageIcon::Information);
    } else if (code != ImportError::DatabaseBusy) {
        platform::showMessage(instrumentTextWith(40003, {instrumentErrorText(code)}), platform::MessageIcon::Error);
    }
    m_parts.page.setTransferState(false);
}

void ProbeTransfers::editParams() {
    if (m_parts.page.isBusy() || !connected() || !m_parts.page.client()) return;
    // The hello is tried before the scope is taken, so a probe that does not answer costs neither
    // the database lock nor a stop of the cycle.
    if (!m_parts.page.ping()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnEditParams", "Gerät beschäftigt");
        return;
    }
    // Held until the function returns, so the cycle also stands still while the editor is open and
    // the values read stay the basis of the later write.
    Scope transfer(m_parts);
    KVFParameterModel params(m_parts.link.unitType());
    ParameterCommand command(m_parts.link, m_parts.importer, layoutText());
    if (!command.read(params)) {
        // A read can succeed and still leave no unit name; the editor is then not opened and the
        // case goes to the log alone.
        platform::showMessage(instrumentErrorText(command.error()), platform::MessageIcon::Error);
    } else if (params.getUnitName().empty()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnEditParams",
                "Funktion kann wegen fehlerhafter Initialisierung nicht ausgeführt werden.");
    } else if (m_parts.page.client()->runParameterEditor(params, ZynAppControler::getInstance()->getAccessLevel()) &&
               params.isModified()) {
        // Reached only when the editor was confirmed and a value really changed; otherwise nothing
        // is sent. Cancelling is switched off so that the user cannot stop the write part-way.
        auto window = openTransferWindow();
        if (window) window->enableCancel(false);
        if (!command.write(params, window ? window->display() : nullptr)) {
            platform::showMessage(instrumentErrorText(command.error()), platform::MessageIcon::Error);
        }
    }
}

// Lends out a model that this object keeps owning. While it is out, a second call returns the same
// pointer without reading the probe again. Null means the page is busy, the probe does not answer,
// or reading or selecting the set failed. The caller gives the pointer back through
// releaseOnlineParameters().
CParameterManagerModel* ProbeTransfers::openOnlineParameters() {
    if (m_onlineModel) return m_onlineModel.get();
    if (m_parts.page.isBusy() || !connected() || !m_parts.page.ping()) return nullptr;
    Scope transfer(m_parts);
    auto params = std::make_unique<KVFParameterModel>(m_parts.link.unitType());
    ParameterCommand command(m_parts.link, m_parts.importer, layoutText());
    if (!command.read(*params)) {
        platform::showMessage(instrumentErrorText(command.error()), platform::MessageIcon::Error);
        return nullptr;
    }
    if (params->getUnitName().empty()) return nullptr;
    // The manager model receives a bare pointer to the parameters. Moving the unique_ptr into its
    // member below leaves the object at the same address, so that pointer stays valid.
    auto model = std::make_unique<CParameterManagerModel>(params.get());
    model->setAccessLevel(ZynAppControler::getInstance()->getAccessLevel());
    if (!model->setUnit(params->getUnitName()) || !model->selectParameterSet(params->getUnitName(), -1.0)) return nullptr;
    // The members are filled only after all steps have succeeded, so a failed call leaves both
    // empty and the next one starts afresh.
    m_onlineParameters = std::move(params);
    m_onlineModel = std::move(model);
    return m_onlineModel.get();
}

// Takes back only the pointer that was lent: null, a foreign pointer or a second release returns
// false and changes nothing. A matching model is destroyed whatever the result, so the caller must
// not use the pointer afterwards. True means that nothing was changed or that the changes were
// written.
bool ProbeTransfers::releaseOnlineParameters(CParameterManagerModel* model) {
    if (!model || model != m_onlineModel.get()) return false;
    std::unique_ptr<CParameterManagerModel> released = std::move(m_onlineModel);
    std::unique_ptr<KVFParameterModel> params = std::move(m_onlineParameters);
    // The manager model goes first, while the parameters it was given still exist; they are needed
    // below for the check and the write.
    released.reset();
    if (!params->isModified()) return true;
    if (m_parts.page.isBusy() || !connected()) return false;
    Scope transfer(m_parts);
    auto window = openTransferWindow();
    if (window) window->enableCancel(false);
    ParameterCommand command(m_parts.link, m_parts.importer, layoutText());
    if (command.write(*params, window ? window->display() : nullptr)) return true;
    platform::showMessage(instrumentErrorText(command.error()), platform::MessageIcon::Error);
    return false;
}

void ProbeTransfers::paramUtility() {
    if (m_parts.page.isBusy() || !connected() || !m_parts.page.client()) return;
    // Both dump transfers refuse to run unless this flag is set.
    m_paramUtilityOpen = true;
    m_parts.page.client()->showParamUtility(true);
}

void ProbeTransfers::closeParamUtility() {
    // Cleared even without a client, so the dump transfers are locked again in any case.
    m_paramUtilityOpen = false;
    if (m_parts.page.client()) m_parts.page.client()->showParamUtility(false);
}

// --- parameter dumps -------------------------------------------------------------------------------

void ProbeTransfers::paraDumpReceive() {
    if (m_parts.page.isBusy() || !connected() || !m_paramUtilityOpen) return;
    if (!m_parts.page.ping()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnParaDumpReceive", "Gerät beschäftigt");
        return;
    }
    {
        // This block ends the scope before the utility page is closed below.
        Scope transfer(m_parts);
        std::string dump;
        int code = 0;
        {
            // The inner block closes the progress window before a message or the file dialog
            // appears. The error code is copied out because the command ends with the block too.
            auto window = openTransferWindow(true);
            DumpCommand command(m_parts.link, m_parts.importer);
            dump = command.receive(window ? window->display() : nullptr);
            if (dump.empty()) code = command.error();
        }
        // An empty dump stands for a failed transfer. With a dump in hand, an empty file name,
        // from a cancelled dialog or a missing client, drops it without a message.
        if (dump.empty()) {
            platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
        } else if (std::string file = m_parts.page.client() ? m_parts.page.client()->askDumpFile(true) : ""; !file.empty()) {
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
    if (m_parts.page.isBusy() || !connected() || !m_paramUtilityOpen) return;
    if (!m_parts.page.ping()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnParaDumpSend", "Gerät beschäftigt");
        return;
    }
    // Lives outside the scope's block because the result is needed after the scope has ended.
    bool sent = false;
    {
        Scope transfer(m_parts);
        // The file is chosen and read before anything is sent. An empty name leaves the dump
        // empty, and the sending part is skipped without a message.
        std::string file = m_parts.page.client() ? m_parts.page.client()->askDumpFile(false) : "";
        std::string dump;
        if (std::string error; !file.empty() && !readParaDumpFile(file, dump, &error)) {
            ZYN_LOG(LoggerInterface::ERR, "CKavrelscopeControlMain::OnParaDumpSend", error);
            platform::showMessage(instrumentErrorText(KvfErrorCannotOpen) + "\n" + error, platform::MessageIcon::Error);
            // Whatever was read before the failure is thrown away, so a partial dump is not sent.
            dump.clear();
        }
        if (!dump.empty()) {
            int code = 0;
            {
                auto window = openTransferWindow(true);
                DumpCommand command(m_parts.link, m_parts.importer);
                sent = command.send(dump, window ? window->display() : nullptr);
                if (!sent) code = command.error();
            }
            if (!sent) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
        }
    }
    // Runs only after a successful send, and only once the scope has released the cycle and the
    // database.
    if (sent) m_parts.link.restartIdentification();
    closeParamUtility();
}

// --- stored data -----------------------------------------------------------------------------------

void ProbeTransfers::readParamsAndData() {
    const char* fn = "CKavrelscopeControlMain::OnReadParamsAndData";
    if (m_parts.page.isBusy()) return;
    Scope transfer(m_parts);
    // Connection and import model are both fetched on demand, within the scope, and then checked
    // together, since either attempt can fail.
    if (!connected()) m_parts.page.connectDevice();
    if (!m_parts.models.current()) m_parts.page.attachImportModel();
    if (!m_parts.models.current() || !connected()) return;
    // The name is the key for finding the newest stored measurement below, so the import cannot go
    // on without it.
    const std::string deviceName = m_parts.link.unitName();
    if (deviceName.empty()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Es konnte keine Gerätename ermittelt werden.");
        return;
    }
    double since = 0.0;
    {
        // A connection of its own, closed with this block before the import starts. A newest time
        // of 0 or less becomes kUnixEpoch. If the database does not open, the warning is logged
        // and the import continues with 0.0.
        CZynModel data;
        if (data.connect(m_parts.models.current()->getDBName())) {
            since = data.getNewestMeasurementTime(deviceName);
            if (since <= 0.0) since = instrumentclock::kUnixEpoch;
        } else {
            ZYN_LOG(LoggerInterface::WARN, fn, "kann Datenbank nicht öffnen: " + m_parts.models.current()->getDBName());
        }
    }
    // Overrides the time found above: a newest time of 45000.5 is passed on as it is with the
    // option off, and as -1.0 with it on.
    if (m_parts.settings.allData()) since = -1.0;
    int written = 0;
    int publishError = 0;
    auto window = openTransferWindow();
    MemoryCommand command(m_parts.link, m_parts.importer, layoutText());
    const auto outcome =
        command.importInto(*m_parts.models.current(), m_parts.recorder, since, written, window ? window->display() : nullptr, publishError);
    // Nothing was started, so no result message is shown here; the import models are told that the
    // lock failed.
    if (outcome == ResultRecorder::RunOutcome::NotBegun) {
        m_parts.models.setLockFailed();
        return;
    }
    // Closes the progress window before the message boxes below.
    window.reset();
    const unsigned datasets = m_parts.status.datasets;
    if (outcome == ResultRecorder::RunOutcome::Published) {
        showPublishError(publishError);
        // The hint to force the import only when the device holds more than came in.
        const bool fewer = !m_parts.settings.allData() && static_cast<unsigned>(written) < datasets;
        // With 120 data sets in the device and 20 written, text 40217 appears while allData is
        // off; with allData on, or with all 120 written, it is kStrImportedAll. Both texts receive
        // the two counts.
        platform::showMessage(instrumentTextWith(fewer ? 40217 : kStrImportedAll, {datasets, static_cast<unsigned>(written)}),
                              platform::MessageIcon::Information);
    } else {
        platform::showMessage(instrumentTextWith(40003, {instrumentErrorText(command.error())}), platform::MessageIcon::Error);
    }
}

void ProbeTransfers::deleteData() {
    if (m_parts.page.isBusy()) return;
    // Taken before the question, so the cycle is held and the database reserved while the user
    // decides. Any answer but Yes leaves the data alone and the scope ends with the return.
    Scope transfer(m_parts);
    if (platform::showMessage(instrumentText(40156), platform::MessageIcon::Question, platform::MessageButtons::YesNo) !=
        platform::MessageAnswer::Yes) {
        return;
    }
    // The layout text stays empty because deleting reads no parameters.
    MemoryCommand command(m_parts.link, m_parts.importer, {});
    if (command.deleteAll()) {
        platform::showMessage(instrumentText(40154), platform::MessageIcon::Information);
    } else {
        platform::showMessage(instrumentText(40155), platform::MessageIcon::Error);
    }
}
