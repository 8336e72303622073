#include "devices/frame/ResultRecorder.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ImportRun.h"
#include "model/RefusedResults.h"
#include "model/ZynImportModel.h"
#include "model/ZynModelSessionHandler.h"
#include "services/ImportTransferFlag.h"
#include "services/NLSHelper.h"
#include "services/TextFill.h"
#include "services/ZynLanguageFormatter.h"

namespace {

constexpr std::uint32_t kStrDatabaseBusy = 90070;
constexpr std::uint32_t kStrRefusedKept = 90071;
constexpr std::uint32_t kStrRefusedInMemory = 90072;
constexpr std::uint32_t kStrBusyWaiting = 90073;
constexpr std::uint32_t kStrWaiting = 90074;
constexpr std::uint32_t kStrTimeStored = 90077;
constexpr std::uint32_t kStrUnreadable = 90078;
constexpr std::uint32_t kStrDamaged = 90079;
constexpr std::uint32_t kStrHeldAtTheEnd = 90075;
constexpr std::uint32_t kStrHeldAtTheClose = 90076;
constexpr std::uint32_t kStrDatabaseClosed = 90065;

constexpr const char* kLogFunction = "ResultRecorder::store";
// While the file is busy, how often a store tries whatever a look at the file says.
constexpr auto kBusyRetry = std::chrono::seconds(2);
// While no result waits, how often refused results kept in memory try their file again.
constexpr auto kRefusedRetry = std::chrono::seconds(1);

std::string text(std::uint32_t id) {
    try {
        return ZynLanguageFormatter::getInstance()->getString(id);
    } catch (const YXOLiteException&) {
        return "#" + std::to_string(id);
    }
}

std::mutex g_totalMutex;
ResultsSetAside g_total;  // what every recorder set aside at an end or a close

// Two names of one database file (the document's and its connection's may be written apart).
bool sameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (a.empty() || b.empty()) return false;
    std::error_code ea, eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea);
    const auto cb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

}  // namespace

ResultRecorder::ResultRecorder(EventMark mark) : m_mark(std::move(mark)) {}

