/*
 * Stores the rows that link a measurement made on an MND unit to a result of the VQ unit with the
 * same suffix. Control runs from mapMeasurement through ensureVeqtalUnit to addMeasurement, where
 * "requesttype" decides which further steps run. The request is shared by the steps: they read
 * their input from it, and some write keys back. A result row must exist before
 * "processVeqtalResult" can add a tie; "initVeqtalResult" creates it. Rows saved before a failing
 * step stay in the caller's transaction.
 */
#include "tox/mapping/VeqtalMappingModel.h"

#include <cstdio>
#include <ctime>
#include <iostream>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/TextHelpers.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ExceptionDump.h"
#include "model/ZynImportModel.h"
#include "services/AppDirs.h"
#include "services/NLSHelper.h"
#include "services/ZynDeviceSetting.h"
#include "tox/process/VqCommands.h"

namespace {

void warn(const std::string& function, const std::string& text) {
    ZYN_LOG(LoggerInterface::WARN, "VeqtalMappingModel::" + function, text);
}

std::string timeText(const Variant& v) { return v.getAsString("null"); }

}  // namespace

VeqtalMappingModel::VeqtalMappingModel(const std::string& unitNameMND, DBConnection* connection,
                                       DeviceSettingInterface* settings)
    : m_facade(SQLiteDBFacade::getInstance()), m_connection(connection), m_settings(settings) {
    // A name without the prefix, or shorter than three characters, leaves both unit names empty.
    // The object can still be called: ensureVeqtalUnit then returns false because an empty name
    // does not start with "VQ-", and saveVQParameter returns 999999.
    if (unitNameMND.compare(0, 3, "MND") != 0) {
        warn("VeqtalMappingModel", "'MND'-Prefix im Unitnamen erwartet. Unitname: '" + unitNameMND + "'");
        return;
    }
    m_unitNameMND = unitNameMND;
    // Swaps the prefix and keeps the rest, so "MND-0042" becomes "VQ-0042". Without the hyphen,
    // "MND0042" becomes "VQ0042" and is turned down later by ensureVeqtalUnit.
    m_unitNameVQ = "VQ" + unitNameMND.substr(3);
}

bool VeqtalMappingModel::mapMeasurement(double timeMND, ParamSet& request) {
    // The names and the time go into the request before the checks below, so the caller finds them
    // there even when the result is false.
    request.set("unitMND", Variant(m_unitNameMND));
    request.set("datetimeMND", Variant(timeMND));
    request.set("unitVEQTAL", Variant(m_unitNameVQ));
    if (!m_connection) return false;
    if (!ensureVeqtalUnit()) return false;
    return addMeasurement(request, timeMND);
}

bool VeqtalMappingModel::ensureVeqtalUnit() {
    if (m_unitNameVQ.compare(0, 3, "VQ-") != 0) return false;
    auto units = m_facade->getDataTable("UnitList");
    try {
        units->load(m_connection);
    } catch (const YXOLiteException& e) {
        dumpAbsorbedException(e);
    }
    if (units->findRow("Name_Unit", Variant(m_unitNameVQ), 0) != DataTable::notFound) return true;
    const int row = units->insertDataSet();
    units->setValue(row, "Name_Unit", Variant(m_unitNameVQ));
    units->setValue(row, "Name_CO_Unit", Variant(std::string("vq")));
    try {
        return units->save(m_connection);
    } catch (const YXOLiteException& e) {
        dumpAbsorbedException(e);
        return false;
    }
}

// "initVeqtalResult" runs its three steps in this order because the result row comes before its
// ties; the first false skips the rest. "processVeqtalResult" checks that the row exists and adds
// one tie. "doNothing" succeeds without writing, which suits standards: the planner ties them
// later through doMultiMapping.
bool VeqtalMappingModel::addMeasurement(ParamSet& request, double timeMND) {
    if (!request.contains("requesttype")) return false;
    const std::string type = request.get("requesttype").getAsString();
    if (type == "initVeqtalResult") {
        return initVeqtalResult(request) && doSingleMapping(timeMND, request) && doMultiMapping(request);
    }
    if (type == "processVeqtalResult") return progressVeqtalResult(request) && doSingleMapping(timeMND, request);
    if (type == "doNothing") return true;
    warn("addMeasurement", "Unbekannter Bearbeitungshinweis: " + type);
    return false;
}

