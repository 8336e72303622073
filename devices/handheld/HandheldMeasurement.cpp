// The handheld page's online measurement and what its window shows.
#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "comm/ConnectionState.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/StartRequest.h"
#include "devices/handheld/HandheldPageParts.h"
#include "devices/kit/DatabaseHold.h"
#include "devices/kit/InstrumentClock.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/ParameterTransfers.h"
#include "model/ImportError.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "services/TypedNumber.h"

namespace {

constexpr std::uint32_t kStrTransfer = 40110;
constexpr std::uint32_t kStrMeasuring = 40111;
constexpr std::uint32_t kStrImportSkipped = 40003;
constexpr std::uint32_t kStrNoAnswer = 33284;
constexpr std::uint32_t kStrDatabaseBusy = 40082;

}  // namespace

// Registers as the recorder's family, through which the recorder reaches lineTime(), importLine()
// and the others. The destructor withdraws this, so the recorder must outlive the object.
HandheldMeasurement::HandheldMeasurement(HandheldPageCommon& common, HandheldSettings& settings,
                                         HandheldTransfers& transfers, StartRequest& start)
    : m_common(common), m_settings(settings), m_transfers(transfers), m_start(start) {
    m_common.recorder.setFamily(this);
}

HandheldMeasurement::~HandheldMeasurement() { m_common.recorder.setFamily(nullptr); }

// Needs an existing importer, as importLine() does; linesSettled() also copes with none.
double HandheldMeasurement::lineTime(const std::string& line) const { return resultLineTime(*m_common.importer, line); }

// Both families sign with the same importer name; events of other unit types stay unmarked.
void HandheldMeasurement::markEvent(DataEvent& event) {
    if (event.getUnitType() == m_common.family.unitCode) event.addHandledBy("WDImporter");
}

ResultRecorder::LineOutcome HandheldMeasurement::importLine(ZynImportModelInterface& model, const std::string& line,
                                                            const NamedValueList& comments) {
    return importResultLineWith(*m_common.importer, model, line, comments);
}

void HandheldMeasurement::linesSettled(bool kept) {
    if (m_common.importer) m_common.importer->settleResultLines(kept);
}

// Goes through the checks from cheap to costly and starts nothing itself: at the end it sets the
// cycle's state, and the next tick calls startTick(). attach() comes first because the import
// model is asked for right after it.
void HandheldMeasurement::start() {
    const char* fn = "CHandheldPage::OnStartMeasurement";
    m_transfers.attach();
    if (!m_transfers.importModel()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Cannot start measurement without model.");
        return;
    }
    if (m_transfers.isBusy() || m_common.isMeasuring()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Cannot start measurement, device is busy already.");
        return;
    }
    if (!m_common.isConnected()) {
        m_start.autoStartPending = true;  // starts once the handheld is identified
        return;
    }
    // Every start imports the parameters (after the comment entry, which reads the catalogues):
    // a file another program holds says so at once.
    if (databaseHeldAtStart(m_common.recorder.databasePath())) {
        ZYN_LOG(LoggerInterface::WARN, fn, "database busy, the measurement does not start");
        m_common.message(instrumentText(kStrDatabaseBusy), 1);
        return;
    }
    std::vector<CommentEntry>& comments = m_common.recorder.comments();
    // With the setting off, or for type 2, the dialog is skipped and the comments already in the
    // recorder stay in use.
    if (m_settings.commentOnStart() && m_start.requestedType != 2) {
        comments.clear();
        CHandheldPageClientInterface* client = m_common.client;
        if (!client || !client->runCommentDialog(m_transfers.connection(), m_common.family.unitCode, comments)) {
            comments.clear();
            // The dialog works on the same connection, so an answer the cycle was waiting for may
            // be gone; the round begins again with a fresh query.
            m_common.cycle->restart();
            return;
        }
    }
    // A handheld that does not answer its hello within a second is busy (a menu open, a
    // measurement of its own): the parameter import would only run into its time-out.
    if (!m_transfers.isReady()) {
        m_common.message(instrumentText(kStrNoAnswer), 1);
        m_common.cycle->restart();
        return;
    }
    // While the import runs the cycle is not yet measuring, so a stop() in that time can only
    // leave its wish in m_stopAsked. The flag is cleared beforehand, so that an earlier stop does
    // not cancel this start.
    m_starting = true;
    m_stopAsked = false;
    const int code = m_transfers.runParameterImport();
    m_starting = false;
    if (code > 0) {
        // A busy database ends the start without a message from here; other errors are shown.
        if (code != ImportError::DatabaseBusy)
            m_common.message(instrumentTextWith(kStrImportSkipped, {instrumentErrorText(code)}), 0);
        return;
    }
    // Stopped while the parameters came (F6 in the meantime): no measurement.
    if (m_stopAsked) return;
    // Whether the lock was obtained is known only after setBusy(true). On failure the busy mark
    // has to go again, or the next start would be turned away as busy.
    m_transfers.setBusy(true);
    if (m_transfers.isLockFailed()) {
        m_transfers.setBusy(false);
        return;
    }
    m_common.cycle->setState(HandheldCycle::State::MeasurementStart);
}

