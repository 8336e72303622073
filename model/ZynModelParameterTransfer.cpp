/*
 * Loads one parameter set of a unit from the source model, reads its value rows and its entry in
 * the set list, and hands both to the import target as a single new set. The second method repeats
 * the load and the two lookups on one model, but writes nothing. In both, the requested date gives
 * way to the DateTime of the first value row before the set list is searched, so load must come
 * first and the values must be read before the sets.
 */
#include "model/ZynModelParameterTransfer.h"

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "model/ParameterModelInterface.h"
#include "model/ZynImportModel.h"

bool CZynModelParameterTransfer::transferParameterSet(const std::string& unitName, double date,
                                                      ParameterModelInterface* source,
                                                      ZynImportModelInterface* target) {
    const char* fn = "CZynModelParameterTransfer::transferParameterSet";
    // The null tests stand before the load in one condition, so a missing model and a failed load
    // end the same way, with a warning and false.
    if (!source || !target || !source->load(date, unitName)) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Fehler beim Laden der Datenbank");
        return false;
    }
    auto values = source->getDaObParameterValueList("", 0);
    if (!values || values->getRowCount() == 0) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Fehler beim Laden der zu kopierenden Parameter");
        return false;
    }
    // The search below needs an exact DateTime match, so it uses the time found in the values; the
    // requested date remains only as the default.
    date = values->getAsDouble(0, "DateTime", date);

    ParamSet fields;
    if (auto sets = source->getDaObParameterSetList()) {
        const int row = sets->findRow("DateTime", Variant(date), 0);
        if (row != DataTable::notFound) {
            // A null IsOrig counts as true.
            fields.set("IsOrig", Variant(sets->isNull(row, "IsOrig") ? true : sets->getAsBool(row, "IsOrig", true)));
            const std::string name = sets->getAsString(row, "Name", std::string());
            fields.set("Name", name.empty() ? Variant() : Variant(name));
        } else {
            // A missing set entry does not stop the transfer: the values are still copied, flagged
            // as original and without a name.
            ZYN_LOG(LoggerInterface::WARN, fn, "Fehler beim Ermitteln vom Namen des Parametersatzes");
            fields.set("IsOrig", Variant(true));
            fields.set("Name", Variant());
        }
    }
    (void)target->ensureUnit(source->getCoUnitName(), unitName);
    NamedValueList pairs;
    pairs.reserve(static_cast<std::size_t>(values->getRowCount()));
    for (int r = 0; r < values->getRowCount(); ++r) {
        pairs.emplace_back(values->getAsString(r, "Name_CO_ParameterValue", std::string()), values->getValue(r, "Value"));
    }
    // addDataParaSet reports failure as -1.0. The pairs are moved into the call and must not be
    // used after it.
    const bool ok = target->addDataParaSet(unitName, date, std::move(pairs), fields, true) != -1.0;
    if (!ok) ZYN_LOG(LoggerInterface::WARN, fn, "Fehler beim Speichern der Parameter");
    return ok;
}

bool CZynModelParameterTransfer::existsInTarget(const std::string& unitName, double date,
                                                ParameterModelInterface* model) {
    if (!model || !model->load(date, unitName)) return false;
    auto values = model->getDaObParameterValueList("", 0);
    if (!values || values->getRowCount() == 0) return false;
    date = values->getAsDouble(0, "DateTime", date);
    auto sets = model->getDaObParameterSetList();
    // Values alone are not enough; the set list must also hold an entry with exactly their
    // DateTime.
    return sets && sets->findRow("DateTime", Variant(date), 0) != DataTable::notFound;
}
