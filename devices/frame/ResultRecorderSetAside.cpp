// What the result recorder keeps when it cannot store: the last try and the set-aside of an
// end, a close or a unit change, results of another database, and the refused-lines file beside
// each database.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <thread>

#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"
#include "devices/frame/RecorderTexts.h"
#include "devices/frame/ResultRecorder.h"
#include "model/RefusedResults.h"
#include "model/ZynImportModel.h"
#include "services/AppDirs.h"
#include "services/TextFill.h"

using namespace recorder;

namespace {

// While no result waits, how often refused results kept in memory try their file again.
constexpr auto kRefusedRetry = std::chrono::seconds(1);

// The reason in the refused-lines file of what still waits after the last try.
std::uint32_t reasonOf(LastTryOccasion occasion) {
    switch (occasion) {
        case LastTryOccasion::Close: return kStrHeldAtTheClose;
        case LastTryOccasion::UnitChange: return kStrHeldAtTheUnitChange;
        case LastTryOccasion::End: break;
    }
    return kStrHeldAtTheEnd;
}

}  // namespace

// Order matters here: tryAgain stores what it can, setAsideWaiting takes what is left, and
// keepTrying comes last, for results of other databases that may still wait. A close without a
// database name is handled like the end of the program and concerns all results.
ResultsSetAside ResultRecorder::lastTry(LastTryOccasion occasion, const std::string& database, const EndWait& wait) {
    // A close of one database: only its results (those of other databases wait on).
    const bool one = occasion == LastTryOccasion::Close && !database.empty();
    // Asked twice, because tryAgain may shorten m_pending: before the try, to leave a close alone
    // that concerns no waiting result, and after it, to see whether anything is left to set aside.
    const auto waitsForIt = [&] {
        return std::any_of(m_pending.begin(), m_pending.end(),
                           [&](const PendingResult& r) { return FileHelper::sameFile(r.database, database); });
    };
    if (one && !waitsForIt()) return {};
    m_retry.stop();
    tryAgain(wait);
    // Calculations that wait are those of the file the family stores into.
    if (one && FileHelper::sameFile(m_databaseFile, database)) dropUnpublished(database);
    // Without a single database setAsideWaiting runs even when nothing waits, since it also gives
    // refused results in memory their last try and drops the waiting calculations. After a close
    // that stored everything, the report is simply empty.
    const ResultsSetAside report =
        !one || waitsForIt() ? setAsideWaiting(text(reasonOf(occasion)), one ? &database : nullptr) : ResultsSetAside{};
    keepTrying();
    return report;
}

