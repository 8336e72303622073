#include "calc/ZynRecalculation.h"

#include "calc/CalcDataModel.h"
#include "model/DataEvent.h"
#include "model/ImportRun.h"
#include "model/ModelSession.h"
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

int recalculate(ModelSessionHandlerInterface& handler, ZynModelSessionInterface* source,
                const RecalculationRange& range, FortschrittsanzeigeInterface* progress) {
    DataEvent event = recalculationEvent(range);
    event.setProgressDisplay(progress);

    ImportTransferFlag goAhead;
    return publishImport(handler, source, event);
}
