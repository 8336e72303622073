#include "devices/frame/ResultRecorder.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/RecorderTexts.h"
#include "model/ImportRun.h"
#include "model/RefusedResults.h"
#include "model/ZynImportModel.h"
#include "model/ZynModelSessionHandler.h"
#include "platform/TestPace.h"
#include "services/ImportTransferFlag.h"
#include "services/TextFill.h"
#include "services/UnitCatalogue.h"

using namespace recorder;

namespace {
// While the file is busy, how often a store tries whatever a look at the file says (at the
// held-file pace).
constexpr int kBusyRetryMs = 2000;
}  // namespace

ResultRecorder::~ResultRecorder() {
    try {
        m_retry.stop();
        m_family = nullptr;
        (void)setAsideWaiting(text(kStrHeldAtTheEnd));
    } catch (...) {
        // Nothing leaves a destructor.
    }
}

void ResultRecorder::add(PendingResult result) {
    if (result.database.empty()) result.database = databasePath();
    if (m_pending.empty()) m_pendingSince = std::chrono::steady_clock::now();
    m_pending.push_back(std::move(result));
    keepTrying();
}

std::string ResultRecorder::waitingDatabase() const {
    if (!m_pending.empty() && !m_pending.front().database.empty()) return m_pending.front().database;
    return m_databaseFile.empty() ? databasePath() : m_databaseFile;
}

void ResultRecorder::setFamily(Family* family) {
    // A family that leaves while results wait: they go whole to the refused-lines file while it
    // can still say who measured them and when.
    if (!family && m_family && (!m_pending.empty() || !m_refused.empty())) {
        m_retry.stop();
        (void)setAsideWaiting(text(kStrHeldAtTheEnd));
    }
    m_family = family;
    if (m_family) keepTrying();
}

ResultRecorder::Origin ResultRecorder::originOf(const DeviceLink& link) {
    const units::UnitType* unit = units::find(link.unitType());
    return {unit ? std::string(unit->family) : std::string(), link.unitType(), link.unitName()};
}

int ResultRecorder::retryMs() { return platform::heldFileWaitMs(kRetryMs); }

int ResultRecorder::finalTryMs() { return platform::heldFileWaitMs(kFinalTryMs); }

bool ResultRecorder::takeRoad() { return m_family && m_family->takeStoreRoad(); }

void ResultRecorder::keepTrying() {
    // Without an event loop no timer would run (a tool or test without the application).
    if (!waiting() || m_retry.active() || !QCoreApplication::instance()) return;
    m_retry.startPolling(retryMs(), [this] { retryTick(); });
}

void ResultRecorder::retryTick() {
    if (!waiting()) {
        m_retry.stop();
        return;
    }
    // Not into a store, nor into another import whose go-ahead flag a store would clear.
    if (m_storing > 0 || ImportTransferFlag::isSet()) return;
    (void)retryRefused();
    if (m_pending.empty() && m_unpublished.empty()) return;
    try {
        (void)takeRoad();
    } catch (const std::exception& e) {
        ZYN_LOG(LoggerInterface::ERR, kLogFunction, std::string("waiting results not stored: ") + e.what());
    }
}

std::string ResultRecorder::stateText() const {
    std::string state;
    if (m_busy) {
        state = m_pending.empty() ? text(kStrDatabaseBusy)
                                  : fillText(text(kStrBusyWaiting), {m_pending.size(), waitingDatabase()});
    } else if (!m_pending.empty() &&
               std::chrono::steady_clock::now() - m_pendingSince >= std::chrono::milliseconds(retryMs())) {
        state = fillText(text(kStrWaiting), {m_pending.size(), waitingDatabase()});
    }
    if (!m_notice.empty()) state += (state.empty() ? "" : " - ") + m_notice;
    return state;
}

std::string ResultRecorder::withNotice(const std::string& status) const {
    std::string result = status;
    if (m_busy) result += " - " + text(kStrDatabaseBusy);
    if (!m_notice.empty()) result += " - " + m_notice;
    return result;
}

