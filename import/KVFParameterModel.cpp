/*
 * Holds one parameter set in memory and presents it through the catalogue of the default database,
 * which supplies names, units, limits and error texts. addDataParaSet replaces the held values,
 * getDaObParameterValueList joins them with the catalogue rows, and save takes edited rows of such
 * a table back into memory. getParam answers from a cached copy of that table, which save and
 * addDataParaSet drop so that it is rebuilt from the new values. Measurements, raw data, fittings
 * and comments are not kept; those calls only log a warning.
 */
#include "import/KVFParameterModel.h"

#include <cstdio>
#include <iostream>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "model/TitleFormat.h"
#include "model/ZynDBHandler.h"

namespace {

std::string fn(const char* operation) { return std::string("KVFParameterModel::") + operation; }

void warn(const char* operation, const std::string& text) { ZYN_LOG(LoggerInterface::WARN, fn(operation), text); }

// The catalogue value as text, or `absent` for a null cell.
Variant textOr(const DataTable& t, int row, const std::string& col, const char* absent) {
    return t.isNull(row, col) ? Variant(absent) : Variant(t.getAsString(row, col));
}

}  // namespace

// Only unit type "vq" may bring its date along. For other types a date other than 0 is ignored
// with a warning, and the date arrives later through addDataParaSet. Without a default connection
// the constructor throws, because every catalogue query of the model runs over it.
KVFParameterModel::KVFParameterModel(std::string unitTypeCode, double parameterSetDate)
    : m_unitTypeCode(std::move(unitTypeCode)), m_facade(SQLiteDBFacade::getInstance()) {
    if (m_unitTypeCode == "vq") {
        m_parameterSetDate = parameterSetDate;
    } else if (parameterSetDate != 0.0) {
        warn("KVFParameterModel",
             "nur 'vq'-Geräte drüfen wegen des nicht notwendigen Parameterimportes vom Gerät das ParameterSet-Datem "
             "explizit an dieser Klasse setzten.");
    }
    m_connection = ZynDBHandler::getInstance()->getDefaultConnection();
    if (!m_connection)
        YXO_THROW(fn("KVFParameterModel"), "Es konnten keine Datenbankverbindung zur DefaultDB aufgebaut werden.");
    // The catalogue's texts (parameter names and units) in the program's language: the reference
    // database is switched to it, as a document's database is when it opens.
    try {
        m_connection->setLanguage(m_facade->getLanguage());
    } catch (const YXOLiteException& e) {
        // Not fatal: the model stays usable and only the language of the catalogue texts is
        // affected.
        warn("KVFParameterModel", std::string("Sprache der DefaultDB nicht umgestellt: ") + e.what());
    }
}

KVFParameterModel::~KVFParameterModel() = default;

// Reads nothing; it only tells whether the held set is the one asked for. A date of 0 or below
// accepts whatever is held, other dates must match exactly. With 45000.5 held, 0 and 45000.5 give
// true, while 45000.0 gives false and a warning.
bool KVFParameterModel::load(double date, std::string) {
    if (date <= 0 || date == m_parameterSetDate) return true;
    warn("load", "keine Daten zu dem Datum im Model vorhanden");
    return false;
}

// A date of 0 counts as no set yet; it is reported but still returned, so callers have to expect
// 0.
double KVFParameterModel::getLatestParameterSetTime() {
    if (m_parameterSetDate == 0) warn("getLatestParameterSetTime", "Model wurde nicht richtig initialisiert.");
    return m_parameterSetDate;
}

// Builds a list with exactly one row for the held set. Only DateTime and InUseForRecalc are
// filled; the other columns exist so that readers find the same names, but they get no value here.
std::unique_ptr<DataTable> KVFParameterModel::getDaObParameterSetList() {
    auto t = std::make_unique<QELDeviceDataTable>();
    t->setTableName("ParameterSetList");
    t->setColCount(5);
    t->setColName(0, "DateTime", 2);
    t->setColName(1, "ID_ParameterSet", 1);
    t->setColName(2, "Name", 3);
    t->setColName(3, "IsOrig", 1);
    t->setColName(4, "InUseForRecalc", 1);
    int r = t->addDataSet();
    t->setValueUnmarked(r, 0, Variant(m_parameterSetDate));
    t->setValueUnmarked(r, 4, Variant(0));
    return t;
}

