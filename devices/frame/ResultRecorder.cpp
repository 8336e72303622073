#include "devices/frame/ResultRecorder.h"

#include <algorithm>

#include "DBCommon/Logger.h"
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

int ResultRecorder::store(ZynImportModelInterface* model) {
    if (m_pending.empty()) return 0;
    if (!model || !m_lineImport) return 0;
    std::size_t taken = 0;
    bool writeFailed = false;
    int code = 0;
    const std::vector<CommentEntry> comments = m_comments;
    const RunOutcome outcome = run(*model, 1 | 16, [&] {
        bool stored = false;
        for (const std::string& line : m_pending) {
            NamedValueList comments;
            comments.reserve(m_comments.size());
            for (const CommentEntry& c : m_comments) comments.emplace_back(c.name, c.value);
            const LineOutcome result = m_lineImport(*model, line, comments);
            if (result == LineOutcome::WriteFailed) {
                writeFailed = true;  // only a garbled line before it would have been taken; none was
                return false;
            }
            ++taken;
            if (result == LineOutcome::Rejected) {
                ZYN_LOG(LoggerInterface::WARN, "ResultRecorder::store", "FAILED to import data from: " + line);
                break;
            }
            stored = true;
            std::erase_if(m_comments, [](const CommentEntry& c) { return !c.keep; });
        }
        return stored;
    }, {}, &code);
    switch (outcome) {
        case RunOutcome::NotBegun:
            // The database is held by another writer: the lines wait, none is dropped.
            if (!m_blockedLogged) {
                m_blockedLogged = true;
                ZYN_LOG(LoggerInterface::WARN, "ResultRecorder::store",
                        "Datenbank belegt, Messwerte werden später gespeichert: " + std::to_string(m_pending.size()));
            }
            return 0;
        case RunOutcome::CommitFailed: taken = 0; break;  // written again later
        case RunOutcome::ImportFailed:
            if (writeFailed) taken = 0;
            break;
        case RunOutcome::Published: break;
    }
    m_blockedLogged = false;
    // Comments go with the first line stored for good.
    if (outcome != RunOutcome::Published) m_comments = comments;
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(taken));
    return code;
}
