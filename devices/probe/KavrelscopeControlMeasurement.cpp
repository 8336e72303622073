// The probe page's measurement: the start with its comments and parameters, the result lines
// of the ticks into the recorder, the stop.

#include <algorithm>

#include "DBCommon/DataTable.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/StartRequest.h"
#include "devices/kit/DatabaseHold.h"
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
constexpr std::uint32_t kStrStartNeedsMainTab = 90228;
// "The database is busy and cannot process further requests for the moment. ..."
constexpr std::uint32_t kStrDatabaseHeld = 40082;
// The captions of the panel's main and calibration tabs.
constexpr std::uint32_t kStrMainTab = 1034800;
constexpr std::uint32_t kStrCalibrationTab = 1035300;
}  // namespace

// --- measurement -------------------------------------------------------------------------------

void CKavrelscopeControlMain::OnStartMeasurement() {
    const char* fn = "CKavrelscopeControlMain::OnStartMeasurement";
    if (m_recorder.databasePath().empty()) return;
    if (!isConnected() && m_start.autoStartPending) {
        searchDeviceNow();
        m_startAfterRead = true;
        m_start.autoStartPending = false;
        attachImportModel();
        return;
    }
    if (!ping()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Geräte beschäftigt");
        // The calibration tab holds the probe while it is shown: the panel says so.
        if (m_inactive)
            m_startNotice = instrumentTextWith(kStrStartNeedsMainTab, {instrumentText(kStrCalibrationTab), instrumentText(kStrMainTab)});
        return;
    }
    m_startNotice.clear();
    m_shownCalcErrors.clear();
    attachImportModel();
    if (!m_models.optionsModel()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Cannot start measurement without model.");
        return;
    }
    if (m_models.isLocked() || isMeasuring()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Cannot start measurement, device is busy already.");
        return;
    }
    // Lines of the former measurement still waiting get a last try with their own model.
    if (m_models.isMeasurementActive() || m_recorder.pendingCount() > 0) (void)doIdleProcessing();
    // While they still wait, or another program holds the file, nothing starts: the start could
    // not store its parameter set, and the waiting lines keep their model until they are stored.
    if (m_recorder.pendingCount() > 0 || databaseHeldAtStart(m_models.databasePath())) {
        ZYN_LOG(LoggerInterface::WARN, fn, "database busy, the measurement does not start");
        platform::showMessage(instrumentText(kStrDatabaseHeld), platform::MessageIcon::Warning);
        return;
    }
    m_models.beginMeasurement(m_run.resultModel(m_models.optionsModel(), m_settings.airpressureFromFirstData()));
    const bool attended = m_start.requestedType != 2;
    if (status().clockDeviates && attended && m_client) {
        setTransferState(true);
        m_client->runSetDeviceTime(*this);
        setTransferState(false);
    }
    std::vector<CommentEntry>& comments = m_recorder.comments();
    if (m_settings.commentOnStart() && attended) {
        comments.clear();
        if (!m_client || !m_client->runCommentDialog(m_models.current()->getConnection(), m_link.unitType(), comments)) {
            comments.clear();
            m_cycle->setState(Start);
            m_models.lock(false);
            return;
        }
    }
    if (int code = m_transfers.importDeviceParameters(); code > 0) {
        platform::showMessage(instrumentTextWith(kStrMeasurementNotStarted, {instrumentErrorText(code)}), platform::MessageIcon::Error);
        return;
    }
    connectDevice();
    if (isConnected() && m_models.current() && m_models.current()->lockDB()) {
        m_models.setLocked();
        m_run.armed();
        m_cycle->setState(StartPending);
    }
}

void CKavrelscopeControlMain::startPendingTick() {
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(true);
    m_run.begin();
    m_cycle->setCountdown(0);
    m_cycle->setState(Measuring);
    if (m_client) m_client->showWarmupWindow(true, m_run.isSendingResults(), m_run.isStoringResults());
    m_cycle->status().deviceReady = false;
    m_startAfterRead = false;
}

void CKavrelscopeControlMain::measuringTick() { takeLines(false); }

void CKavrelscopeControlMain::takeLines(bool arrived) {
    const ProbeMeasurementRun::Lines lines = m_run.take([this] {
        if (m_recorder.pendingCount() >= 10) (void)doIdleProcessing();
        if (m_client) m_client->showWarmupWindow(false, m_run.isSendingResults(), m_run.isStoringResults());
    }, arrived);
    if (lines == ProbeMeasurementRun::Lines::Going) return;
    const bool silent = lines == ProbeMeasurementRun::Lines::Silent;
    // Silent, the probe counts as lost: its measurement starts again once it is identified.
    if (silent && m_fellSilent) m_fellSilent();
    OnStopMeasurement(false);
    if (silent) lostConnection();
}

void CKavrelscopeControlMain::OnStopMeasurement(bool byUser) {
    if (!isMeasuring()) return;
    if (byUser && getState() == Measuring) m_run.drainAfterStop();
    // The waits are over (or the line is gone): a damaged line whose repeat did not come is kept.
    m_run.endRepeats();
    if (m_models.isMeasurementActive()) {
        // Lines still pending go with the decorated model of the measurement; while the file
        // keeps them waiting, the model stays theirs until the recorder's tries stored them.
        (void)doIdleProcessing();
        if (m_recorder.pendingCount() == 0) m_models.endMeasurement();
    }
    if (m_client) m_client->showWarmupWindow(false, m_run.isSendingResults(), m_run.isStoringResults());
    m_cycle->setState(Start);
    m_models.lock(false);
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(false);
}

bool CKavrelscopeControlMain::updateFromDeviceParams(const DataEvent& event) {
    return m_run.readParameters(m_models.current() ? m_models.current()->getConnection() : nullptr, m_link.unitType(),
                                event);
}

ResultRecorder::LineOutcome CKavrelscopeControlMain::importLine(ZynImportModelInterface& model, const std::string& line,
                                                                const NamedValueList& comments) {
    return importResultLineWith(*m_importer, model, line, comments);
}

void CKavrelscopeControlMain::linesSettled(bool kept) {
    if (m_importer) m_importer->settleResultLines(kept);
}

double CKavrelscopeControlMain::lineTime(const std::string& line) const { return resultLineTime(*m_importer, line); }

void CKavrelscopeControlMain::markEvent(DataEvent& event) {
    if (event.getUnitType() == "kv" || event.getUnitType() == "hdr") event.addHandledBy("KVFImporter");
}

bool CKavrelscopeControlMain::takeStoreRoad() {
    (void)doIdleProcessing();
    return true;
}

bool CKavrelscopeControlMain::doIdleProcessing() {
    // Refused lines kept in memory go to their file, and calculations that waited run, also
    // when no line waits.
    if (!m_recorder.waiting()) return false;
    // A store that runs the event loop keeps the nested idle call out.
    ReentryGuard::Scope scope(m_idleGuard);
    if (!scope) return false;
    ImportTransferFlag goAhead;
    const int code = m_recorder.store(m_models.current());
    if (code > 0 && std::find(m_shownCalcErrors.begin(), m_shownCalcErrors.end(), code) == m_shownCalcErrors.end()) {
        if (isMeasuring()) m_shownCalcErrors.push_back(code);
        showPublishError(code);
    }
    if (getState() == Measuring && m_models.current()) (void)m_models.current()->lockDB();
    // The lines of a stopped measurement are all stored: its decorated model is done.
    if (!isMeasuring() && m_models.isMeasurementActive() && m_recorder.pendingCount() == 0) m_models.endMeasurement();
    return false;
}