// Runs a catalogue query over the default connection. A failed load does not throw here but is
// passed out in loaded, since the callers treat it differently: the set list and the value list
// throw, the template list only logs.
std::unique_ptr<DataTable> KVFParameterModel::catalogue(const std::string& list, VariantList params, bool& loaded) {
    auto t = m_facade->getDataTable(list, params);
    loaded = t->load(m_connection);
    return std::unique_ptr<DataTable>(std::move(t));
}

std::unique_ptr<DataTable> KVFParameterModel::getDaObCoParameterSetList() {
    bool loaded = false;
    auto t = catalogue("CoParameterSetList", {Variant(m_unitTypeCode)}, loaded);
    if (!loaded) YXO_THROW(fn("getDaObCoParameterSetList"), "fehler beim laden von ParameterSet: " + m_unitName);
    return t;
}

// A failed load is logged and the table is returned all the same, so the caller gets an object in
// either case.
std::unique_ptr<DataTable> KVFParameterModel::getDaObCoParameterTemplateList() {
    bool loaded = false;
    auto t = catalogue("CoParameterTemplateList", {Variant(m_unitTypeCode)}, loaded);
    if (!loaded)
        ZYN_LOG(LoggerInterface::ERR, fn("getDaObCoParameterTemplateList"), "fehler beim laden von ParameterSet: " + m_unitName);
    return t;
}

std::unique_ptr<DataTable> KVFParameterModel::getDaObCoParameterValueList(std::string setName, int readLevel) {
    bool loaded = false;
    auto t = catalogue("CoParameterValueList", {Variant(m_unitTypeCode), Variant(setName), Variant(readLevel)}, loaded);
    if (!loaded)
        YXO_THROW(fn("getDaObCoParameterValueList"), "fehler beim laden von CoParameterSetList:\tUnit:\t" + m_unitName +
                                                         "\t:\tCoParameterSet:\t" + setName);
    return t;
}

// Walks the catalogue rows in their order and keeps those for which a value is held. A device
// value goes before an external one, and a name with neither is left out. If the catalogue has A,
// B and C, the device A=1 and the external values A=2 and B=3, the result is A=1 and B=3. Held
// values whose name the catalogue does not list do not appear.
std::unique_ptr<DataTable> KVFParameterModel::getDaObParameterValueList(std::string setName, int readLevel) {
    std::unique_ptr<DataTable> co = getDaObCoParameterValueList(setName, readLevel);
    auto t = std::make_unique<QELDeviceDataTable>();
    t->setTableName("KVFParameterValueList");
    // The order here must match the order of cells below, as both are paired by index. A new
    // column needs an entry in both arrays and a change of the count 15 in all three places.
    static const char* const columns[] = {"Name_Extern_Co_ParameterValue", "Value", "Dimension", "AccessLevel_write",
                                          "Name_CO_ParameterSet", "Name_CO_ParameterValue", "Value_Type", "Plausi_List",
                                          "Mapping_List", "Name_CO_ValueType", "Text_TypeError", "Text_PlausiError",
                                          "Precision", "Name_Unit", "DateTime"};
    t->setColCount(15);
    for (int c = 0; c < 15; ++c) t->setColName(c, columns[c], c == 3 ? 1 : 3);
    // Column 1 is Value, the one column that save reads back as an edit.
    t->setColAttributRO(1, false);
    for (int r = 0; r < co->getRowCount(); ++r) {
        const std::string name = co->getAsString(r, "Name_Co_ParameterValue");
        Variant value;
        if (auto it = m_deviceValues.find(name); it != m_deviceValues.end())
            value = it->second;
        else if (m_externalValues.contains(name))
            value = m_externalValues.get(name, true);
        else
            continue;
        const int row = t->addDataSet();
        // Null cells are not treated alike: a missing Dimension becomes an empty text, the lists
        // and error texts become the word "null", and the remaining columns pass on what the
        // catalogue holds.
        const Variant cells[] = {co->getValue(r, "Name_Extern_Co_ParameterValue"),
                                 value,
                                 co->isNull(r, "Dimension") ? Variant("") : co->getValue(r, "Dimension"),
                                 co->getValue(r, "AccessLevel_write"),
                                 co->getValue(r, "Name_CO_ParameterSet"),
                                 Variant(name),
                                 co->getValue(r, "Value_Type"),
                                 textOr(*co, r, "Plausi_List", "null"),
                                 textOr(*co, r, "Mapping_List", "null"),
                                 textOr(*co, r, "Name_Co_ValueType", "null"),
                                 textOr(*co, r, "Text_TypeError", "null"),
                                 textOr(*co, r, "Text_PlausiError", "null"),
                                 co->getValue(r, "Precision"),
                                 Variant(m_unitName),
                                 Variant(m_parameterSetDate)};
        for (int c = 0; c < 15; ++c) t->setValueUnmarked(row, c, cells[c]);
    }
    return t;
}

