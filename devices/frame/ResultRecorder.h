#pragma once
// The result recorder of a device control: it keeps the result lines a measurement sends until
// they are stored, writes them in one import per batch, and is the only road by which a result
// of the device (result lines, its memory, its parameters) reaches the database: an ImportRun
// reserves the file and rolls back unless committed, the event gets its flags, and
// publishImport dispatches it to the calculators and tells the document that follows the
// device. The event comes back with what the calculators concluded (its outcome: their error
// code, the alarms of the newest result) for the caller to act on.
//
// The family plugs in through one interface (ResultRecorder::Family): how a result line or a
// result goes into the model inside the open transaction (with the comment fields entered for
// the measurement), its way to a store, who measured, when a line was measured.
//
// What waits (results, calculations that found the file held, refused lines its file did not
// take) is tried again on the recorder's own timer about once a second, through the family's
// road, whether or not the family still measures. The last try (lastTry) is the caller's, who
// names its occasion (the end, a close, a unit change): the road is taken again for a bounded
// time, and what still waits goes whole to the refused-lines file of its own database
// (model/RefusedResults.h); the caller gets back what went where. A result keeps the database
// it was measured into: it is never stored into another one.
//
// ResultRecorder.cpp holds the store (lines in batches, results one by one), the publish and
// the retries; ResultRecorderSetAside.cpp holds the last try, the set-aside and the
// refused-lines files.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DBCommon/Variant.h"
#include "devices/frame/Polling.h"
#include "devices/frame/ResultsAtEnd.h"
#include "model/DataEvent.h"