int ResultRecorder::publish(DataEvent& event) {
    if (m_family) m_family->markEvent(event);
    return publishImport(*ZynModelSessionHandler::getInstance(), m_session, event, [this](DataEvent&) {
        if (m_document) m_document->onDataWritten();
    });
}

ResultRecorder::RunOutcome ResultRecorder::commitRun(ZynImportModelInterface& model, int flags,
                                                     const std::function<bool()>& import, DataEvent& event, bool quiet,
                                                     bool settle) {
    RunOutcome outcome = RunOutcome::Published;
    {
        LogSilence silence(quiet);
        ImportRun importRun(model);
        if (!importRun) {
            outcome = RunOutcome::NotBegun;
        } else {
            bool ok = false;
            try {
                ok = import();
            } catch (const YXOLiteException&) {
                ok = false;  // logged by the thrower
            }
            if (!ok) {
                outcome = RunOutcome::ImportFailed;
                importRun.rollback();
            } else {
                try {
                    event = importRun.commit();
                    event.setFlags(flags);
                } catch (const YXOLiteException&) {
                    outcome = RunOutcome::CommitFailed;  // rolled back by the model
                }
            }
        }
    }
    if (settle && m_family) m_family->linesSettled(outcome == RunOutcome::Published);
    return outcome;
}

ResultRecorder::RunOutcome ResultRecorder::commitOnly(ZynImportModelInterface& model, const std::function<bool()>& import) {
    DataEvent event;
    return commitRun(model, 0, import, event, false, false);
}

NamedValueList ResultRecorder::commentFields() const {
    NamedValueList fields;
    fields.reserve(m_comments.size());
    for (const CommentEntry& c : m_comments) fields.emplace_back(c.name, c.value);
    return fields;
}

void ResultRecorder::commentsStored() {
    std::erase_if(m_comments, [](const CommentEntry& c) { return !c.keep; });
}

ResultRecorder::RunOutcome ResultRecorder::run(ZynImportModelInterface& model, int flags,
                                               const std::function<bool()>& import, const EventHook& beforePublish,
                                               int* errorCode, const EventHook& afterPublish) {
    if (errorCode) *errorCode = 0;
    DataEvent event;
    const RunOutcome outcome = commitRun(model, flags, import, event);
    if (outcome != RunOutcome::Published) return outcome;
    if (beforePublish) beforePublish(event);
    const int code = publish(event);
    if (errorCode) *errorCode = code;
    if (afterPublish) afterPublish(event);
    return outcome;
}

ResultRecorder::Batch ResultRecorder::storeBatch(ZynImportModelInterface& model, std::size_t limit, bool quiet) {
    Batch batch;
    const std::vector<CommentEntry> comments = m_comments;
    DataEvent event;
    {
        SQLiteDBConnection::BusyBudget wait(model.getConnection(), kBusyWaitMs);
        batch.outcome = commitRun(model, 1 | 16, [&] {
            bool stored = false;
            for (std::size_t i = 0; i < limit && i < m_pending.size(); ++i) {
                const std::string& line = m_pending[i].line;
                const LineOutcome result = m_family->importLine(model, line, commentFields());
                if (result == LineOutcome::WriteFailed) {
                    batch.writeFailed = true;  // the whole import rolls back
                    return false;
                }
                if (result == LineOutcome::Postponed) {
                    batch.postponed = true;  // rolled back, every line waits
                    return false;
                }
                ++batch.taken;
                if (result == LineOutcome::Present) {
                    batch.present.push_back(i);
                    continue;
                }
                if (result == LineOutcome::Rejected) {
                    ZYN_LOG(LoggerInterface::WARN, kLogFunction, "FAILED to import data from: " + line);
                    batch.garbled = i;
                    break;
                }
                stored = true;
                commentsStored();
            }
            return stored;
        }, event, quiet);
        if (batch.outcome == RunOutcome::CommitFailed) batch.writeFailed = true;
        batch.busy = batch.outcome == RunOutcome::NotBegun || (batch.writeFailed && wait.foundBusy());
    }
    if (batch.writeFailed && !batch.busy) noteReason(model);
    // Only a committed import, or one whose first line was garbled, is done with lines.
    const bool done = batch.outcome == RunOutcome::Published ||
                      (batch.outcome == RunOutcome::ImportFailed && !batch.writeFailed && !batch.postponed);
    if (!done) batch.taken = 0;
    // A line whose time is stored already, or one that cannot be read, is not lost without a
    // word: it is kept whole beside the database.
    if (done) {
        for (std::size_t i : batch.present) setAside(model, m_pending[i], text(kStrTimeStored));
        if (batch.garbled) setAside(model, m_pending[*batch.garbled], text(kStrUnreadable));
    }
    // Comments go with the first line stored for good.
    if (batch.outcome != RunOutcome::Published) m_comments = comments;
    if (batch.outcome == RunOutcome::Published) {
        batch.code = publishWhenFree(model, event, batch.busy);
        // The calculators (or the document) found the file busy: they run again once it is free.
        if (batch.busy) m_unpublished.push_back(event);
    }
    return batch;
}