// The table is built on the first call and reused until save or addDataParaSet drops it. The
// search goes through the joined table, so a held value without a catalogue row is not found. A
// miss returns an empty Variant; unless quiet is set, the whole table is also printed to standard
// output and a warning logged.
Variant KVFParameterModel::getParam(const std::string& name, bool quiet) {
    if (!m_valueTable) m_valueTable = getDaObParameterValueList("", 0);
    const int row = m_valueTable->findRow("Name_CO_ParameterValue", Variant(name), 0);
    if (row != DataTable::notFound) return m_valueTable->getValue(row, "Value");
    if (!quiet) {
        std::cout << "\n" << m_valueTable->toText() << std::flush;
        warn("getParam", "CoParamValue konnte nicht im Parametervalue-Datenobjekt gefunden werden: " + name);
    }
    return Variant();
}

// Fields are looked up by name directly in the device values, without the catalogue join. External
// values are therefore not considered, and an unknown name becomes an empty text.
std::string KVFParameterModel::getFormattedTitle(const std::string& format, int) {
    return expandTitleFields(
        format,
        [this](const std::string&, const std::string& name, const std::string&) {
            auto it = m_deviceValues.find(name);
            return it == m_deviceValues.end() ? std::string() : it->second.getAsString("");
        },
        fn("getFormattedTitle"));
}

double KVFParameterModel::createCopy(const std::string&, bool) {
    YXO_THROW(fn("createCopy"), "Funktionalität noch nicht implementiert");
}

// Accepts only tables named as getDaObParameterValueList names them; null or another table is
// refused with a warning and changes nothing.
bool KVFParameterModel::save(DataTable* table) {
    if (!table || table->getTableName() != "KVFParameterValueList") {
        warn("save", "Bearbeitung nur für DaOb 'KVFParameterValueList' zulässig - aktuelles DaOb: " +
                         (table ? table->getTableName() : std::string("null")));
        return false;
    }
    // All edits are gathered before the cached table is dropped, so the passed table is not read
    // after that point. Only rows marked 'u' count, and if a name occurs in several of them the
    // last one wins.
    std::map<std::string, Variant> changed;
    for (int r = 0; r < table->getRowCount(); ++r)
        if (table->getTrans(r) == 'u')
            changed[table->getAsString(r, "Name_CO_ParameterValue")] = table->getValue(r, "Value");
    m_valueTable.reset();
    for (const auto& [name, value] : changed) {
        // An edited external value is entered here as well, so from now on it is found as a device
        // value. If B=3 was held only externally and is edited to 4, both places hold 4
        // afterwards.
        m_deviceValues[name] = value;
        if (m_externalValues.contains(name)) m_externalValues.set(name, value);
    }
    m_modified = true;
    return true;
}

// Only remembers the path; no database is opened and queries keep using the connection obtained in
// the constructor.
bool KVFParameterModel::connect(const std::string& dbPath) {
    m_databaseName = dbPath;
    return false;
}

