// What the result recorder keeps when it cannot store: the end's and a close's last try and
// set-aside, results of another database, and the refused-lines file beside each database.

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"
#include "devices/frame/RecorderTexts.h"
#include "devices/frame/ResultRecorder.h"
#include "model/RefusedResults.h"
#include "model/ZynImportModel.h"
#include "services/TextFill.h"

using namespace recorder;

namespace {

// While no result waits, how often refused results kept in memory try their file again.
constexpr auto kRefusedRetry = std::chrono::seconds(1);

std::mutex g_totalMutex;
ResultsSetAside g_total;  // what every recorder set aside at an end or a close

}  // namespace

ResultsSetAside ResultRecorder::finish(const EndWait& wait) {
    m_retry.stop();
    lastTry(wait);
    return setAsideWaiting(text(kStrHeldAtTheEnd));
}

ResultsSetAside ResultRecorder::databaseClosing(const std::string& database, const EndWait& wait) {
    const auto waitsForIt = [&] {
        return std::any_of(m_pending.begin(), m_pending.end(),
                           [&](const PendingResult& r) { return FileHelper::sameFile(r.database, database); });
    };
    if (database.empty() || !waitsForIt()) return {};
    lastTry(wait);
    // Calculations that wait are those of the file the family stores into.
    if (FileHelper::sameFile(m_databaseFile, database)) dropUnpublished(database);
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

void ResultRecorder::dropUnpublished(const std::string& database) {
    if (m_unpublished.empty()) return;
    ZYN_LOG(LoggerInterface::WARN, kLogFunction,
            std::to_string(m_unpublished.size()) +
                " stored imports still wait for their calculation (database busy); the next open of " + database +
                " completes them");
    m_unpublished.clear();
}

ResultsSetAside ResultRecorder::setAsideWaiting(const std::string& reason, const std::string* database) {
    if (!database) dropUnpublished(m_databaseFile.empty() ? databasePath() : m_databaseFile);
    // The records of what waited, by the file that takes them (those of no database: none).
    std::vector<Kept> records;
    std::deque<PendingResult> left;
    for (PendingResult& result : m_pending) {
        if (database && !FileHelper::sameFile(result.database, *database)) {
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
        m_refused.insert(m_refused.end(), records.begin(), records.end());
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

bool ResultRecorder::retryRefused() {
    if (m_refused.empty()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (m_pending.empty() && now - m_lastRefusedTry < kRefusedRetry) return false;
    m_lastRefusedTry = now;
    if (!writeRefused()) return false;
    tellRefused(true);
    return true;
}