ResultRecorder::~ResultRecorder() {
    try {
        m_retry.stop();
        m_road = nullptr;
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

void ResultRecorder::setStoreRoad(StoreRoad road) {
    m_road = std::move(road);
    if (!m_road) return;
    keepTrying();
}

void ResultRecorder::keepTrying() {
    // Without an event loop no timer would run (a tool or test without the application).
    if (!waiting() || m_retry.active() || !QCoreApplication::instance()) return;
    m_retry.startPolling(kRetryMs, [this] { retryTick(); });
}

void ResultRecorder::retryTick() {
    if (!waiting()) {
        m_retry.stop();
        return;
    }
    // Not into a store, nor into another import whose go-ahead flag a store would clear.
    if (m_storing > 0 || ImportTransferFlag::isSet()) return;
    (void)retryRefused();
    if ((m_pending.empty() && m_unpublished.empty()) || !m_road) return;
    try {
        m_road();
    } catch (const std::exception& e) {
        ZYN_LOG(LoggerInterface::ERR, kLogFunction, std::string("waiting results not stored: ") + e.what());
    }
}

ResultsSetAside ResultRecorder::finish(const EndWait& wait) {
    m_retry.stop();
    lastTry(wait);
    return setAsideWaiting(text(kStrHeldAtTheEnd));
}

ResultsSetAside ResultRecorder::databaseClosing(const std::string& database, const EndWait& wait) {
    const auto waitsForIt = [&] {
        return std::any_of(m_pending.begin(), m_pending.end(),
                           [&](const PendingResult& r) { return sameFile(r.database, database); });
    };
    if (database.empty() || !waitsForIt()) return {};
    lastTry(wait);
    // Calculations that wait are those of the file the family stores into.
    if (!m_unpublished.empty() && sameFile(m_databaseFile, database)) {
        ZYN_LOG(LoggerInterface::WARN, kLogFunction,
                std::to_string(m_unpublished.size()) +
                    " stored imports still wait for their calculation (database busy); the next open of " + database +
                    " completes them");
        m_unpublished.clear();
    }
    const ResultsSetAside report = waitsForIt() ? setAsideWaiting(text(kStrHeldAtTheClose), &database) : ResultsSetAside{};
    keepTrying();
    return report;
}

void ResultRecorder::lastTry(const EndWait& wait) {
    if (!m_road || m_storing > 0 || (m_pending.empty() && m_unpublished.empty())) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinalTryMs);
    try {
        // Tried again while another writer holds the file, within the bound.
        for (;;) {
            m_road();
            if ((m_pending.empty() && m_unpublished.empty()) || !m_busy || std::chrono::steady_clock::now() >= end) break;
            if (wait) {
                if (!wait(m_pending.size())) {
                    ZYN_LOG(LoggerInterface::WARN, kLogFunction,
                            "last try cut short, results waiting: " + std::to_string(m_pending.size()));
                    break;
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(kBusyWaitMs));
            }
        }
    } catch (const std::exception& e) {
        ZYN_LOG(LoggerInterface::ERR, kLogFunction, std::string("waiting results not stored: ") + e.what());
    }
}

ResultsSetAside ResultRecorder::setAsideWaiting(const std::string& reason, const std::string* database) {
    if (!database && !m_unpublished.empty()) {
        ZYN_LOG(LoggerInterface::WARN, kLogFunction,
                std::to_string(m_unpublished.size()) +
                    " stored imports still wait for their calculation (database busy); the next open of " +
                    (m_databaseFile.empty() ? databasePath() : m_databaseFile) + " completes them");
        m_unpublished.clear();
    }
    // The records of what waited, by the file that takes them (those of no database: none).
    std::vector<Kept> records;
    std::deque<PendingResult> left;
    for (PendingResult& result : m_pending) {
        if (database && !sameFile(result.database, *database)) {
            left.push_back(std::move(result));
            continue;
        }
        // A line stored in a batch goes with the comments entered, as its store would.
        if (!m_singleImport.import && result.comments.empty()) {
            result.comments = commentFields();
            commentsStored();
        }
        const std::string db = result.database.empty() ? (m_databaseFile.empty() ? databasePath() : m_databaseFile)
                                                       : result.database;
        records.push_back({db.empty() ? std::string() : refusedLinesFile(db), refusedRecord(result, reason)});
    }
    m_pending = std::move(left);
    ResultsSetAside report;
    if (!records.empty()) {
        m_refusedCount += records.size();
        m_reason = reason;
        endRefusalRun();
        // Refused results still in memory go with them (to their own files).
        std::vector<Kept> all(m_refused.begin(), m_refused.end());
        all.insert(all.end(), records.begin(), records.end());
        m_refused.assign(all.begin(), all.end());
        std::vector<std::string> failed;
        (void)writeRefused(&failed);
        std::size_t kept = 0;
        for (const Kept& r : records) {
            if (r.file.empty() || std::find(failed.begin(), failed.end(), r.file) != failed.end()) continue;
            ++kept;
            if (std::find(report.files.begin(), report.files.end(), r.file) == report.files.end()) report.files.push_back(r.file);
        }
        report.kept = kept;
        // Said after the write, with what it wrote.
        if (kept > 0) {
            ZYN_LOG(LoggerInterface::ERR, kLogFunction,
                    std::to_string(kept) + " results not stored (" + reason + "), written to " + report.files.front() +
                        (report.files.size() > 1 ? " and " + std::to_string(report.files.size() - 1) + " more files" : ""));
        }
        tellRefused(m_refused.empty());
    }
    // Refused results kept in memory get a last try at their files.
    if (records.empty() && !m_refused.empty()) (void)writeRefused();
    // The log keeps what no file took (at a close, what was for the closed database's file;
    // refused results of another database stay for their file's next try).
    std::deque<Kept> unwritten;
    std::deque<Kept> others;
    const std::string closedFile = database ? refusedLinesFile(*database) : std::string();
    for (Kept& k : m_refused) (database && k.file != closedFile ? others : unwritten).push_back(std::move(k));
    m_refused = std::move(others);
    if (!unwritten.empty()) {
        ZYN_LOG(LoggerInterface::ERR, kLogFunction,
                std::to_string(unwritten.size()) + " results cannot be written to " +
                    (unwritten.front().file.empty() ? std::string("a file (no database)") : unwritten.front().file) +
                    (m_writeError.empty() ? std::string() : " (" + m_writeError + ")") + ", they follow here");
        for (const Kept& k : unwritten) ZYN_LOG(LoggerInterface::ERR, kLogFunction, k.record);
        report.logged = unwritten.size();
    }
    endRefusalRun();
    if (m_pending.empty()) m_busy = false;
    {
        std::lock_guard lock(g_totalMutex);
        g_total += report;
    }
    return report;
}

ResultsSetAside ResultRecorder::setAsideSoFar() {
    std::lock_guard lock(g_totalMutex);
    return g_total;
}

void ResultRecorder::setAsideForeign(const std::string& file) {
    if (file.empty() || std::all_of(m_pending.begin(), m_pending.end(), [&](const PendingResult& r) {
            return r.database.empty() || sameFile(r.database, file);
        })) {
        return;
    }
    std::deque<PendingResult> mine;
    bool foreign = false;
    for (PendingResult& result : m_pending) {
        if (result.database.empty() || sameFile(result.database, file)) {
            mine.push_back(std::move(result));
            continue;
        }
        foreign = true;
        ZYN_LOG(LoggerInterface::ERR, kLogFunction,
                "result of " + result.database + " not stored into " + file + ", kept beside its own database: " +
                    result.line.substr(0, 60));
        keepRefused(result.database, refusedRecord(result, text(kStrDatabaseClosed)));
        ++m_refusedCount;
    }
    m_pending = std::move(mine);
    if (!foreign) return;
    m_reason = text(kStrDatabaseClosed);
    tellRefused(writeRefused());
}

std::string ResultRecorder::stateText() const {
    std::string state;
    if (m_busy) {
        state = m_pending.empty() ? text(kStrDatabaseBusy)
                                  : fillText(text(kStrBusyWaiting), {m_pending.size(), waitingDatabase()});
    } else if (!m_pending.empty() &&
               std::chrono::steady_clock::now() - m_pendingSince >= std::chrono::milliseconds(kRetryMs)) {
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
    if (m_mark) m_mark(event);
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
    if (settle && m_linesSettled) m_linesSettled(outcome == RunOutcome::Published);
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
                const LineOutcome result = m_lineImport(model, line, commentFields());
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

std::string ResultRecorder::refusedLinesFile(const std::string& databasePath) {
    return RefusedResults::fileOf(databasePath);
}

std::string ResultRecorder::refusedRecord(const PendingResult& result, const std::string& reason) const {
    RefusedResults::Record record;
    record.time = result.time > 0.0 ? result.time : (m_lineTime ? m_lineTime(result.line) : 0.0);
    if (m_origin) {
        const Origin origin = m_origin();
        record.family = origin.family;
        record.unitType = origin.unitType;
        record.unit = origin.unit;
    }
    record.reason = reason;
    record.result = result.line;
    for (const auto& [name, value] : result.comments) record.comments.emplace_back(name, value.getAsString(""));
    return RefusedResults::format(record);
}

bool ResultRecorder::writeRefused(std::vector<std::string>* failed) {
    if (m_refused.empty()) return true;
    // File by file, in order; what a file did not take stays in memory.
    std::deque<Kept> left;
    std::vector<std::string> done;
    std::vector<std::string> refusing;
    while (!m_refused.empty()) {
        const std::string file = m_refused.front().file;
        std::vector<std::string> lines;
        std::deque<Kept> others;
        std::deque<Kept> mine;
        for (Kept& k : m_refused) (k.file == file ? mine : others).push_back(std::move(k));
        for (const Kept& k : mine) lines.push_back(k.record);
        std::string error;
        if (file.empty() || !RefusedResults::append(file, lines, &error)) {
            m_writeError = file.empty() ? std::string("no database") : error;
            refusing.push_back(file);
            for (Kept& k : mine) left.push_back(std::move(k));
        } else {
            m_refusedFile = file;
        }
        m_refused = std::move(others);
    }
    m_refused = std::move(left);
    if (failed) *failed = std::move(refusing);
    return m_refused.empty();
}

void ResultRecorder::keepRefused(const std::string& database, std::string record) {
    const std::string file = database.empty() ? std::string() : refusedLinesFile(database);
    if (m_refusedFile.empty()) m_refusedFile = file;
    m_refused.push_back({file, std::move(record)});
}

void ResultRecorder::setAside(ZynImportModelInterface& model, const PendingResult& result, const std::string& why) {
    const std::string database = fileOf(model);
    const std::string file = refusedLinesFile(database);
    if (!why.empty()) m_reason = why;
    if (m_refusalRun == 0) {
        ZYN_LOG(LoggerInterface::ERR, kLogFunction,
                (why.empty() ? std::string("database refused the result") : "result not stored (" + why + ")") +
                    ", it stays in " + file + " (more are counted): " + result.line);
    }
    keepRefused(database, refusedRecord(result, m_reason));
    ++m_refusedCount;
    ++m_refusalRun;
    const bool kept = writeRefused();
    if (!kept && !m_unwritableLogged) {
        m_unwritableLogged = true;
        ZYN_LOG(LoggerInterface::ERR, kLogFunction, "file not writable (" + m_writeError + "), results stay in memory: " + file);
    }
    tellRefused(kept);
}

void ResultRecorder::setAsideDamaged(std::string line) {
    const std::string database = waitingDatabase();
    m_reason = text(kStrDamaged);
    ZYN_LOG(LoggerInterface::ERR, kLogFunction,
            "damaged line not repeated, kept as received in " +
                (database.empty() ? std::string("the log") : refusedLinesFile(database)) + ": " + line);
    keepRefused(database, refusedRecord(PendingResult{std::move(line), 0.0, {}, database}, m_reason));
    ++m_refusedCount;
    tellRefused(writeRefused());
}

void ResultRecorder::endRefusalRun() {
    if (m_refusalRun > 1) {
        ZYN_LOG(LoggerInterface::ERR, kLogFunction,
                std::to_string(m_refusalRun) + " results in a row refused by the database, set aside in " +
                    m_refusedFile + (m_refused.empty() ? "" : " (still in memory: " + std::to_string(m_refused.size()) + ")"));
    }
    m_refusalRun = 0;
    m_unwritableLogged = false;
}

void ResultRecorder::tellRefused(bool kept) {
    const std::string file = kept || m_refused.empty() ? m_refusedFile : m_refused.front().file;
    m_notice = fillText(text(kept ? kStrRefusedKept : kStrRefusedInMemory), {m_refusedCount, file});
    if (!m_reason.empty()) m_notice += ": " + m_reason;
}

void ResultRecorder::noteReason(ZynImportModelInterface& model) {
    if (SQLiteDBConnection* c = model.getConnection()) m_reason = c->getLastError();
}

bool ResultRecorder::retryRefused() {
    if (m_refused.empty()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (m_pending.empty() && now - m_lastRefusedTry < kRefusedRetry) return false;
    m_lastRefusedTry = now;
    if (!writeRefused()) return false;
    tellRefused(true);
    return true;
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
            outcome = commitRun(model, 1 | 16, [&] { return m_singleImport.import(model, result); }, event,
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
            if (m_singleImport.beforePublish) m_singleImport.beforePublish(event);
            const int published = publish(event);
            if (code == 0) code = published;
            if (m_singleImport.afterPublish) m_singleImport.afterPublish(event);
            if (m_singleImport.stored) m_singleImport.stored(done);
            continue;
        }
        const NotStored fate = m_singleImport.notStored ? m_singleImport.notStored(result, outcome) : NotStored::Waits;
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
    if (model && m_singleImport.import) return storeSingly(*model);
    if (!model || !m_lineImport) return 0;
    (void)retryRefused();
    if (m_pending.empty() && m_unpublished.empty()) return 0;
    // A look that does not wait tells whether another program holds the file; while it does
    // the lines wait (now and then a store tries all the same, should the look see a lock
    // that the store would not mind).
    const auto now = std::chrono::steady_clock::now();
    if (lockedElsewhere(*model) && (!m_busy || now - m_lastTry < kBusyRetry)) {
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
