#pragma once
// The result recorder of a device control: it keeps the result lines a measurement sends until
// they are stored, writes them in one import per batch, and is the one place where an import of
// the device (result lines, its memory, its parameters) goes the model's import road: an
// ImportRun reserves the file and rolls back unless committed, the event gets its flags, and
// publishImport resets the error handler, dispatches it to the calculators and tells the
// document that follows the device.
//
// A result line needs no connection: the family's line import writes it into the model inside
// the open transaction, with the comment fields entered for the measurement.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"

class DataEvent;
class ZynImportModelInterface;
class ZynModelSessionInterface;

// The document that follows the device, as a device control sees it.
class COnlineDocumentInterface {
public:
    virtual ~COnlineDocumentInterface() = default;
    // Its database file; empty while no document follows the device.
    virtual std::string getOnlineDatabasePath() = 0;
    // It follows the newest data while a measurement runs (true), and no longer afterwards.
    virtual void setAutoUpdate(bool on) = 0;
    // New data of the device were written into its database.
    virtual void onDataWritten() = 0;
    // The message text of an error code as the document shows it; empty when it has none.
    virtual std::string errorText(int /*code*/) { return {}; }
};

// A comment field entered for the next measurement; without `keep` it goes only with the
// first stored result line.
struct CommentEntry {
    std::string name;
    bool keep = false;
    Variant value;
};

class ResultRecorder {
public:
    enum class LineOutcome {
        Stored,       // written into the model
        Rejected,     // garbled: dropped, the lines after it wait for the next batch
        WriteFailed,  // the database refused the rows: the batch waits
    };
    // Writes one result line into the model's open transaction.
    using LineImport =
        std::function<LineOutcome(ZynImportModelInterface& model, const std::string& line, const NamedValueList& comments)>;

    enum class RunOutcome { NotBegun, ImportFailed, CommitFailed, Published };

    // Marks an event of the family before it is published (e.g. the importer that handled it).
    using EventMark = std::function<void(DataEvent&)>;

    explicit ResultRecorder(EventMark mark = {});
    ~ResultRecorder();
    ResultRecorder(const ResultRecorder&) = delete;
    ResultRecorder& operator=(const ResultRecorder&) = delete;

    // The session whose events do not come back to it (the device control's page).
    void setSession(ZynModelSessionInterface* session) { m_session = session; }
    void setDocument(std::unique_ptr<COnlineDocumentInterface> document) { m_document = std::move(document); }
    COnlineDocumentInterface* document() const { return m_document.get(); }
    std::string databasePath() const { return m_document ? m_document->getOnlineDatabasePath() : std::string(); }
    std::string errorText(int code) const { return m_document ? m_document->errorText(code) : std::string(); }
    void setLineImport(LineImport import) { m_lineImport = std::move(import); }

    // --- result lines -----------------------------------------------------------------------------
    void add(std::string line) { m_pending.push_back(std::move(line)); }
    std::size_t pendingCount() const { return m_pending.size(); }
    std::vector<CommentEntry>& comments() { return m_comments; }
    const std::vector<CommentEntry>& comments() const { return m_comments; }
    // Stores the pending lines into `model` in one import and publishes it (flags 1 | 16). A
    // busy database (held by another writer) keeps them all for the next call (logged once); a
    // garbled line is dropped and the lines after it wait for the next call. When the database
    // refuses rows for another reason (a trigger, a read-only or full file) the lines are
    // stored one by one: each line it refuses goes to the refused-lines file beside the
    // database (kept in memory while that cannot be written), is logged and told in notice(),
    // and the lines after it are stored. The handler's error code of the publish (0 none).
    int store(ZynImportModelInterface* model);
    // What the user is told about refused lines ("" while none was refused).
    const std::string& notice() const { return m_notice; }
    // A panel's status text with the notice behind it.
    std::string withNotice(const std::string& status) const {
        return m_notice.empty() ? status : status + " - " + m_notice;
    }
    // Refused lines not yet written to their file.
    std::size_t unsavedRefusedCount() const { return m_refused.size(); }
    // The file that takes the refused lines of a database: "<database>.refused.txt".
    static std::string refusedLinesFile(const std::string& databasePath);

    // --- the one import road of the device ----------------------------------------------------------
    // Begins on the model, runs `import`, commits, sets `flags`, lets `beforePublish` see the
    // event and publishes it; rolls back when the import fails. `errorCode` gets the handler's
    // code of the publish.
    RunOutcome run(ZynImportModelInterface& model, int flags, const std::function<bool()>& import,
                   const std::function<void(DataEvent&)>& beforePublish = {}, int* errorCode = nullptr);
    // Resets the error handler, dispatches the event and tells the document; the handler's code.
    int publish(DataEvent& event);

private:
    struct Batch {
        RunOutcome outcome = RunOutcome::NotBegun;
        bool writeFailed = false;  // the database refused a line's rows
        std::size_t taken = 0;     // lines done with (stored, or the garbled one dropped)
        int code = 0;
    };
    // The first `limit` pending lines in one import.
    Batch storeBatch(ZynImportModelInterface& model, std::size_t limit);
    bool databaseBusy(ZynImportModelInterface& model) const;
    // Keeps a refused line in the refused-lines file of the model's database.
    void setAside(ZynImportModelInterface& model, std::string line);
    bool writeRefused();
    void tellRefused(bool kept);

    ZynModelSessionInterface* m_session = nullptr;
    EventMark m_mark;
    std::unique_ptr<COnlineDocumentInterface> m_document;
    LineImport m_lineImport;
    std::deque<std::string> m_pending;
    std::vector<CommentEntry> m_comments;
    bool m_blockedLogged = false;
    std::deque<std::string> m_refused;  // refused lines not yet in their file
    std::string m_refusedFile;
    std::size_t m_refusedCount = 0;
    std::string m_notice;
};