// Accepts types such as "probe_init1" and refuses "std_" types. doSingleMapping does not call it,
// since doMultiMapping sends "std_" types through there. `function` is the caller's name for the
// log text.
bool VeqtalMappingModel::checkType(const ParamSet& request, const char* function) {
    if (!request.contains("measurementtype")) {
        warn(function, "Fehlernder Parameter: measurementtype");
        return false;
    }
    const std::string type = request.get("measurementtype").getAsString();
    if (type.compare(0, 6, "probe_") != 0) {
        warn(function, "Unerlaubter MeasurementType: " + type);
        return false;
    }
    return true;
}

bool VeqtalMappingModel::initVeqtalResult(ParamSet& request) {
    if (!checkType(request, "initVeqtalResult")) return false;
    if (!request.contains("datetimeVEQTAL")) {
        warn("initVeqtalResult", "Fehlernder Parameter: datetimeVEQTAL");
        return false;
    }
    const Variant time = request.get("datetimeVEQTAL");
    auto results = m_facade->getDataTable("ResultVEQTALList", {Variant(m_unitNameVQ), time});
    results->load(m_connection);
    if (results->getRowCount() > 0)
        warn("initVeqtalResult",
             "Veqtal Messunge bereits vorhanden: Unit -> " + m_unitNameVQ + "; DateTime -> " + timeText(time));
    const int row = results->insertDataSet();
    results->setValue(row, "Name_Unit", Variant(m_unitNameVQ));
    results->setValue(row, "DateTime", time);
    bool ok = false;
    try {
        ok = results->save(m_connection);
    } catch (const YXOLiteException& e) {
        dumpAbsorbedException(e);
        warn("initVeqtalResult", "DaOb 'ResultVEQTALList' konnte nicht gespeichert werden: Unit -> " + m_unitNameVQ +
                                     "; DateTime -> " + timeText(time));
        ok = false;
    }
    // The parameter snapshot is taken only once the result row is saved. Comparing with == is
    // exact here because saveVQParameter returns the same literal when it has no set to report.
    if (ok && saveVQParameter(time.getAsDouble()) == 999999.0) {
        warn("initVeqtalResult", "es konnte kein VQ-ParameterSet angelegt werden.");
        return false;
    }
    return ok;
}

// Checks that exactly one result row exists for the unit and time, and writes nothing to the
// database. No row, or more than one, gives false, with the table dumped to standard output.
bool VeqtalMappingModel::progressVeqtalResult(ParamSet& request) {
    if (!checkType(request, "progressVeqtalResult")) return false;
    if (!request.contains("datetimeVEQTAL") || request.get("datetimeVEQTAL").isNull()) {
        warn("progressVeqtalResult", "Fehlernder oder ungültiger Parameter: datetimeVEQTAL");
        request.set("datetimeVEQTAL", Variant());
        return false;
    }
    const Variant time = request.get("datetimeVEQTAL");
    auto results = m_facade->getDataTable("ResultVEQTALList", {Variant(m_unitNameVQ), time});
    results->load(m_connection);
    if (results->getRowCount() == 1) return true;
    std::cout << "\n" << results->dump() << std::flush;
    warn("progressVeqtalResult",
         "Veqtal Messunge nicht vorhanden: Unit -> " + m_unitNameVQ + "; DateTime -> " + timeText(time));
    return false;
}

