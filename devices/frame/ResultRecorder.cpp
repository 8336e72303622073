#include "devices/frame/ResultRecorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "model/DataEvent.h"
#include "model/ImportRun.h"
#include "model/ZynImportModel.h"
#include "model/ZynModelSessionHandler.h"

ResultRecorder::ResultRecorder(EventMark mark) : m_mark(std::move(mark)) {}

ResultRecorder::~ResultRecorder() = default;

int ResultRecorder::publish(DataEvent& event) {
    if (m_mark) m_mark(event);
    return publishImport(*ZynModelSessionHandler::getInstance(), m_session, event, [this](DataEvent&) {
        if (m_document) m_document->onDataWritten();
    });
}

ResultRecorder::RunOutcome ResultRecorder::run(ZynImportModelInterface& model, int flags,
                                               const std::function<bool()>& import,
                                               const std::function<void(DataEvent&)>& beforePublish, int* errorCode) {
    if (errorCode) *errorCode = 0;
    ImportRun importRun(model);
    if (!importRun) return RunOutcome::NotBegun;
    bool ok = false;
    try {
        ok = import();
    } catch (const YXOLiteException&) {
        ok = false;  // logged by the thrower
    }
    if (!ok) return RunOutcome::ImportFailed;  // the run rolls back
    DataEvent event;
    try {
        event = importRun.commit();
    } catch (const YXOLiteException&) {
        return RunOutcome::CommitFailed;  // rolled back by the model
    }
    event.setFlags(flags);
    if (beforePublish) beforePublish(event);
    const int code = publish(event);
    if (errorCode) *errorCode = code;
    return RunOutcome::Published;
}

ResultRecorder::Batch ResultRecorder::storeBatch(ZynImportModelInterface& model, std::size_t limit) {
    Batch batch;
    const std::vector<CommentEntry> comments = m_comments;
    batch.outcome = run(model, 1 | 16, [&] {
        bool stored = false;
        for (std::size_t i = 0; i < limit && i < m_pending.size(); ++i) {
            const std::string& line = m_pending[i];
            NamedValueList fields;
            fields.reserve(m_comments.size());
            for (const CommentEntry& c : m_comments) fields.emplace_back(c.name, c.value);
            const LineOutcome result = m_lineImport(model, line, fields);
            if (result == LineOutcome::WriteFailed) {
                batch.writeFailed = true;  // the whole import rolls back
                return false;
            }
            ++batch.taken;
            if (result == LineOutcome::Rejected) {
                ZYN_LOG(LoggerInterface::WARN, "ResultRecorder::store", "FAILED to import data from: " + line);
                break;
            }
            stored = true;
            std::erase_if(m_comments, [](const CommentEntry& c) { return !c.keep; });
        }
        return stored;
    }, {}, &batch.code);
    if (batch.outcome == RunOutcome::CommitFailed) batch.writeFailed = true;
    // Only a published import, or one whose first line was garbled, is done with lines.
    const bool done = batch.outcome == RunOutcome::Published || (batch.outcome == RunOutcome::ImportFailed && !batch.writeFailed);
    if (!done) batch.taken = 0;
    // Comments go with the first line stored for good.
    if (batch.outcome != RunOutcome::Published) m_comments = comments;
    return batch;
}

bool ResultRecorder::databaseBusy(ZynImportModelInterface& model) const {
    SQLiteDBConnection* c = model.getConnection();
    const std::string path = c ? c->getPath() : databasePath();
    return !path.empty() && SQLiteDBConnection::isLockedElsewhere(path);
}

std::string ResultRecorder::refusedLinesFile(const std::string& databasePath) { return databasePath + ".refused.txt"; }

bool ResultRecorder::writeRefused() {
    if (m_refused.empty()) return true;
    std::string text;
    for (const std::string& line : m_refused) text += line + "\n";
    const int fd = ::open(m_refusedFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool ok = done == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    // A part written stays; only what is not in the file waits.
    if (ok) m_refused.clear();
    return ok;
}

void ResultRecorder::setAside(ZynImportModelInterface& model, std::string line) {
    SQLiteDBConnection* c = model.getConnection();
    const std::string path = c ? c->getPath() : databasePath();
    const std::string file = refusedLinesFile(path);
    if (file != m_refusedFile) (void)writeRefused();  // what is left for the former file goes with this one
    m_refusedFile = file;
    ZYN_LOG(LoggerInterface::ERR, "ResultRecorder::store",
            "Datenbank verweigert den Messwert, er bleibt in " + file + ": " + line);
    m_refused.push_back(std::move(line));
    ++m_refusedCount;
    const bool kept = writeRefused();
    if (!kept) ZYN_LOG(LoggerInterface::ERR, "ResultRecorder::store", "Datei nicht schreibbar: " + file);
    tellRefused(kept);
}

void ResultRecorder::tellRefused(bool kept) {
    m_notice = std::to_string(m_refusedCount) + " result(s) refused by the database, kept in " +
               (kept ? m_refusedFile : "memory only (" + m_refusedFile + " cannot be written)");
}

int ResultRecorder::store(ZynImportModelInterface* model) {
    if (!model || !m_lineImport) return 0;
    if (!m_refused.empty() && writeRefused()) tellRefused(true);
    if (m_pending.empty()) return 0;
    const Batch batch = storeBatch(*model, m_pending.size());
    const bool refused = batch.writeFailed;
    if (batch.outcome == RunOutcome::NotBegun || (refused && databaseBusy(*model))) {
        // The database is held by another writer: the lines wait, none is dropped.
        if (!m_blockedLogged) {
            m_blockedLogged = true;
            ZYN_LOG(LoggerInterface::WARN, "ResultRecorder::store",
                    "Datenbank belegt, Messwerte werden später gespeichert: " + std::to_string(m_pending.size()));
        }
        return 0;
    }
    m_blockedLogged = false;
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(batch.taken));
    if (!refused) return batch.code;
    // Refused for good: line by line, so that only the lines the database refuses are set aside.
    int code = 0;
    for (std::size_t left = m_pending.size(); left > 0 && !m_pending.empty(); --left) {
        const Batch one = storeBatch(*model, 1);
        if (one.outcome == RunOutcome::NotBegun || (one.writeFailed && databaseBusy(*model))) break;  // waits for the next call
        if (one.writeFailed) {
            setAside(*model, m_pending.front());
            m_pending.pop_front();
            continue;
        }
        if (one.taken == 0) break;
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(one.taken));
        if (code == 0) code = one.code;
    }
    return code;
}