// Sends the first measuring command; the answers are read from the next tick on, since the cycle
// ends its tick after this step.
void HandheldMeasurement::startTick() {
    if (COnlineDocumentInterface* doc = m_common.recorder.document()) doc->setAutoUpdate(true);
    (void)m_common.link.send(hhcmd::kMeasure);
    m_common.cycle->setState(HandheldCycle::State::Measuring);
}

// Handles at most one result or one end line per tick. With "555 ..." followed by "141", the first
// tick stores the result and a later one reads the "141" and asks for the next measurement, so
// measuring goes on until stop().
void HandheldMeasurement::measuringTick() {
    DeviceLink& link = m_common.link;
    ResultRecorder& recorder = m_common.recorder;
    bool stored = false;
    link.readLines(HandheldCycle::kMeasuringWindowMs, [&](std::string& line, std::uint32_t&) {
        if (line.rfind(hhcmd::kResultLine, 0) == 0) {
            recorder.add(line);
            stored = true;
            return false;
        }
        if (line.rfind(hhcmd::kMeasurementDone, 0) == 0) {
            (void)link.send(hhcmd::kMeasure);
            return false;
        }
        return true;
    });
    // Storing waits until readLines() has returned, so no database work runs inside the read
    // callback.
    if (!stored) return;
    storeWaiting();
}

void HandheldMeasurement::storeWaiting() {
    int code = 0;
    {
        // Lives for this block only, so it is gone before the message below is shown. While the
        // measurement goes on, the model is locked again after the store.
        ImportTransferFlag goAhead;
        ZynImportModelInterface* model = m_transfers.importModel();
        code = m_common.recorder.store(model);
        if (model && m_common.isMeasuring()) (void)model->lockDB();
    }
    if (code > 0) m_common.message(instrumentErrorText(code), 0);
}

// Before the measurement has begun, this leaves at most the wish for start() to find. Otherwise
// waiting lines are stored while the page still counts as busy, and only then do the cycle and the
// busy mark go back. An error of this last store is not shown.
void HandheldMeasurement::stop() {
    if (m_starting) m_stopAsked = true;
    if (!m_common.isMeasuring()) return;
    ResultRecorder& recorder = m_common.recorder;
    // Lines that wait for a free database go now, if they can.
    if (recorder.pendingCount() > 0) (void)recorder.store(m_transfers.importModel());
    // Leaves the measuring state without sending the handheld anything; a result still under way
    // is no longer recorded.
    m_common.cycle->restart();
    m_transfers.setBusy(false);
    if (COnlineDocumentInterface* doc = recorder.document()) doc->setAutoUpdate(false);
}

// --- what the window shows -------------------------------------------------------------------------

HandheldPageView::HandheldPageView(const HandheldPageCommon& common, const HandheldTransfers& transfers)
    : m_common(common), m_transfers(transfers) {}

// Gives the caption alone until the link has a unit name, then "caption [name]".
std::string HandheldPageView::getTitle() const {
    std::string title = instrumentText(m_common.family.captionId);
    if (!m_common.link.unitName().empty()) title += " [" + m_common.link.unitName() + "]";
    return title;
}

std::string HandheldPageView::getStatusText() const {
    const ResultRecorder& recorder = m_common.recorder;
    if (m_common.link.state() == CConnectionState::Connected) {
        // Must be asked before isBusy(): a measurement sets the busy mark too and would otherwise
        // be shown as a transfer.
        if (m_common.isMeasuring()) return recorder.withNotice(instrumentText(kStrMeasuring));
        if (m_transfers.isBusy()) return recorder.withNotice(instrumentText(kStrTransfer));
    }
    return recorder.withNotice(m_common.link.stateText());
}

std::string HandheldPageView::getBatteryText() const {
    // Before the first full round the status holds its defaults, and 0 volts would look like a
    // reading. The clock and data set texts stay empty for the same reason.
    if (!m_common.isConnected() || !m_common.status().roundRead) return {};
    return typednum::shownNumber(m_common.status().battery, 2);
}

std::string HandheldPageView::getClockText() const {
    if (!m_common.isConnected() || !m_common.status().roundRead) return {};
    return instrumentclock::clockText(m_common.status().deviceClock);
}

std::string HandheldPageView::getDatasetsText() const {
    if (!m_common.isConnected() || !m_common.status().roundRead) return {};
    return instrumentTextWith(m_common.family.recordTextId, {m_common.status().records});
}