int ResultRecorder::publishWhenFree(ZynImportModelInterface& model, const DataEvent& event, bool& busy) {
    // A writer that waited for the commit takes the file at once: then no calculator and no
    // reload of the document runs over the held file.
    busy = lockedElsewhere(model);
    if (busy) return 0;
    SQLiteDBConnection::BusyBudget wait(model.getConnection(), kBusyWaitMs);
    DataEvent sent = event;
    const int code = publish(sent);
    busy = wait.foundBusy();
    return busy ? 0 : code;
}

bool ResultRecorder::publishWaiting(ZynImportModelInterface& model, int& code) {
    if (m_unpublished.empty()) return true;
    // As after a commit, the file's reservation is given up for the calculators; another
    // writer of the program that holds it is waited for.
    {
        LogSilence quiet(m_busy);
        if (!model.lockDB()) return false;
        (void)model.releaseDB();
    }
    while (!m_unpublished.empty()) {
        bool busy = false;
        const int published = publishWhenFree(model, m_unpublished.front(), busy);
        if (busy) return false;
        m_unpublished.pop_front();
        if (code == 0) code = published;
    }
    return true;
}

bool ResultRecorder::lockedElsewhere(ZynImportModelInterface& model) const {
    const std::string path = fileOf(model);
    return !path.empty() && SQLiteDBConnection::isLockedElsewhere(path);
}

std::string ResultRecorder::fileOf(ZynImportModelInterface& model) const {
    SQLiteDBConnection* c = model.getConnection();
    return c ? c->getPath() : databasePath();
}

void ResultRecorder::noteBusy(bool busy) {
    if (busy && !m_busy) {
        m_storedWhenBusy = m_storedCount;
        ZYN_LOG(LoggerInterface::WARN, kLogFunction,
                "database busy, results are stored later: " + std::to_string(m_pending.size()) +
                    (m_unpublished.empty() ? "" : ", calculations waiting: " + std::to_string(m_unpublished.size())));
    } else if (!busy && m_busy) {
        ZYN_LOG(LoggerInterface::WARN, kLogFunction,
                "database free again, results stored since it was busy: " +
                    std::to_string(m_storedCount - m_storedWhenBusy) + ", waiting: " + std::to_string(m_pending.size()));
    }
    m_busy = busy;
}

void ResultRecorder::noteReason(ZynImportModelInterface& model) {
    if (SQLiteDBConnection* c = model.getConnection()) m_reason = c->getLastError();
}

