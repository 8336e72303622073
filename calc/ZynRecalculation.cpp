#include "calc/ZynRecalculation.h"

#include "calc/CalcDataModel.h"
#include "model/DataEvent.h"
#include "model/ModelSession.h"
#include "services/AppControler.h"
#include "services/ZyntharErrorHandler.h"

bool bindParameterSet(const RecalculationRange& range, double parameterSetTime) {
    CalcDataModel model;
    if (!model.connect(range.dbPath)) return false;
    model.load(range.unitType, range.unitName, range.from, range.to);
    return model.setParameterSetTimeUsed(parameterSetTime);
}

int recalculate(ModelSessionHandlerInterface& handler, ZynModelSessionInterface* source,
                const RecalculationRange& range, FortschrittsanzeigeInterface* progress) {
    DataEvent event;
    event.setUnitType(range.unitType);
    event.setUnitName(range.unitName);
    event.setBeginTime(range.from);
    event.setEndTime(range.to);
    event.setDBPath(range.dbPath);
    event.setProgressDisplay(progress);
    event.setFlags(DataEvent::TimeRange);
    event.setFlags(DataEvent::ShowProgress);

    CZyntharErrorHandler* errors = CZyntharErrorHandler::getInstance();
    errors->reset();
    ZynAppControler* app = ZynAppControler::getInstance();
    app->setFlag(ZynAppControler::FlagGoAhead);
    handler.processDataChange(source, &event);
    app->clearFlag(ZynAppControler::FlagGoAhead);
    return errors->getErrorCode();
}
