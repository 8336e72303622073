// The probe page's transfers: parameters, parameter dumps and stored data, each through its
// command object, inside a transfer scope of the page.

#include <optional>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/probe/KavrelscopeControlMain.h"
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
// Runs the page's exchanges with the probe: reading and editing parameters, receiving and sending
// dumps, importing or deleting stored data. A handler typically turns away a busy page, opens a
// TransferScope, lets a command object on the link do the work and shows its error code as a
// message. The online parameters span two calls: openOnlineParameters reads them and lends out a
// model, and releaseOnlineParameters takes it back and writes changes to the probe. The dump
// handlers work only while the parameter utility is marked open.
constexpr std::uint32_t kStrImportedAll = 90004;
constexpr std::uint32_t kStrParamsUpdated = 40071;
}  // namespace

// A transfer of the page: the database reserved, the timer's cycle held (state 21) and the
// go-ahead of the transfer set until its progress window cancels it.
class CKavrelscopeControlMain::TransferScope {
public:
    // The go-ahead comes last, when the database is reserved and the cycle is held; the destructor
    // undoes the three steps in reverse.
    explicit TransferScope(CKavrelscopeControlMain& page) : m_page(page) {
        m_page.lockDatabase(true);
        m_page.setTransferState(true);
        m_goAhead.emplace();
    }
    ~TransferScope() {
        m_goAhead.reset();
        m_page.setTransferState(false);
        m_page.lockDatabase(false);
    }
    // A copy would release the page's database and transfer state a second time.
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;

private:
    CKavrelscopeControlMain& m_page;
    // Being optional, it can be dropped at the start of the destructor's body. A plain member
    // would be destroyed only after the body, when the database is already released.
    std::optional<ImportTransferFlag> m_goAhead;
};

// --- air pressure ----------------------------------------------------------------------------------

void CKavrelscopeControlMain::OnAirpressure() {
    TransferScope transfer(*this);
    double value = 1000.0;
    if (m_client && m_client->runAirpressureDialog(*this, value)) {
        m_fixedAirpressure = true;
        m_airpressure = value;
        m_strAirpressure = airpressureText(value);
    } else {
        // Cancelling ends the fixed pressure and shows 1000 again, but leaves m_airpressure as it
        // was.
        m_fixedAirpressure = false;
        m_strAirpressure = airpressureText(1000.0);
    }
}

// --- parameters ----------------------------------------------------------------------------------

int CKavrelscopeControlMain::importDeviceParameters() {
    TransferScope transfer(*this);
    if (!isConnected()) connectDevice();
    // A missing model or a failed connection is reported as DatabaseBusy too, the one error for
    // which OnReadParams shows no message.
    if (!m_importModel || !isConnected()) return errorCode(ImportError::DatabaseBusy);
    auto window = openTransferWindow();
    ParameterCommand command(m_link, *m_importer, layoutText());
    // The callback queries the database, so it sees only what the import has stored by then. The
    // window may be null, in which case the import runs without a display.
    return command.importInto(*m_importModel, m_recorder, window ? window->display() : nullptr,
                              [this](DataEvent& event) { (void)updateFromDeviceParams(event); });
}

