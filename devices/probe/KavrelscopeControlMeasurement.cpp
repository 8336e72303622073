// The probe page's measurement: the start with its comments and parameters, the result lines
// of the ticks into the recorder, the stop.

#include <algorithm>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/StartRequest.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/probe/ProbeCommands.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/ParameterTransfers.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "platform/MessageBox.h"
#include "platform/Tick.h"
#include "services/ImportTransferFlag.h"

namespace {
constexpr std::uint32_t kStrMeasurementNotStarted = 90003;
// How long a stop waits for the probe's last result lines.
constexpr std::uint32_t kStopDrainMs = 300;
}  // namespace

// --- measurement -------------------------------------------------------------------------------

bool CKavrelscopeControlMain::isMeasurementModelActive() const {
    return m_measureModel && m_importModel == m_measureModel.get();
}

void CKavrelscopeControlMain::OnStartMeasurement() {
    const char* fn = "CKavrelscopeControlMain::OnStartMeasurement";
    if (m_recorder.databasePath().empty()) return;
    if (!isConnected() && m_start.autoStartPending) {
        OnSearchDevice();
        m_startAfterRead = true;
        m_start.autoStartPending = false;
        attachImportModel();
        return;
    }
    if (!ping()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Geräte beschäftigt");
        return;
    }
    attachImportModel();
    if (!m_dlgParamModel) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Cannot start measurement without model.");
        return;
    }
    if (m_dbLocked || isMeasuring()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Cannot start measurement, device is busy already.");
        return;
    }
    if (isMeasurementModelActive()) m_importModel = m_dlgParamModel.get();
    m_measureModel.reset();
    if (m_airpressureFromFirstData) {
        m_measureModel = std::make_unique<CZynImportModelWithAirpressureFromFirstData>(m_dlgParamModel.get(), false);
    } else if (m_fixedAirpressure) {
        m_measureModel = std::make_unique<CZynImportModelWithFixedAirpressure>(m_dlgParamModel.get(), m_airpressure);
    }
    if (m_measureModel) m_importModel = m_measureModel.get();
    const bool attended = m_start.requestedType != 2;
    if (status().clockDeviates && attended && m_client) {
        setTransferState(true);
        m_client->runSetDeviceTime(*this);
        setTransferState(false);
    }
    std::vector<CommentEntry>& comments = m_recorder.comments();
    if (m_commentOnStart && attended) {
        comments.clear();
        if (!m_client || !m_client->runCommentDialog(m_importModel->getConnection(), m_link.unitType(), comments)) {
            comments.clear();
            m_cycle->setState(Start);
            lockDatabase(false);
            return;
        }
    }
    if (int code = importDeviceParameters(); code > 0) {
        platform::showMessage(instrumentTextWith(kStrMeasurementNotStarted, {instrumentErrorText(code)}), platform::MessageIcon::Error);
        return;
    }
    connectDevice();
    if (isConnected() && m_importModel && m_importModel->lockDB()) {
        m_dbLocked = 1;
        m_lastLineTick = m_tick();
        m_cycle->setState(StartPending);
    }
}

void CKavrelscopeControlMain::startPendingTick() {
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(true);
    (void)send(probecmd::measure(probecmd::Measurement::Normal).line);
    m_cycle->setCountdown(0);
    m_cycle->setState(Measuring);
    m_lastLineTick = m_tick();
    m_resultSeen = false;
    if (m_client) m_client->showWarmupWindow(true, m_sendResults, m_storeResults);
    m_cycle->status().deviceReady = false;
    m_startAfterRead = false;
}

void CKavrelscopeControlMain::measuringTick() {
    unsigned taken = 0;
    bool stop = false;
    m_link.readLines(10, [&](std::string& line, std::uint32_t& budget) {
        if (line.starts_with(probecmd::ResultLine)) {
            m_recorder.add(line);
            m_lastLineTick = m_tick();
            m_resultSeen = true;
            if (m_recorder.pendingCount() >= 10) (void)doIdleProcessing();
            if (m_client) m_client->showWarmupWindow(false, m_sendResults, m_storeResults);
            budget = 10;
            return ++taken < 10;
        }
        if (line.starts_with(probecmd::MeasurementEnd)) {
            stop = true;
            return false;
        }
        return true;
    });
    if (stop) {
        OnStopMeasurement(false);
        return;
    }
    // A probe that sends results and falls silent has gone: the lines kept are stored.
    if ((m_sendResults || m_resultSeen) && platform::ticksSince(m_lastLineTick, m_tick()) > measurementSilenceLimit()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnTimer", "no more results from the device: connection lost");
        OnStopMeasurement(false);
        lostConnection();
    }
}

std::uint32_t CKavrelscopeControlMain::measurementSilenceLimit() const {
    if (m_silenceLimitMs != 0) return m_silenceLimitMs;
    if (m_measuringInterval < 0) return kMeasurementSilenceMs;
    const std::uint32_t intervals = kSilentIntervals * static_cast<std::uint32_t>(m_measuringInterval) * 1000u;
    if (m_resultSeen) return std::max(kMinSilenceMs, intervals);
    return std::max(kMeasurementSilenceMs, static_cast<std::uint32_t>(std::max(m_warmup, 0)) * 1000u + intervals);
}

void CKavrelscopeControlMain::OnStopMeasurement(bool byUser) {
    if (!isMeasuring()) return;
    // The probe ends its measurement on the next command it receives; the hello is harmless
    // to any probe and answered at once.
    if (byUser && getState() == Measuring) {
        try {
            const probecmd::Command hello = probecmd::hello();
            (void)send(hello.line);
            // Results the probe sent before it took the stop are kept.
            bool end = false;
            m_link.readLines(kStopDrainMs, [&](std::string& line, std::uint32_t&) {
                if (line.starts_with(probecmd::ResultLine)) m_recorder.add(line);
                end = line.starts_with(probecmd::MeasurementEnd) || line == hello.answerPrefix;
                return !end;
            });
        } catch (const YXOLiteException&) {
            // The line is gone; what came before stays pending.
        }
    }
    if (isMeasurementModelActive()) {
        // Lines still pending go with the decorated model of the measurement.
        (void)doIdleProcessing();
        m_importModel = m_dlgParamModel.get();
        m_measureModel.reset();
    }
    if (m_client) m_client->showWarmupWindow(false, m_sendResults, m_storeResults);
    m_cycle->setState(Start);
    lockDatabase(false);
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(false);
}

void CKavrelscopeControlMain::showPublishError(int code) {
    if (code > 0) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
}

ResultRecorder::LineOutcome CKavrelscopeControlMain::importResultLine(ZynImportModelInterface& model,
                                                                      const std::string& line,
                                                                      const NamedValueList& comments) {
    return importResultLineWith(*m_importer, model, line, comments);
}

bool CKavrelscopeControlMain::doIdleProcessing() {
    if (m_recorder.pendingCount() == 0) return false;
    // A store that runs the event loop keeps the nested idle call out.
    ReentryGuard::Scope scope(m_idleGuard);
    if (!scope) return false;
    ImportTransferFlag goAhead;
    showPublishError(m_recorder.store(m_importModel));
    if (getState() == Measuring && m_importModel) (void)m_importModel->lockDB();
    return false;
}