class DeviceLink;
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
        Rejected,     // garbled: set aside whole in the refused-lines file, the lines after it
                      // wait for the next batch
        WriteFailed,  // the database refused the rows: the batch waits
        Present,      // a measurement of its time is stored already: it is set aside whole in
                      // the refused-lines file, the lines after it are stored
        Postponed,    // the import's go-ahead was withdrawn: the batch waits for the next try
    };
    enum class RunOutcome { NotBegun, ImportFailed, CommitFailed, Published };

    // A result waiting in the recorder's queue: its line, and for a result stored on its own
    // the time and the comments it was taken with; the database it goes into (the document's
    // when it was added, unless given).
    struct PendingResult {
        std::string line;
        double time = 0.0;
        NamedValueList comments;
        std::string database;
    };
    // Who measured the results, as the refused-lines file names it.
    struct Origin {
        std::string family;    // "probe"
        std::string unitType;  // "kv"
        std::string unit;      // "KV-17-09"
    };
    // What becomes of a result stored on its own that the database did not take.
    enum class NotStored {
        Waits,    // it waits, with those after it, for the next store (the database is busy)
        Refused,  // it can never be written: it goes whole to the refused-lines file
        Present,  // the database holds it already: it goes as stored
    };

    // The device family as the recorder asks it; a family answers what it uses, the rest keeps
    // the defaults. Its results are stored as lines in one import per batch (importLine), or
    // each on its own, in order (storesSingly, importResult).
    class Family {
    public:
        virtual ~Family() = default;
        // Who measured the results, for the refused-lines file.
        virtual Origin origin() const { return {}; }
        // The time (OLE date) a result line carries; 0 when it has none.
        virtual double lineTime(const std::string& /*line*/) const { return 0.0; }
        // Marks each event of the device before it is published (e.g. the importer that handled it).
        virtual void markEvent(DataEvent& /*event*/) {}
        // Its way to a store for the recorder's tries: what it does around store() (its import
        // model, a parameter set before, the reservation of a running measurement after), as
        // when it stores itself. False: it has none, and the recorder does not try.
        virtual bool takeStoreRoad() { return false; }

        // Writes one result line into the model's open transaction.
        virtual LineOutcome importLine(ZynImportModelInterface& /*model*/, const std::string& /*line*/,
                                       const NamedValueList& /*comments*/) {
            return LineOutcome::Rejected;
        }
        // Told after each import whether what importLine wrote since was kept (committed) or
        // undone (rolled back), so that state it keeps per line follows the database.
        virtual void linesSettled(bool /*kept*/) {}

        // Each result is stored on its own.
        virtual bool storesSingly() const { return false; }
        // Writes the result into the model's open transaction.
        virtual bool importResult(ZynImportModelInterface& /*model*/, const PendingResult& /*result*/) { return false; }
        // The result was stored and its calculations ran.
        virtual void resultStored(const PendingResult& /*result*/) {}
        // The result was not stored (`outcome` NotBegun also when another program's hold on the
        // file refused the write): what becomes of it.
        virtual NotStored resultNotStored(const PendingResult& /*result*/, RunOutcome /*outcome*/) {
            return NotStored::Waits;
        }
        // The event of a result stored on its own, before it is published and after the
        // calculators ran.
        virtual void beforePublish(DataEvent& /*event*/) {}
        virtual void afterPublish(DataEvent& /*event*/) {}
    };

    // Sees an event before it is published (to mark it or add values), or after the calculators
    // ran (their outcome, the values they answered).
    using EventHook = std::function<void(DataEvent&)>;

    // How long in all the statements of one store wait for a file that another writer holds.
    static constexpr int kBusyWaitMs = 100;
    // How often the recorder tries what waits, and how long its last try may take.
    static constexpr int kRetryMs = 1000;
    static constexpr int kFinalTryMs = 2000;
    // The two at the held-file pace (platform::heldFilePace), as the recorder waits them.
    static int retryMs();
    static int finalTryMs();

    ResultRecorder() = default;
    // What still waits goes to the refused-lines file as at the end's last try but without a
    // store (the family's road is gone); refused lines still in memory get a last try at their
    // file (the log holds those it could not take), and the count of a run of refused lines
    // still open is logged.
    ~ResultRecorder();
    ResultRecorder(const ResultRecorder&) = delete;
    ResultRecorder& operator=(const ResultRecorder&) = delete;

    // The session whose events do not come back to it (the device control's page).
    void setSession(ZynModelSessionInterface* session) { m_session = session; }
    void setDocument(std::unique_ptr<COnlineDocumentInterface> document) { m_document = std::move(document); }
    COnlineDocumentInterface* document() const { return m_document.get(); }
    std::string databasePath() const { return m_document ? m_document->getOnlineDatabasePath() : std::string(); }
    std::string errorText(int code) const { return m_document ? m_document->errorText(code) : std::string(); }
    // The family that stores the results (not owned; null: none, nothing is stored and nothing
    // tried). While anything waits, its road is taken about once a second (kRetryMs), not while
    // another import, transfer or calculation holds the go-ahead flag nor inside a store. A
    // family leaves (null) before its parts go; what still waits then goes to the refused-lines
    // file as at the end's set-aside, without a try.
    void setFamily(Family* family);
    Family* family() const { return m_family; }
    // Who measured, as the family says (for the refused-lines file).
    Origin origin() const { return m_family ? m_family->origin() : Origin{}; }
    // The unit identified on the link, with its family as the unit catalogue names it.
    static Origin originOf(const DeviceLink& link);
    // Results, calculations or refused lines wait.
    bool waiting() const { return !m_pending.empty() || !m_unpublished.empty() || !m_refused.empty(); }
    // The last try, for `occasion` (at a close of `database`, of the results that wait for it
    // only; results of other databases wait on): the family's road is taken again for at most
    // kFinalTryMs while the database is busy (between the tries `wait` runs, or a sleep of
    // kBusyWaitMs; when it answers false the tries end); what still waits then goes whole to
    // the refused-lines file of the database it waited for, with the occasion's reason, and a
    // log line after the write counts what was written (or that it stands in the log, no file
    // taking it); calculations still waiting are logged (the next open of the file completes
    // them). What it set aside, by file. The recorder keeps working afterwards.
    ResultsSetAside lastTry(LastTryOccasion occasion, const std::string& database = {}, const EndWait& wait = {});

    // --- result lines -----------------------------------------------------------------------------
    void add(std::string line) { add(PendingResult{std::move(line), 0.0, {}, {}}); }
    void add(PendingResult result);
    std::size_t pendingCount() const { return m_pending.size(); }
    // Committed events whose calculations wait for the file.
    std::size_t unpublishedCount() const { return m_unpublished.size(); }
    std::vector<CommentEntry>& comments() { return m_comments; }
    const std::vector<CommentEntry>& comments() const { return m_comments; }
    // The comment fields entered, as a line import takes them.
    NamedValueList commentFields() const;
    // A line went with the comments for good: those entered only for it are gone.
    void commentsStored();
    // Stores the pending lines into `model` in one import and publishes it (flags 1 | 16),
    // without waiting on the GUI thread for a file another writer holds: a busy database
    // keeps the lines (and an event whose calculations found it busy) for a later call, which
    // looks without waiting whether it is free again; the panel says so (busy()) and the log
    // once per busy period. A garbled line is dropped and the lines after it wait for the next
    // call. When the database refuses rows for another reason (a trigger, a read-only or full
    // file) the lines are stored one by one: each line it refuses goes to the refused-lines
    // file beside the database (kept in memory while that cannot be written) and is told in
    // notice(), and the lines after it are stored; the log tells a run of refused lines once,
    // with its count when it ends. The calculators' error code of the publish (0 none).
    // In the single-import mode each waiting result is its own import (flags 1 | 16), in order,
    // until the database does not take one that is to wait: it and those after it stay queued
    // for the next call (a busy one is said as above); one that can never be written goes whole
    // to the refused-lines file as a refused line does, and one stored already just goes.
    int store(ZynImportModelInterface* model);
    // The database was busy at the last store: lines wait for it.
    bool busy() const { return m_busy; }
    // What the user is told about refused lines ("" while none was refused), with the reason
    // the database gave for the last refusal (its own text, e.g. "database or disk is full").
    const std::string& notice() const { return m_notice; }
    // A panel's status text with the busy database and the notice behind it.
    std::string withNotice(const std::string& status) const;
    // What the main window says while anything waits or was refused: the busy database with
    // the count of results waiting, and the notice; "" while neither. Results on their way to
    // the file (waiting less than kRetryMs, the database not busy) are not told.
    std::string stateText() const;
    // Refused lines not yet written to their file; store() tries it again also when no line
    // waits (at most once a second then).
    std::size_t unsavedRefusedCount() const { return m_refused.size(); }
    // The file that takes the refused lines of a database: "<database>.refused.txt".
    static std::string refusedLinesFile(const std::string& databasePath);
    // A result as its record in that file, with the reason it was not stored.
    std::string refusedRecord(const PendingResult& result, const std::string& reason) const;
    // A line the instrument sent damaged whose repeat never came: logged, kept as received in the
    // refused-lines file of the database the results go to, marked as damaged, and counted in
    // notice().
    void setAsideDamaged(std::string line);
    // The database the results that wait go into (the first one's), else the file of the last
    // store, else the document's.
    std::string waitingDatabase() const;

    // --- the one import road of the device ----------------------------------------------------------
    // Begins on the model, runs `import`, commits, sets `flags`, lets `beforePublish` see the
    // event, publishes it and hands it with the calculators' outcome to `afterPublish`; rolls
    // back when the import fails. `errorCode` gets the calculators' code of the publish.
    RunOutcome run(ZynImportModelInterface& model, int flags, const std::function<bool()>& import,
                   const EventHook& beforePublish = {}, int* errorCode = nullptr, const EventHook& afterPublish = {});
    // Begins on the model, runs `import` and commits without publishing: what it wrote starts no
    // calculation (a parameter set alone). Published when kept.
    RunOutcome commitOnly(ZynImportModelInterface& model, const std::function<bool()>& import);
    // Dispatches the event to the calculators and tells the document; the calculators' code (the
    // rest of their outcome is on the event).
    int publish(DataEvent& event);