bool CKavrelscopeControlMain::updateFromDeviceParams(const DataEvent& event) {
    // Both settings count as on unless the set of the event's time says otherwise.
    m_sendResults = true;
    m_storeResults = true;
    SQLiteDBConnection* c = m_importModel ? m_importModel->getConnection() : nullptr;
    if (!c) return false;
    // Any unit type other than "hdr" is looked up in "kv_common".
    const std::string set = m_link.unitType() == "hdr" ? "hdr_common" : "kv_common";
    // The unit's parameter set in use at the event's parameter-set time: the newest one not after it.
    std::unique_ptr<DBStatement> query = c->prepare(
        "select pv.Value from T_ParameterValue pv, T_Co_ParameterValue co, T_Co_ParameterSet cs "
        "where pv.ID_Co_ParameterValue = co.ID_Co_ParameterValue and co.ID_Co_ParameterSet = cs.ID_Co_ParameterSet "
        "and cs.Name = ? and co.Name = ? and pv.ID_ParameterSet = (select ps.ID_ParameterSet from T_ParameterSet ps, "
        "T_Unit u where ps.ID_Unit = u.ID_Unit and u.Name = ? and ps.DateTime <= ? "
        "order by ps.DateTime desc, ps.ID_ParameterSet desc limit 1)");
    if (!query) return false;
    bool complete = true;
    for (auto [name, target] : {std::pair<const char*, bool*>{"sendresults", &m_sendResults},
                                std::pair<const char*, bool*>{"storeresults", &m_storeResults}}) {
        // SQLite takes new bindings only after a reset, so the one prepared statement is reset
        // before each name.
        query->reset();
        query->bindAll({Variant(set), Variant(std::string(name)), Variant(event.getUnitName()),
                        Variant(event.getParamDateTime())});
        // SQLite's step gives 100 when a row is there. A missing row or a null leaves the setting
        // on and makes the result false.
        if (query->step() != 100 || query->columnIsNull(0)) {
            complete = false;
            continue;
        }
        *target = query->column(0, Variant::String).getAsString("1") != "0";
    }
    if (!complete) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::updateFromDeviceParams",
                "Parameter sendresults/storeresults fehlen in " + set);
    }
    // The measuring interval and warm-up (seconds) tell how long a measuring probe may be silent.
    for (auto [name, target] : {std::pair<const char*, int*>{"minterval", &m_measuringInterval},
                                std::pair<const char*, int*>{"warmup", &m_warmup}}) {
        *target = -1;
        query->reset();
        query->bindAll({Variant(set), Variant(std::string(name)), Variant(event.getUnitName()),
                        Variant(event.getParamDateTime())});
        if (query->step() != 100 || query->columnIsNull(0)) continue;
        const double seconds = query->column(0, Variant::String).getAsDouble(-1.0);
        // Accepts 0 to 86400, one day in seconds, and cuts off fractions: 2.7 becomes 2. Otherwise
        // the target stays at -1, as it does for a missing row.
        if (seconds >= 0 && seconds <= 86400) *target = static_cast<int>(seconds);
    }
    // Only sendresults and storeresults count here; a missing interval or warm-up does not make
    // the result false.
    return complete;
}

void CKavrelscopeControlMain::OnReadParams() {
    if (isBusy()) return;
    const int code = importDeviceParameters();
    // Codes of zero or below count as success, and only positive ones are errors.
    if (code <= 0) {
        platform::showMessage(instrumentText(kStrParamsUpdated), platform::MessageIcon::Information);
    } else if (code != ImportError::DatabaseBusy) {
        platform::showMessage(instrumentTextWith(40003, {instrumentErrorText(code)}), platform::MessageIcon::Error);
    }
    // The import's scope has already ended and reset the transfer state, so this sets the final
    // state on success and failure alike.
    m_cycle->setState(Start);
}

void CKavrelscopeControlMain::OnEditParams() {
    if (isBusy() || !isConnected() || !m_client) return;
    // The ping comes before the scope, so a probe that does not answer is turned away without
    // reserving the database.
    if (!ping()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnEditParams", "Gerät beschäftigt");
        return;
    }
    TransferScope transfer(*this);
    KVFParameterModel params(m_link.unitType());
    ParameterCommand command(m_link, *m_importer, layoutText());
    if (!command.read(params)) {
        // The error text comes from the command, which must therefore still exist here.
        platform::showMessage(instrumentErrorText(command.error()), platform::MessageIcon::Error);
    } else if (params.getUnitName().empty()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnEditParams",
                "Funktion kann wegen fehlerhafter Initialisierung nicht ausgeführt werden.");
    } else if (m_client->runParameterEditor(params, ZynAppControler::getInstance()->getAccessLevel()) &&
               params.isModified()) {
        auto window = openTransferWindow();
        // The user cannot cancel from the window once writing starts, so the parameter set is not
        // left half written that way.
        if (window) window->enableCancel(false);
        if (!command.write(params, window ? window->display() : nullptr)) {
            platform::showMessage(instrumentErrorText(command.error()), platform::MessageIcon::Error);
        }
    }
}