int ResultRecorder::storeSingly(ZynImportModelInterface& model) {
    (void)retryRefused();
    int code = 0;
    bool busy = false;
    while (!m_pending.empty()) {
        const PendingResult& result = m_pending.front();
        DataEvent event;
        RunOutcome outcome = RunOutcome::NotBegun;
        {
            SQLiteDBConnection::BusyBudget wait(model.getConnection(), kBusyWaitMs);
            // A run of refusals is logged once, and so is a busy period.
            outcome = commitRun(model, 1 | 16, [&] { return m_family->importResult(model, result); }, event,
                                m_refusalRun > 0 || m_busy);
            // A write that another program's hold on the file refused: the result waits, as one
            // whose import could not begin.
            if (outcome != RunOutcome::Published && wait.foundBusy()) outcome = RunOutcome::NotBegun;
        }
        if (outcome == RunOutcome::ImportFailed || outcome == RunOutcome::CommitFailed) noteReason(model);
        if (outcome == RunOutcome::Published) {
            // Committed: it leaves the queue before anything the calculators do can throw.
            const PendingResult done = std::move(m_pending.front());
            m_pending.pop_front();
            ++m_storedCount;
            endRefusalRun();
            m_family->beforePublish(event);
            const int published = publish(event);
            if (code == 0) code = published;
            m_family->afterPublish(event);
            m_family->resultStored(done);
            continue;
        }
        const NotStored fate = m_family->resultNotStored(result, outcome);
        if (fate == NotStored::Waits) {
            busy = outcome == RunOutcome::NotBegun;
            break;  // it and those after it wait for the next call
        }
        if (fate == NotStored::Refused) setAside(model, result);
        m_pending.pop_front();
    }
    noteBusy(busy);
    return code;
}

int ResultRecorder::store(ZynImportModelInterface* model) {
    if (model) {
        if (std::string file = fileOf(*model); !file.empty()) m_databaseFile = std::move(file);
    }
    int code = 0;
    {
        struct Storing {
            int& depth;
            explicit Storing(int& d) : depth(d) { ++depth; }
            ~Storing() { --depth; }
        } storing(m_storing);
        code = storeWaiting(model);
    }
    keepTrying();
    return code;
}

int ResultRecorder::storeWaiting(ZynImportModelInterface* model) {
    if (model) setAsideForeign(fileOf(*model));
    if (!model || !m_family) return 0;
    if (m_family->storesSingly()) return storeSingly(*model);
    (void)retryRefused();
    if (m_pending.empty() && m_unpublished.empty()) return 0;
    // A look that does not wait tells whether another program holds the file; while it does
    // the lines wait (now and then a store tries all the same, should the look see a lock
    // that the store would not mind).
    const auto now = std::chrono::steady_clock::now();
    const auto retry = std::chrono::milliseconds(platform::heldFileWaitMs(kBusyRetryMs));
    if (lockedElsewhere(*model) && (!m_busy || now - m_lastTry < retry)) {
        if (!m_busy) m_lastTry = now;
        noteBusy(true);
        return 0;
    }
    m_lastTry = now;
    int code = 0;
    if (!publishWaiting(*model, code)) {
        noteBusy(true);
        return 0;
    }
    if (m_pending.empty()) {
        noteBusy(false);
        return code;
    }
    // A run of refusals is logged once, and so is a busy period.
    const bool quiet = m_refusalRun > 0 || m_busy;
    const Batch batch = storeBatch(*model, m_pending.size(), quiet);
    if (batch.postponed) return code;  // every line waits for the next try
    if (batch.busy && batch.outcome != RunOutcome::Published) {
        noteBusy(true);  // the lines wait, none is dropped
        return code;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(batch.taken));
    if (batch.outcome == RunOutcome::Published) {
        m_storedCount += batch.stored();
        endRefusalRun();
    }
    if (code == 0) code = batch.code;
    if (!batch.writeFailed || batch.busy) {
        noteBusy(batch.busy);
        return code;
    }
    // Refused for good: line by line, so that only the lines the database refuses are set
    // aside; the first refusal's reason is in the log already.
    for (std::size_t left = m_pending.size(); left > 0 && !m_pending.empty(); --left) {
        const Batch one = storeBatch(*model, 1, true);
        if (one.postponed) return code;
        if (one.writeFailed && !one.busy) {
            setAside(*model, m_pending.front());
            m_pending.pop_front();
            continue;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(one.taken));
        if (one.outcome == RunOutcome::Published) {
            m_storedCount += one.stored();
            endRefusalRun();
            if (code == 0) code = one.code;
        }
        if (one.busy) {
            noteBusy(true);  // the rest waits for the next call
            return code;
        }
        if (one.taken == 0) break;
    }
    noteBusy(false);
    return code;
}
