#include "calc/ZynRecalculation.h"

#include "DBCommon/SQLiteDBConnection.h"
#include "calc/CalcDataModel.h"
#include "model/ImportError.h"
#include "model/DataEvent.h"
#include "model/ImportRun.h"
#include "model/ModelSession.h"
#include "model/ZynBasisModel.h"
#include "services/ImportTransferFlag.h"

bool bindParameterSet(const RecalculationRange& range, double parameterSetTime) {
    CalcDataModel model;
    if (!model.connect(range.dbPath)) return false;
    model.load(range.unitType, range.unitName, range.from, range.to);
    return model.setParameterSetTimeUsed(parameterSetTime);
}

DataEvent recalculationEvent(const RecalculationRange& range) {
    DataEvent event;
    event.setUnitType(range.unitType);
    event.setUnitName(range.unitName);
    event.setBeginTime(range.from);
    event.setEndTime(range.to);
    event.setDBPath(range.dbPath);
    event.setFlags(DataEvent::TimeRange);
    event.setFlags(DataEvent::ShowProgress);
    return event;
}

namespace {

// The savepoint of a whole recalculation on the file's shared handle: the runs of the
// calculators and the writers they call nest in it. Rolls back unless committed.
class RecalculationSavepoint {
public:
    explicit RecalculationSavepoint(const std::string& path) {
        SQLiteDBConnection* c = m_file.connect(path) ? m_file.getConnection() : nullptr;
        // Inside another connection's transaction no savepoint of its own opens.
        m_open = c && c->savepoint("") == 0 && c->savepointOpen();
    }
    ~RecalculationSavepoint() {
        if (m_open) (void)m_file.getConnection()->rollbackToSavepoint("");
    }
    RecalculationSavepoint(const RecalculationSavepoint&) = delete;
    RecalculationSavepoint& operator=(const RecalculationSavepoint&) = delete;
    explicit operator bool() const { return m_open; }
    // False when the file did not take it: it is rolled back then.
    [[nodiscard]] bool commit() {
        m_open = false;
        SQLiteDBConnection* c = m_file.getConnection();
        if (c->releaseSavepoint("") == 0) return true;
        (void)c->rollbackToSavepoint("");
        return false;
    }

private:
    ZynBasisModel m_file;
    bool m_open = false;
};

}  // namespace

int recalculate(ModelSessionHandlerInterface& handler, ZynModelSessionInterface* source,
                const RecalculationRange& range, FortschrittsanzeigeInterface* progress,
                const std::function<bool()>& bind) {
    RecalculationSavepoint whole(range.dbPath);
    if (!whole) return errorCode(ImportError::Results);
    if (bind && !bind()) return errorCode(ImportError::Fitting);
    DataEvent event = recalculationEvent(range);
    event.setProgressDisplay(progress);

    int code = 0;
    {
        ImportTransferFlag goAhead;
        code = publishImport(handler, source, event);
    }
    if (code != 0) return code;
    return whole.commit() ? 0 : errorCode(ImportError::Results);
}