CParameterManagerModel* CKavrelscopeControlMain::openOnlineParameters() {
    // While a model is lent out, further calls return the same one without reading the probe
    // again. The page keeps ownership, so the caller must not delete it.
    if (m_onlineModel) return m_onlineModel.get();
    if (isBusy() || !isConnected() || !ping()) return nullptr;
    TransferScope transfer(*this);
    auto params = std::make_unique<KVFParameterModel>(m_link.unitType());
    ParameterCommand command(m_link, *m_importer, layoutText());
    if (!command.read(*params)) {
        platform::showMessage(instrumentErrorText(command.error()), platform::MessageIcon::Error);
        return nullptr;
    }
    if (params->getUnitName().empty()) return nullptr;
    // The manager model gets a bare pointer to the parameters, so these must outlive it. Declared
    // after them, it is also destroyed first on the early returns.
    auto model = std::make_unique<CParameterManagerModel>(params.get());
    model->setAccessLevel(ZynAppControler::getInstance()->getAccessLevel());
    if (!model->setUnit(params->getUnitName()) || !model->selectParameterSet(params->getUnitName(), -1.0)) return nullptr;
    // The members are set only after every step has succeeded; a failure leaves both empty, and
    // the next call starts with a fresh read.
    m_onlineParameters = std::move(params);
    m_onlineModel = std::move(model);
    return m_onlineModel.get();
}

bool CKavrelscopeControlMain::releaseOnlineParameters(CParameterManagerModel* model) {
    // Only the pointer lent out by openOnlineParameters is accepted; null or another model changes
    // nothing.
    if (!model || model != m_onlineModel.get()) return false;
    // Moving both out empties the members, so the next open reads the probe again instead of
    // returning this model.
    std::unique_ptr<CParameterManagerModel> released = std::move(m_onlineModel);
    std::unique_ptr<KVFParameterModel> params = std::move(m_onlineParameters);
    // The model goes before the parameters it points to. The caller's pointer is invalid from here
    // on, whatever the result.
    released.reset();
    if (!params->isModified()) return true;
    if (isBusy() || !isConnected()) return false;
    TransferScope transfer(*this);
    auto window = openTransferWindow();
    if (window) window->enableCancel(false);
    ParameterCommand command(m_link, *m_importer, layoutText());
    if (command.write(*params, window ? window->display() : nullptr)) return true;
    platform::showMessage(instrumentErrorText(command.error()), platform::MessageIcon::Error);
    return false;
}

void CKavrelscopeControlMain::OnParamUtility() {
    if (isBusy() || !isConnected() || !m_client) return;
    // This flag lets the two dump handlers run. Each clears it when its transfer ends, so another
    // dump needs the utility opened again.
    m_paramUtilityOpen = true;
    m_client->showParamUtility(true);
}

// --- parameter dumps -------------------------------------------------------------------------------

void CKavrelscopeControlMain::OnParaDumpReceive() {
    if (isBusy() || !isConnected() || !m_paramUtilityOpen) return;
    // A failed ping leaves the utility open, so the user can simply try again.
    if (!ping()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnParaDumpReceive", "Gerät beschäftigt");
        return;
    }
    {
        TransferScope transfer(*this);
        std::string dump;
        int code = 0;
        {
            // The inner block closes the progress window before a message or the file dialog
            // appears. The error code is copied out because the command ends with the block.
            auto window = openTransferWindow(true);
            DumpCommand command(m_link, *m_importer);
            dump = command.receive(window ? window->display() : nullptr);
            if (dump.empty()) code = command.error();
        }
        if (dump.empty()) {
            platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
        } else if (std::string file = m_client ? m_client->askDumpFile(true) : ""; !file.empty()) {
            // Reached only with a dump and a chosen file; a cancelled dialog discards the dump
            // without a message.
            std::string error;
            if (!writeParaDumpFile(file, dump, &error)) {
                ZYN_LOG(LoggerInterface::ERR, "CKavrelscopeControlMain::OnParaDumpReceive", error);
                platform::showMessage(instrumentErrorText(KvfErrorCannotOpen) + "\n" + error, platform::MessageIcon::Error);
            }
        }
    }
    m_paramUtilityOpen = false;
    if (m_client) m_client->showParamUtility(false);
}