// Adding the same tie twice leaves one row: an entry with this MND time under the same unit and VQ
// time counts as done, whatever type it was stored with. The planner relies on this when it sends
// its gathered mappings again.
bool VeqtalMappingModel::doSingleMapping(double timeMND, ParamSet& request) {
    if (!request.contains("measurementtype")) {
        warn("doSingleMapping", "Fehlernder Parameter: measurementtype");
        return false;
    }
    if (!request.contains("datetimeVEQTAL") || request.get("datetimeVEQTAL").isNull()) {
        warn("doSingleMapping", "Fehlernder oder ungültiger Parameter: datetimeVEQTAL");
        request.set("datetimeVEQTAL", Variant());
        return false;
    }
    const Variant time = request.get("datetimeVEQTAL");
    auto ties = m_facade->getDataTable("MeasurementVEQTALList", {Variant(m_unitNameVQ), time});
    if (ties->load(m_connection) && ties->findRow("DateTime_Measurement_MND", Variant(timeMND), 0) != DataTable::notFound)
        return true;
    const int row = ties->insertDataSet();
    ties->setValue(row, "Name_Unit_VEQTAL", Variant(m_unitNameVQ));
    ties->setValue(row, "DateTime_Measurement_VEQTAL", time);
    ties->setValue(row, "DateTime_Measurement_MND", Variant(timeMND));
    ties->setValue(row, "Name_Co_MeasurementType_VEQTAL", Variant(request.get("measurementtype").getAsString()));
    try {
        return ties->save(m_connection);
    } catch (const YXOLiteException& e) {
        dumpAbsorbedException(e);
        warn("doSingleMapping", "DaOb 'MeasurementVEQTALList' konnte nicht gesichert werden: Unit -> " + m_unitNameVQ +
                                    "; DateTime VEQTAL -> " + timeText(time) +
                                    "; DateTime MND -> " + timeText(Variant(timeMND)));
        return false;
    }
}

// The request's own type must start with "probe_", but the listed items may have other types.
// "std_ctr1=45000.25;std_ctr2=45000.5" leads to two doSingleMapping calls, the first with type
// std_ctr1 and time 45000.25. A bad item ends the loop, and ties saved before it remain.
bool VeqtalMappingModel::doMultiMapping(ParamSet& request) {
    if (!request.contains("datetimeSetVEQTAL")) {
        warn("doMultiMapping", "Fehlernder Parameter: datetimeSetVEQTAL");
        return false;
    }
    if (!checkType(request, "doMultiMapping")) return false;
    const Variant keptType = request.get("measurementtype");
    bool ok = true;
    for (const Variant& item : splitToVariants(request.get("datetimeSetVEQTAL").getAsString(), ';')) {
        const std::vector<Variant> parts = splitToVariants(item.getAsString(""), '=');
        if (parts.size() != 2) {
            warn("doMultiMapping", "Fehler beim ermitteln der Mappinginformation: " + item.getAsString(""));
            ok = false;
            break;
        }
        // doSingleMapping takes the type from the request, so the item's type is put there for the
        // call. The kept type goes back in after the loop, also after a break.
        request.set("measurementtype", Variant(parts[0].getAsString("")));
        const double time = parts[1].getAsDouble();
        if (!doSingleMapping(time, request)) {
            warn("doMultiMapping", "Fehler beim Mappen der Messungen aufgetreten -> Abbruch der Bearbeitung");
            ok = false;
            break;
        }
    }
    request.set("measurementtype", keptType);
    return ok;
}

// Copies the settings map "ExternalVQParameters" into a new parameter set stamped with the current
// local time, then ties that set to the result at timeVQ. Both steps must succeed: when addFitting
// fails, the set has been added already but 999999 is returned.
double VeqtalMappingModel::saveVQParameter(double timeVQ) {
    double result = 999999.0;
    if (m_unitNameVQ.empty()) return result;
    DeviceSettingInterface* settings =
        m_settings ? m_settings : ZynDeviceSetting::getVQInstance(resolveUserFile(getUserDataDir() + "vq.xml"));
    NamedValueList pairs;
    const ParamSet external = settings->getVarKeyDataMapParam("ExternalVQParameters");
    for (const auto& [key, value] : external.values()) pairs.emplace_back(key, value);
    // The import model is given the SQLite class itself. A null connection, or one of another
    // class, fails the cast and gives 999999.
    auto* sqlite = dynamic_cast<SQLiteDBConnection*>(m_connection);
    if (!sqlite) return result;
    CZynImportModel model;
    model.setConnection(sqlite);
    ParamSet attributes;
    attributes.set("IsOrig", Variant(true));
    attributes.set("Name", Variant());
    const double p = model.addDataParaSet(m_unitNameVQ, localOleNow(), pairs, attributes, false);
    if (p <= 0.0) {
        warn("saveVQParameter", "es konnte kein VQ-ParameterSet angelegt werden.");
    } else if (model.addFitting(m_unitNameVQ, timeVQ, p, std::string(), 0.0)) {
        result = p;
    } else {
        warn("saveVQParameter", "es konnte kein VQ-Mapping-Eintrag für die Parameter angelegt werden.");
    }
    model.setConnection(nullptr);
    return result;
}
