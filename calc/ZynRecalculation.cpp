/*
 * Runs the calculators again over a stored time range by sending them an event that describes it.
 * The savepoint is opened first, then the optional binding runs, then the event is published, so
 * the calculators find the new binding when they ask for a measurement's parameter set.
 */
#include "calc/ZynRecalculation.h"

#include "calc/CalcDataModel.h"
#include "model/DataEvent.h"
#include "model/HeldFileAction.h"
#include "model/ImportError.h"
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
    // ZynResultModelCalculator passes over an event without this flag.
    event.setFlags(DataEvent::TimeRange);
    event.setFlags(DataEvent::ShowProgress);
    return event;
}

int recalculate(ModelSessionHandlerInterface& handler, ZynModelSessionInterface* source,
                const RecalculationRange& range, FortschrittsanzeigeInterface* progress,
                const std::function<bool()>& bind) {
    // The calculators' runs and the writers they call nest in one savepoint of the file.
    ZynBasisModel file;
    // Declared after `file`, so it is destroyed first, while the model that supplied its
    // connection still exists.
    ActionSavepoint whole(file.connect(range.dbPath) ? file.getConnection() : nullptr);
    if (!whole) return errorCode(ImportError::Results);
    if (bind && !bind()) return errorCode(ImportError::Fitting);
    DataEvent event = recalculationEvent(range);
    event.setProgressDisplay(progress);

    int code = 0;
    {
        // Calculators treat a cleared flag as a cancel, so it must stay set throughout publishing;
        // the block ends it before the commit.
        ImportTransferFlag goAhead;
        code = publishImport(handler, source, event);
    }
    if (code != 0) return code;
    return whole.commit() ? 0 : errorCode(ImportError::Results);
}
