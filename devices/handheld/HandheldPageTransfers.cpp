// The handheld page's transfers: the parameter utility's dumps and the imports of the
// parameter memory and of the stored data sets into the document.
#include "devices/handheld/HandheldPage.h"

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "devices/frame/DeviceLink.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/ParameterTransfers.h"
#include "model/DataEvent.h"
#include "model/ImportError.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "model/ZynModel.h"
#include "parameters/ParaDumpBuilder.h"
#include "parameters/ParaDumpFile.h"

namespace {

constexpr std::uint32_t kStrImportSkipped = 40003;
constexpr std::uint32_t kStrParamsUpdated = 40071;
constexpr std::uint32_t kStrImportResult = 40217;

}  // namespace

void CHandheldPage::OnParamUtility() {
    if (isBusy() || !isConnected() || !m_client) return;
    m_paramUtilityOpen = true;
    m_client->showParamUtility(true);
}

void CHandheldPage::closeParamUtility() {
    m_paramUtilityOpen = false;
    if (m_client) m_client->showParamUtility(false);
}

// The instrument's parameter memory as received, written to and read from the file unchanged.
void CHandheldPage::OnParaDump(bool receive) {
    const char* fn = "CHandheldPage::OnParaDump";
    if (isBusy() || !isConnected() || !m_paramUtilityOpen) return;
    setTransferBusy(true);
    m_cycle->setState(HandheldCycle::State::Paused);
    int code = 0;
    bool sent = false;
    {
        DumpCommand command(m_link, *m_importer);
        if (receive) {
            FortschrittsanzeigeInterface* progress = m_client ? m_client->showTransferProgress(true) : nullptr;
            // The importer hands the memory over in its dump form; the file holds the memory alone.
            const ParaDumpContent memory = readParaDump(command.receive(progress));
            if (m_client) (void)m_client->showTransferProgress(false);
            if (memory.data.empty()) {
                code = command.error() > 0 ? command.error() : errorCode(ImportError::ModelWrite);
            } else if (const std::string file = m_client ? m_client->askDumpFile(true) : ""; !file.empty()) {
                if (std::string error; !writeParaDumpFile(file, memory.data, &error)) ZYN_LOG(LoggerInterface::WARN, fn, error);
            }
        } else if (const std::string file = m_client ? m_client->askDumpFile(false) : ""; !file.empty()) {
            std::string memory, error;
            if (!readParaDumpFile(file, memory, &error)) {
                ZYN_LOG(LoggerInterface::WARN, fn, error);
                code = errorCode(ImportError::CannotOpen);
            } else if (!memory.empty()) {
                const bool gowrin = std::string(m_family.unitCode) == "gw";
                const std::string dump = CParaDumpBuilder().buildParaDump(
                    gowrin ? CParaDumpBuilder::BinaryV4 : CParaDumpBuilder::BinaryV3, memory.data(), memory.size());
                FortschrittsanzeigeInterface* progress = m_client ? m_client->showTransferProgress(true) : nullptr;
                sent = command.send(dump, progress);
                if (m_client) (void)m_client->showTransferProgress(false);
                if (!sent) code = command.error() > 0 ? command.error() : errorCode(ImportError::ModelWrite);
            }
        }
    }
    (void)m_link.handleLoss();
    if (code > 0) message(instrumentErrorText(code), 0);
    closeParamUtility();
    m_cycle->restart();
    setTransferBusy(false);
    if (sent) m_link.restartIdentification();
}

int CHandheldPage::runParameterImport() {
    setTransferBusy(true);
    m_cycle->setState(HandheldCycle::State::Paused);
    int code = 0;
    if (!isConnected()) {
        code = errorCode(ImportError::ParameterRead);  // nothing can be read: never a success
    } else if (!m_importModel) {
        code = errorCode(ImportError::DatabaseBusy);
    } else if (m_lockFailed) {
        code = errorCode(ImportError::DatabaseBusy);
    } else {
        FortschrittsanzeigeInterface* progress = m_client ? m_client->showTransferProgress(true) : nullptr;
        ParameterCommand command(m_link, *m_importer, layoutText());
        code = command.importInto(*m_importModel, m_recorder, progress, [](DataEvent&) {});
        if (m_client) (void)m_client->showTransferProgress(false);
        if (code == ImportError::DatabaseBusy) m_lockFailed = true;
        // A line pulled during the import shows at once, and is what the user is told.
        if (m_link.handleLoss() && code > 0) code = errorCode(ImportError::ParameterRead);
    }
    m_cycle->restart();
    setTransferBusy(false);
    return code;
}

void CHandheldPage::OnImportParams() {
    if (isBusy()) return;
    if (!isReady()) {
        message(instrumentTextWith(kStrImportSkipped, {instrumentErrorText(errorCode(ImportError::ParameterRead))}), 0);
        return;
    }
    const int code = runParameterImport();
    if (code == ImportError::DatabaseBusy) return;  // told by the reservation
    if (code > 0) {
        message(instrumentTextWith(kStrImportSkipped, {instrumentErrorText(code)}), 0);
    } else {
        message(instrumentText(kStrParamsUpdated), 2);
    }
}

void CHandheldPage::OnImportData() {
    const char* fn = "CHandheldPage::OnImportData";
    if (isBusy()) return;
    if (!isReady()) {
        message(instrumentTextWith(kStrImportSkipped, {instrumentErrorText(errorCode(ImportError::DataRead))}), 0);
        return;
    }
    attachImportModel();
    if (!m_importModel) return;
    const std::string unitName = m_link.unitName();
    if (unitName.empty()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Es konnte keine Gerätename ermittelt werden.");
        return;
    }
    setTransferBusy(true);
    m_cycle->setState(HandheldCycle::State::Paused);
    if (!m_lockFailed) {
        double since = 0.0;
        {
            CZynModel data;
            if (data.connect(m_importModel->getDBName())) {
                since = data.getNewestMeasurementTime(unitName);
                if (since == 999999.0) since = 0.0;
            } else {
                ZYN_LOG(LoggerInterface::WARN, fn, "kann Datenbank nicht öffnen: " + m_importModel->getDBName());
            }
        }
        if (m_allData) since = -1.0;
        int written = 0;
        int publishError = 0;
        FortschrittsanzeigeInterface* progress = m_client ? m_client->showTransferProgress(true) : nullptr;
        MemoryCommand command(m_link, *m_importer, layoutText());
        const auto outcome = command.importInto(*m_importModel, m_recorder, since, written, progress, publishError);
        if (m_client) (void)m_client->showTransferProgress(false);
        // A line pulled during the import shows at once, and is what the user is told.
        const bool lost = m_link.handleLoss();
        m_lastImported = written;
        if (outcome == ResultRecorder::RunOutcome::NotBegun) {
            m_lockFailed = true;
        } else if (outcome == ResultRecorder::RunOutcome::Published) {
            if (publishError > 0) message(instrumentErrorText(publishError), 0);
            message(instrumentTextWith(kStrImportResult, {status().records, static_cast<unsigned>(written)}), 2);
        } else {
            const int code = lost ? errorCode(ImportError::DataRead) : command.error();
            message(instrumentTextWith(kStrImportSkipped, {instrumentErrorText(code)}), 0);
        }
    }
    m_cycle->restart();
    setTransferBusy(false);
}