// Does nothing without a family, while a store is running (m_storing above 0) or when neither
// results nor calculations wait. What it cannot store stays in m_pending for the caller to set
// aside.
void ResultRecorder::tryAgain(const EndWait& wait) {
    if (!m_family || m_storing > 0 || (m_pending.empty() && m_unpublished.empty())) return;
    // The end is fixed once, before the first try. The clock is read after a try, so at least one
    // takes place even with a bound of 0, and the last one may run past the end.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(finalTryMs());
    try {
        // Tried again while another writer holds the file, within the bound.
        while (takeRoad()) {
            // Trying again helps only against a busy file: with m_busy false the cause is another
            // one, and waiting would merely use up the time.
            if ((m_pending.empty() && m_unpublished.empty()) || !m_busy || std::chrono::steady_clock::now() >= end) break;
            if (wait) {
                // The callback gets the number of waiting results, which can be 0 while only
                // calculations wait.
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
        // The exception ends here, so that lastTry still goes on to set the waiting results aside
        // and none is lost with it.
        ZYN_LOG(LoggerInterface::ERR, kLogFunction, std::string("waiting results not stored: ") + e.what());
    }
}

// Clears only the list of calculations to be made up for. The imports themselves are already
// stored, so no result has to go to a refused-lines file.
void ResultRecorder::dropUnpublished(const std::string& database) {
    if (m_unpublished.empty()) return;
    ZYN_LOG(LoggerInterface::WARN, kLogFunction,
            std::to_string(m_unpublished.size()) +
                " stored imports still wait for their calculation (database busy); the next open of " + database +
                " completes them");
    m_unpublished.clear();
}

// Moves waiting results from m_pending over m_refused into their files. A null `database` takes
// them all, otherwise those of other databases stay in the queue. The report counts what this call
// set aside as kept, and what had to go to the log as logged, which can include results refused
// earlier.
ResultsSetAside ResultRecorder::setAsideWaiting(const std::string& reason, const std::string* database) {
    if (!database) dropUnpublished(m_databaseFile.empty() ? databasePath() : m_databaseFile);
    // The records of what waited, by the file that takes them (those of no database: none).
    std::vector<Kept> records;
    std::deque<PendingResult> left;
    // True as well without a family: only a family that stores singly leaves its results without
    // the entered comments here.
    const bool lines = !m_family || !m_family->storesSingly();
    for (PendingResult& result : m_pending) {
        if (database && !FileHelper::sameFile(result.database, *database)) {
            left.push_back(std::move(result));
            continue;
        }
        // A line stored in a batch goes with the comments entered, as its store would.
        if (lines && result.comments.empty()) {
            result.comments = commentFields();
            commentsStored();
        }
        // A result without a database goes to the open file, or else to the configured path. If
        // that is empty too, the record gets no file name, writeRefused counts it as refused, and
        // it ends in the log.
        const std::string db = result.database.empty() ? (m_databaseFile.empty() ? databasePath() : m_databaseFile)
                                                       : result.database;
        records.push_back({db.empty() ? std::string() : refusedLinesFile(db), refusedRecord(result, reason)});
    }
    m_pending = std::move(left);
    ResultsSetAside report;
    if (!records.empty()) {
        // Counted before the write, so the number in the notice includes results that no file
        // takes.
        m_refusedCount += records.size();
        m_reason = reason;
        // The run is closed before the new records join m_refused, because its log line gives the
        // size of m_refused as what is still in memory.
        endRefusalRun();
        // Refused results still in memory go with them (to their own files).
        m_refused.insert(m_refused.end(), records.begin(), records.end());
    }
    // Refused results kept in memory get a last try at their files.
    FailedFiles failed;
    (void)writeRefused(&failed);
    // writeRefused takes or refuses a file's records as a whole, so the file name alone decides.
    // With three records for A and two for B, and B refusing, A gets kept = 3 here and
    // logUnwritten later gives B logged = 2. Older refused results written by the same call are
    // not counted.
    for (const Kept& r : records) {
        const bool refused = r.file.empty() || std::any_of(failed.begin(), failed.end(), [&](const auto& f) {
                                 return f.first == r.file;
                             });
        if (!refused) ++report.entry(RefusedResults::databaseOf(r.file), r.file).kept;
    }
    // Said after the write, with what it wrote.
    for (const ResultsSetAside::File& f : report.files) {
        ZYN_LOG(LoggerInterface::ERR, kLogFunction,
                std::to_string(f.kept) + " results not stored (" + reason + "), written to " + f.file);
    }
    // The log keeps what no file took (at a close, what was for the closed database's file;
    // refused results of another database stay for their file's next try).
    const std::string closedFile = database ? refusedLinesFile(*database) : std::string();
    // Has to come before tellRefused: it empties m_refused of what it logs and may change
    // m_refusedFile, and the notice is built from both.
    logUnwritten(report, failed, database ? &closedFile : nullptr);
    if (!records.empty()) tellRefused(m_refused.empty());
    // Closes a run also when no records were made and the call above was skipped. After that call
    // the run is 0, and this one logs nothing.
    endRefusalRun();
    // Results of another database may still wait for a busy file, so the mark goes only with the
    // last of them.
    if (m_pending.empty()) m_busy = false;
    return report;
}

// Takes the records that no file accepted out of m_refused and writes them to the log, then to the
// file beside it. With `closedFile` given, only the records of that file are taken, and those
// without a file name stay in memory too.
void ResultRecorder::logUnwritten(ResultsSetAside& report, const FailedFiles& failed, const std::string* closedFile) {
    std::deque<Kept> others;
    std::deque<Kept> unwritten;
    for (Kept& k : m_refused) (closedFile && k.file != *closedFile ? others : unwritten).push_back(std::move(k));
    m_refused = std::move(others);
    // File by file, in the order they came.
    while (!unwritten.empty()) {
        // A copy, because the partition and the erase below move the element it comes from.
        const std::string file = unwritten.front().file;
        const auto reason = std::find_if(failed.begin(), failed.end(), [&](const auto& f) { return f.first == file; });
        const std::string error = reason != failed.end() ? reason->second : m_writeError;
        // Brings the records of this file to the front and keeps the order within both groups. For
        // the files A, B, A the result is A, A, B with `mine` at index 2, so count is 2.
        const auto mine = std::stable_partition(unwritten.begin(), unwritten.end(),
                                                [&](const Kept& k) { return k.file == file; });
        const auto count = static_cast<std::size_t>(mine - unwritten.begin());
        ZYN_LOG(LoggerInterface::ERR, kLogFunction,
                std::to_string(count) + " results cannot be written to " +
                    (file.empty() ? std::string("a file (no database)") : file) +
                    (error.empty() ? std::string() : " (" + error + ")") + ", they follow here");
        std::vector<std::string> records;
        for (auto k = unwritten.begin(); k != mine; ++k) {
            // Logged first, since the next line moves the text away.
            ZYN_LOG(LoggerInterface::ERR, kLogFunction, k->record);
            records.push_back(std::move(k->record));
        }
        const std::string database = file.empty() ? std::string() : RefusedResults::databaseOf(file);
        ResultsSetAside::File& entry = report.entry(database, file);
        entry.logged += count;
        entry.error = error;
        // Kept beside the log as well, where no rotation of the log removes them.
        const std::string besideLog = RefusedResults::besideTheLog(getUserDataDir());
        std::string besideError;
        if (RefusedResults::appendBesideTheLog(besideLog, database, file, error, records, &besideError)) {
            entry.besideLog = besideLog;
            // The notice takes its file name from m_refusedFile, so it must point to the place
            // that really holds the results.
            m_refusedFile = besideLog;
            ZYN_LOG(LoggerInterface::ERR, kLogFunction, std::to_string(count) + " results kept in " + besideLog);
        } else {
            entry.besideLog.clear();
            m_refusedFile = getUserDataDir() + "Error.log";
            ZYN_LOG(LoggerInterface::ERR, kLogFunction,
                    std::to_string(count) + " results kept only in the log, " + besideError);
        }
        // The front record matches its own file, so at least one goes in each pass and the loop
        // ends.
        unwritten.erase(unwritten.begin(), mine);
    }
}

// Takes results of other databases out of the queue before they could go into `file`. Those
// without a database name count as belonging to `file` and stay, in their order.
void ResultRecorder::setAsideForeign(const std::string& file) {
    // Also true for an empty queue. In the usual case, with nothing foreign waiting, the queue is
    // not rebuilt.
    if (file.empty() || std::all_of(m_pending.begin(), m_pending.end(), [&](const PendingResult& r) {
            return r.database.empty() || FileHelper::sameFile(r.database, file);
        })) {
        return;
    }
    std::deque<PendingResult> mine;
    bool foreign = false;
    for (PendingResult& result : m_pending) {
        if (result.database.empty() || FileHelper::sameFile(result.database, file)) {
            mine.push_back(std::move(result));
            continue;
        }
        foreign = true;
        // The log shows at most the first 60 characters, while the record made below holds the
        // whole line.
        ZYN_LOG(LoggerInterface::ERR, kLogFunction,
                "result of " + result.database + " not stored into " + file + ", kept beside its own database: " +
                    result.line.substr(0, 60));
        keepRefused(result.database, refusedRecord(result, text(kStrDatabaseClosed)));
        ++m_refusedCount;
    }
    m_pending = std::move(mine);
    if (!foreign) return;
    m_reason = text(kStrDatabaseClosed);
    // One write after the loop serves all the records queued above, and its result decides which
    // notice is shown.
    tellRefused(writeRefused());
}

std::string ResultRecorder::refusedLinesFile(const std::string& databasePath) {
    return RefusedResults::fileOf(databasePath);
}

std::string ResultRecorder::refusedRecord(const PendingResult& result, const std::string& reason) const {
    RefusedResults::Record record;
    // The result's own time counts when it is above 0, otherwise the family reads it from the
    // line. Without a family it stays 0.
    record.time = result.time > 0.0 ? result.time : (m_family ? m_family->lineTime(result.line) : 0.0);
    const Origin who = origin();
    record.family = who.family;
    record.unitType = who.unitType;
    record.unit = who.unit;
    record.reason = reason;
    record.result = result.line;
    for (const auto& [name, value] : result.comments) record.comments.emplace_back(name, value.getAsString(""));
    return RefusedResults::format(record);
}

// Returns true when nothing is left in memory. `failed`, when given, receives each refusing file
// once with its error. Records that stay behind are afterwards grouped by file, in their old order
// within each.
bool ResultRecorder::writeRefused(FailedFiles* failed) {
    // Cleared before the early return, so the caller sees no entries of a former write.
    if (failed) failed->clear();
    if (m_refused.empty()) return true;
    // File by file, in order; what a file did not take stays in memory.
    std::deque<Kept> left;
    FailedFiles refusing;
    while (!m_refused.empty()) {
        const std::string file = m_refused.front().file;
        std::vector<std::string> lines;
        std::deque<Kept> others;
        std::deque<Kept> mine;
        // Each pass takes all records of the front file out of the queue, so a file is opened for
        // one append however its records are mixed with others.
        for (Kept& k : m_refused) (k.file == file ? mine : others).push_back(std::move(k));
        for (const Kept& k : mine) lines.push_back(k.record);
        std::string error;
        // An empty file name is refused without an attempt to write.
        if (file.empty() || !RefusedResults::append(file, lines, &error)) {
            m_writeError = file.empty() ? std::string("no database") : error;
            refusing.emplace_back(file, m_writeError);
            for (Kept& k : mine) left.push_back(std::move(k));
        } else {
            // With several files the last one that took its records gives the name for the notice.
            m_refusedFile = file;
        }
        m_refused = std::move(others);
    }
    m_refused = std::move(left);
    if (failed) *failed = std::move(refusing);
    return m_refused.empty();
}

// Only queues the record: the caller has to call writeRefused afterwards. The file name is noted
// here if there is none yet, so that a notice can name one before any write has succeeded.
void ResultRecorder::keepRefused(const std::string& database, std::string record) {
    const std::string file = database.empty() ? std::string() : refusedLinesFile(database);
    if (m_refusedFile.empty()) m_refusedFile = file;
    m_refused.push_back({file, std::move(record)});
}

// Queues one refused result and tries the write at once. An empty `why` leaves m_reason as it is,
// and the record then carries that earlier reason.
void ResultRecorder::setAside(ZynImportModelInterface& model, const PendingResult& result, const std::string& why) {
    const std::string database = fileOf(model);
    const std::string file = refusedLinesFile(database);
    if (!why.empty()) m_reason = why;
    // Only the first result of a run is logged with its line. Later ones raise m_refusalRun, and
    // endRefusalRun logs the total.
    if (m_refusalRun == 0) {
        ZYN_LOG(LoggerInterface::ERR, kLogFunction,
                (why.empty() ? std::string("database refused the result") : "result not stored (" + why + ")") +
                    ", it stays in " + file + " (more are counted): " + result.line);
    }
    keepRefused(database, refusedRecord(result, m_reason));
    ++m_refusedCount;
    ++m_refusalRun;
    const bool kept = writeRefused();
    // Said once per run, since endRefusalRun clears the mark. Otherwise a file that cannot be
    // written would add a line for every refused result.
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
    // Time 0.0 makes refusedRecord look for the time in the line itself. The line is moved here,
    // so the log entry above has to come first.
    keepRefused(database, refusedRecord(PendingResult{std::move(line), 0.0, {}, database}, m_reason));
    ++m_refusedCount;
    tellRefused(writeRefused());
}

void ResultRecorder::endRefusalRun() {
    // A run of one has already been logged in full by setAside, so the summary starts at two.
    if (m_refusalRun > 1) {
        ZYN_LOG(LoggerInterface::ERR, kLogFunction,
                std::to_string(m_refusalRun) + " results in a row refused by the database, set aside in " +
                    m_refusedFile + (m_refused.empty() ? "" : " (still in memory: " + std::to_string(m_refused.size()) + ")"));
    }
    m_refusalRun = 0;
    m_unwritableLogged = false;
}

// Sets the notice from the total count and a file: the one last noted when all is kept, otherwise
// the file of the first record still in memory.
void ResultRecorder::tellRefused(bool kept) {
    const std::string file = kept || m_refused.empty() ? m_refusedFile : m_refused.front().file;
    m_notice = fillText(text(kept ? kStrRefusedKept : kStrRefusedInMemory), {m_refusedCount, file});
    if (!m_reason.empty()) m_notice += ": " + m_reason;
}

bool ResultRecorder::retryRefused() {
    if (m_refused.empty()) return true;
    const auto now = std::chrono::steady_clock::now();
    // The pause applies only while no result waits: a call 0.4 s after the last try returns false
    // without touching a file, one after 1 s tries again. With results waiting, every call tries.
    if (m_pending.empty() && now - m_lastRefusedTry < kRefusedRetry) return false;
    m_lastRefusedTry = now;
    if (!writeRefused()) return false;
    // Replaces the notice that results are still in memory, now that their files have taken them.
    tellRefused(true);
    return true;
}