void CKavrelscopeControlMain::OnParaDumpSend() {
    if (isBusy() || !isConnected() || !m_paramUtilityOpen) return;
    if (!ping()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnParaDumpSend", "Gerät beschäftigt");
        return;
    }
    bool sent = false;
    {
        TransferScope transfer(*this);
        // Without a file name the dump stays empty: nothing is sent and no message appears, but
        // the utility still closes.
        std::string file = m_client ? m_client->askDumpFile(false) : "";
        std::string dump;
        if (std::string error; !file.empty() && !readParaDumpFile(file, dump, &error)) {
            ZYN_LOG(LoggerInterface::ERR, "CKavrelscopeControlMain::OnParaDumpSend", error);
            platform::showMessage(instrumentErrorText(KvfErrorCannotOpen) + "\n" + error, platform::MessageIcon::Error);
            // Whatever was read before the failure is discarded, so a partial dump does not reach
            // the probe.
            dump.clear();
        }
        if (!dump.empty()) {
            int code = 0;
            {
                auto window = openTransferWindow(true);
                DumpCommand command(m_link, *m_importer);
                sent = command.send(dump, window ? window->display() : nullptr);
                if (!sent) code = command.error();
            }
            if (!sent) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
        }
    }
    // Only a successful send restarts the identification, and only after the scope has closed, so
    // the page has left its transfer state by then.
    if (sent) m_link.restartIdentification();
    m_paramUtilityOpen = false;
    if (m_client) m_client->showParamUtility(false);
}

// --- stored data -----------------------------------------------------------------------------------

void CKavrelscopeControlMain::OnReadParamsAndData() {
    const char* fn = "CKavrelscopeControlMain::OnReadParamsAndData";
    if (isBusy()) return;
    TransferScope transfer(*this);
    if (!isConnected()) connectDevice();
    if (!m_importModel) attachImportModel();
    if (!m_importModel || !isConnected()) return;
    // The name selects the unit's measurements in the database below, so without it no starting
    // time can be found.
    m_deviceName = m_link.unitName();
    if (m_deviceName.empty()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Es konnte keine Gerätename ermittelt werden.");
        return;
    }
    // The start time handed to the import: the newest stored measurement of this device,
    // kUnixEpoch when there is none, or 0 when the database cannot be opened.
    double since = 0.0;
    {
        // The block ends this separate model before the import starts writing to the same
        // database.
        CZynModel data;
        if (data.connect(m_importModel->getDBName())) {
            since = data.getNewestMeasurementTime(m_deviceName);
            if (since <= 0.0) since = instrumentclock::kUnixEpoch;
        } else {
            ZYN_LOG(LoggerInterface::WARN, fn, "kann Datenbank nicht öffnen: " + m_importModel->getDBName());
        }
    }
    // Asking for all data overrides the time just looked up.
    if (m_allData) since = -1.0;
    int written = 0;
    int publishError = 0;
    auto window = openTransferWindow();
    MemoryCommand command(m_link, *m_importer, layoutText());
    const auto outcome =
        command.importInto(*m_importModel, m_recorder, since, written, window ? window->display() : nullptr, publishError);
    // If the run did not begin, only the flag is set; no message is shown here.
    if (outcome == ResultRecorder::RunOutcome::NotBegun) {
        m_lockFailed = true;
        return;
    }
    // Closes the progress window before the result message appears.
    window.reset();
    const unsigned datasets = status().datasets;
    if (outcome == ResultRecorder::RunOutcome::Published) {
        showPublishError(publishError);
        // The hint to force the import only when the device holds more than came in.
        const bool fewer = !m_allData && static_cast<unsigned>(written) < datasets;
        // With 120 datasets on the device and 80 written, text 40217 appears; with 120 written, or
        // with m_allData set, it is kStrImportedAll.
        platform::showMessage(instrumentTextWith(fewer ? 40217 : kStrImportedAll, {datasets, static_cast<unsigned>(written)}),
                              platform::MessageIcon::Information);
    } else {
        platform::showMessage(instrumentTextWith(40003, {instrumentErrorText(command.error())}), platform::MessageIcon::Error);
    }
}

void CKavrelscopeControlMain::OnDeleteData() {
    if (isBusy()) return;
    // Opened before the question, so the timer's cycle stays held and the database reserved while
    // the user decides; answering No releases both.
    TransferScope transfer(*this);
    if (platform::showMessage(instrumentText(40156), platform::MessageIcon::Question, platform::MessageButtons::YesNo) !=
        platform::MessageAnswer::Yes) {
        return;
    }
    MemoryCommand command(m_link, *m_importer, {});
    if (command.deleteAll()) {
        platform::showMessage(instrumentText(40154), platform::MessageIcon::Information);
    } else {
        platform::showMessage(instrumentText(40155), platform::MessageIcon::Error);
    }
}
