#pragma once
// The one road of every import into a database (files, the device's memory and parameters,
// live result lines, the calculators' results):
//
//     ImportRun run(model);                  // reserves the file, opens the import's savepoint
//     if (!run) return ImportError::DatabaseBusy;
//     ... write through run.model() ...      // every save nests a savepoint of its own
//     DataEvent event = run.commit();        // throws when the file cannot take the data
//     int calcError = publishImport(*ZynModelSessionHandler::getInstance(), self, event, reload);
//
// A run that is not committed rolls back when it ends: whatever left the scope early (a
// failed write, an exception, a cancel) leaves no row behind. A run opened while the caller
// holds a savepoint on the same file nests inside it; the caller's rollback still undoes it.

#include <functional>

#include "model/DataEvent.h"

class ModelSessionHandlerInterface;
class ZynImportModelInterface;
class ZynModelSessionInterface;

class ImportRun {
public:
    // Begins the import on the model: its session reserves the database file and the import's
    // savepoint opens. started() tells whether it did (not: the file is held by another
    // writer, or the database refused the savepoint).
    explicit ImportRun(ZynImportModelInterface& model);
    // Rolls back unless committed; never throws.
    ~ImportRun();
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;

    [[nodiscard]] bool started() const { return m_open; }
    explicit operator bool() const { return m_open; }
    ZynImportModelInterface& model() const { return m_model; }

    // Keeps what the run wrote and releases the file; the event says what was written (unit,
    // time range, parameter set). Throws YXOLiteException when the database could not take
    // the data: the run is rolled back then. Ignoring the event loses the dispatch that lets
    // the calculators write their results.
    [[nodiscard]] DataEvent commit();
    // Drops what the run wrote and releases the file; the run ends.
    void rollback() noexcept;

private:
    ZynImportModelInterface& m_model;
    bool m_open = false;
};

// Receives the event of a published import: the document that shows the data reloads its
// range (a null function: no document to tell).
using ImportReload = std::function<void(DataEvent&)>;

// Sends the event of a committed import on: clears its outcome, dispatches the event to every
// session of its file but `source` (the calculators write their results and their outcome, the
// views follow), drops the event's progress display and hands the event to `reload`.
// The code the calculators reported (0: none failed); ignoring it hides a failed calculation.
[[nodiscard]] int publishImport(ModelSessionHandlerInterface& handler, ZynModelSessionInterface* source,
                                DataEvent& event, const ImportReload& reload = {});