// A foreign unit type throws instead of returning false. CKVFImporter discards the result of
// ensureUnit, so a plain false would let the values of another type through.
bool KVFParameterModel::ensureUnit(const std::string& unitType, const std::string& unitName) {
    if (unitType != m_unitTypeCode)
        YXO_THROW(fn("ensureUnit"), "Model nicht zugelassen für die Übernahme es anderen Unitypen als :" + unitType);
    m_unitName = unitName;
    return true;
}

// The 0 is what CKVFImporter::exportDataToModel takes as a failed measurement, so an unforced
// export ends at its first record.
int KVFParameterModel::addMeasurement(const std::string&, double, double, bool) {
    warn("addMeasurement", "Model verwaltet keinen Messwerte");
    return 0;
}

bool KVFParameterModel::addData(const std::string&, double, const std::string&, NamedValueList) {
    warn("addData", "Model verwaltet keinen Messwerte");
    return false;
}

// Replaces the held set completely, including unit name, date and the modified state; external
// values stay. The time is returned as the sign of success, since addParameterSetToModel reads -1
// as failure.
double KVFParameterModel::addDataParaSet(const std::string& unitName, double time, NamedValueList values, ParamSet,
                                         bool) {
    m_unitName = unitName;
    m_parameterSetDate = time;
    m_deviceValues.clear();
    m_valueTable.reset();
    m_modified = false;
    // emplace does not overwrite: if the list names a parameter twice, as in A=1 and A=2, the
    // first value A=1 stays.
    for (auto& [name, value] : values) m_deviceValues.emplace(std::move(name), std::move(value));
    return time;
}

bool KVFParameterModel::addFitting(const std::string&, double, double, const std::string&, double) {
    warn("addFitting", "Model verwaltet keinen Messwerte");
    return true;
}

bool KVFParameterModel::addComments(const std::string&, double, const std::string&, NamedValueList) {
    warn("addComments", "Model verwaltet keinen Messwerte");
    return false;
}

// Chooses the list by the type stored for the unit in the database, not by the type of this model.
// An unknown unit and a type without an entry here, such as "vq", both end in the exception.
std::unique_ptr<DataTable> KVFParameterModel::getRawDataDaOb(const std::string& unitName, double from, double to) {
    static const std::map<std::string, std::string> lists = {
        {"kv", "RawDataKVList"},   {"wd", "RawDataWDList"},   {"gw", "RawDataGWList"},
        {"mnd", "RawDataMNDList"}, {"nqu", "RawDataNQUList"}, {"yxo", "RawDataYXOList"},
        {"jx", "RawDataJXList"},   {"wz", "RawDataWZList"},   {"brund", "RawDataBRUNDList"}};
    auto it = lists.find(getUnitType(unitName));
    if (it == lists.end())
        YXO_THROW(fn("getRawDataDaOb"), "Zum vorliegenden Unittype gibt es noch kein Result-Datenobjekt: " + unitName);
    VariantList params{Variant(unitName), Variant(from)};
    // An end of 0 means open: the query then gets two parameters instead of three, so from 45000
    // to 0 asks for everything the list returns for that start.
    if (to != 0.0) params.emplace_back(to);
    auto t = m_facade->getDataTable(it->second, params);
    (void)t->load(m_connection);
    return std::unique_ptr<DataTable>(std::move(t));
}

// Loads the unit list anew on each call. A failed load and a name that is not listed look the same
// to the caller: a warning and an empty text.
std::string KVFParameterModel::getUnitType(const std::string& unitName) {
    auto units = m_facade->getDataTable("UnitList");
    if (units->load(m_connection)) {
        const int row = units->findRow("Name_Unit", Variant(unitName), 0);
        if (row != DataTable::notFound) return units->getAsString(row, "Name_CO_Unit", "");
    }
    warn("getUnitType", "Angeforderte Unit konnte nicht in der Datenbank gefunden werden:" + unitName);
    return std::string();
}
