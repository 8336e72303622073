/*
 * Builds two parameter models over the same database file, one for the unit's sets and one for the
 * templates of its type, and hands them to the caller's runner. The unit is loaded first because
 * its type is the key under which the templates are then looked up. That type also decides whether
 * the device and the templates are offered. Everything lives on the stack for the duration of the
 * run, so the runner must not keep the pointers it gets.
 */
#include "parameters/ParameterManagerOpener.h"

#include <memory>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ZynDBModelFactory.h"
#include "model/ZynModelSessionHandler.h"
#include "model/ZynParameterModel.h"
#include "parameters/ParameterManagerModel.h"
#include "services/AppControler.h"
#include "services/UnitCatalogue.h"

double openParameterManager(const ParameterManagerOpening& opening, const ParameterManagerRunner& run) {
    const int level = ZynAppControler::getInstance()->getAccessLevel();
    // Declared before the managers, which hold plain pointers to the factory and the parameter
    // models; reverse destruction keeps these alive longer.
    CZynDBModelFactory factory;
    std::unique_ptr<ZynParameterModel> sets, templates;
    if (!opening.databasePath.empty()) {
        sets = std::make_unique<ZynParameterModel>();
        templates = std::make_unique<ZynParameterModel>();
        if (!sets->connect(opening.databasePath) || !templates->connect(opening.databasePath)) {
            ZYN_LOG(LoggerInterface::WARN, "openParameterManager",
                    "Datenbankverbindung kann nicht geöffnet werden: " + opening.databasePath);
            return -1.0;
        }
    }
    CParameterManagerModel model(sets.get(), ZynModelSessionHandler::getInstance(), opening.sender, &factory);
    CParameterManagerModel templateModel(templates.get());
    model.setAccessLevel(level);
    templateModel.setAccessLevel(level);
    std::string unitType;
    try {
        if (sets && !opening.unitName.empty() && model.setUnit(opening.unitName)) {
            unitType = model.getUnitType();
            // A requested date that cannot be selected falls back to the newest set; a failed
            // request for -1 is not repeated.
            if (!model.selectParameterSet(opening.unitName, opening.date) && opening.date != -1.0)
                (void)model.selectParameterSet(opening.unitName, -1.0);
            if (templates && !unitType.empty() && templateModel.setUnit(unitType))
                (void)templateModel.selectParameterSet(unitType, -1.0);
        }
    } catch (const YXOLiteException& e) {
        // A database error while loading is only logged; the sheet still runs with whatever was
        // loaded so far.
        ZYN_LOG(LoggerInterface::ERR, "openParameterManager", e.what());
    }
    const units::UnitType* unit = units::find(unitType);
    const bool handheld = unit && unit->shownParameterSets;
    ParameterManagerDeviceInterface* device = handheld ? nullptr : opening.device;
    CParameterManagerModelInterface* templateArg = handheld || unitType.empty() ? nullptr : &templateModel;
    // At the user level neither the History nor the Recalc page exists.
    CRecalcDataInterface* recalc = level >= 40000 ? nullptr : opening.recalc;
    const int result = run(opening.startPage, &model, device, recalc, templateArg);
    // Read after the run, since the sheet may have selected another set.
    return result == 1 ? model.getCurrentDate() : -1.0;
}