private:
    // Files whose write failed, each with the reason.
    using FailedFiles = std::vector<std::pair<std::string, std::string>>;
    struct Batch {
        RunOutcome outcome = RunOutcome::NotBegun;
        bool writeFailed = false;  // the database refused a line's rows
        bool busy = false;         // ... because another writer held the file
        bool postponed = false;    // the go-ahead was withdrawn: nothing is taken
        std::size_t taken = 0;     // lines done with (stored, or the garbled one set aside)
        std::vector<std::size_t> present;  // lines taken whose time is stored already
        std::optional<std::size_t> garbled;  // the line taken that could not be read
        int code = 0;
        // Lines of a committed batch written into the database.
        std::size_t stored() const { return taken - present.size() - (garbled ? 1 : 0); }
    };
    // Begins, runs `import` and commits (without a log while `quiet`); the event with its flags.
    // `settle`: the line import is told whether its lines were kept.
    RunOutcome commitRun(ZynImportModelInterface& model, int flags, const std::function<bool()>& import,
                         DataEvent& event, bool quiet = false, bool settle = true);
    // The first `limit` pending lines in one import.
    Batch storeBatch(ZynImportModelInterface& model, std::size_t limit, bool quiet);
    // Publishes the event; `busy` when its calculations (or the document) found the file
    // held, its code then 0.
    int publishWhenFree(ZynImportModelInterface& model, const DataEvent& event, bool& busy);
    // The events that waited for the file, published again; false while it is still busy.
    bool publishWaiting(ZynImportModelInterface& model, int& code);
    bool lockedElsewhere(ZynImportModelInterface& model) const;
    // The database file the model writes to (the document's while it has no connection).
    std::string fileOf(ZynImportModelInterface& model) const;
    int storeWaiting(ZynImportModelInterface* model);
    int storeSingly(ZynImportModelInterface& model);
    // The timer runs while anything waits and a family is there.
    void keepTrying();
    void retryTick();
    // The family's road, once; false when it has none.
    bool takeRoad();
    // The road taken again while the file is busy, within kFinalTryMs.
    void tryAgain(const EndWait& wait);
    // Calculations still waiting are given up, logged: the next open of `database` completes them.
    void dropUnpublished(const std::string& database);
    // What still waits (for `database` only, when given) goes whole to the refused-lines file
    // of its database with `reason`; refused lines no file takes go into the log.
    ResultsSetAside setAsideWaiting(const std::string& reason, const std::string* database = nullptr);
    // The refused results kept in memory (of `closedFile` only, when given) that their file did
    // not take go into the log, counted in `report`.
    void logUnwritten(ResultsSetAside& report, const FailedFiles& failed, const std::string* closedFile);
    // Results of another database than `file` (closed while they waited) are set aside in
    // their own database's file: none is stored into another database.
    void setAsideForeign(const std::string& file);
    void noteBusy(bool busy);
    // Keeps a result in the refused-lines file of `database` (the model's for the model's
    // refusals); `why` (when not empty) is the reason in place of the database's.
    void setAside(ZynImportModelInterface& model, const PendingResult& result, const std::string& why = {});
    void keepRefused(const std::string& database, std::string record);
    // Writes the refused results kept in memory to their files; what a file did not take
    // stays (`failed` gets those files with the reason). True when none stays.
    bool writeRefused(FailedFiles* failed = nullptr);
    // writeRefused() at a store, the notice told when it went; false while lines stay in memory.
    bool retryRefused();
    void tellRefused(bool kept);
    // The database's text of a refused write, for the notice.
    void noteReason(ZynImportModelInterface& model);
    // A line was stored after a run of refused ones: the log gets their count.
    void endRefusalRun();

    ZynModelSessionInterface* m_session = nullptr;
    Family* m_family = nullptr;
    std::unique_ptr<COnlineDocumentInterface> m_document;
    std::deque<PendingResult> m_pending;
    std::chrono::steady_clock::time_point m_pendingSince;  // results have waited without a break
    std::vector<CommentEntry> m_comments;
    bool m_busy = false;
    std::chrono::steady_clock::time_point m_lastTry;
    std::deque<DataEvent> m_unpublished;  // committed, their calculations wait for the file
    struct Kept {
        std::string file;
        std::string record;
    };
    std::deque<Kept> m_refused;  // refused results not yet in their file
    std::string m_refusedFile;   // the file that took the last of them
    std::string m_writeError;    // why the last write of that file failed
    std::size_t m_refusedCount = 0;
    std::size_t m_refusalRun = 0;  // refused lines since the last one stored
    bool m_unwritableLogged = false;
    std::chrono::steady_clock::time_point m_lastRefusedTry;
    std::string m_reason;
    std::string m_notice;
    Polling m_retry{kRetryMs};
    int m_storing = 0;  // stores running (one inside another's event loop counts too)
    std::size_t m_storedCount = 0;     // results stored
    std::size_t m_storedWhenBusy = 0;  // ... when the database was found busy
    std::string m_databaseFile;  // the file of the last store
};
