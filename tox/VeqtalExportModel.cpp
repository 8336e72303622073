/*
 * Reads a tox-test measurement out of the database and shapes it into export tables, in stages
 * guarded by a load level: load() records the unit, loadMessung() the measurement, and the getDaOb
 * calls answer after that. The table for a measurement type comes from running the type's
 * calculator once per mapped analyser measurement and passing the results to a table-driven
 * writer, which copies named values into export columns. Unit, measurement time and database path
 * are the shared state behind the queries and the calculation. The level only rises, so one
 * instance serves one unit and one measurement.
 */
#include "tox/VeqtalExportModel.h"

#include <map>

#include "DBCommon/DBConnection.h"
#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "import/KVFParameterModel.h"
#include "tox/VQCalcManager.h"

namespace {

// The order here is the column order, from index 0. createExportDaOb() sizes the table with a
// literal 12, so adding or removing a name means changing that number too.
const char* const kExportColumns[] = {"UntersuchungsdatumVQ", "UntersuchungsdatumMND", "AlgenVolumen", "Conc",
                                      "Trans", "Genty", "Genty_diff", "Genty_mittel", "Hemmung", "Hemmung_mittel",
                                      "GWert", "IsValid"};
// Gives the columns Comment0 to Comment19, filled from the fields comment0 to comment19 of the
// comment list.
constexpr int kComments = 20;

// --- the result writers, told once with the table of their instances --------------------------------

// The export column of each quantity of a result value.
const std::map<std::string, std::string>& exportColumnOf() {
    // A quantity used in writerSpecs() needs an entry here: writers() looks it up with at(), which
    // throws std::out_of_range when the key is absent.
    static const std::map<std::string, std::string> m = {
        {"conc", "Conc"},          {"trans", "Trans"},
        {"genty", "Genty"},        {"inhib", "Hemmung"},
        {"algaevolume", "AlgenVolumen"},
        {"genty_average", "Genty_mittel"}, {"genty_diff", "Genty_diff"},
        {"inhib_average", "Hemmung_mittel"}, {"gvalue", "GWert"}};
    return m;
}

// One writer: the value names it copies, in order, each with its export column.
using Writer = std::vector<std::pair<std::string, std::string>>;

// One row of the writers' table: the type, its own quantities, and, for the second of a
// pair, its family with the pair's quantities.
struct WriterSpec {
    // Doubles as the prefix of the type's own value names: "std_ctr1" with "conc" reads
    // "std_ctr1_conc".
    std::string type;
    std::vector<const char*> own;
    // Prefix of the values calculated over both measurements of a pair, joined without a
    // separator: "std_ctr" with "genty_diff" reads "std_ctrresult_genty_diff". It stays empty
    // where the row has no pair quantities.
    std::string family;
    std::vector<const char*> pair;
};

// Lists ten fixed types and adds two for each number in the loop, 28 in all. Pair quantities sit
// on the second type of a pair, so the row of the first leaves those columns unset.
std::vector<WriterSpec> writerSpecs() {
    std::vector<WriterSpec> s = {
        {"std_init1", {"conc", "trans", "genty", "algaevolume"}, {}, {}},
        {"std_init2", {"conc", "trans", "genty", "algaevolume"}, {}, {}},
        {"std_ctr1", {"conc", "genty"}, {}, {}},
        {"std_ctr2", {"conc", "genty"}, "std_ctr", {"genty_average", "genty_diff"}},
        {"std_ref1_0", {"conc", "genty", "trans", "inhib"}, {}, {}},
        {"std_ref1_1", {"conc", "genty", "trans", "inhib"}, "std_ref1", {"inhib_average", "genty_diff"}},
        {"std_ref2_0", {"conc", "genty", "trans", "inhib"}, {}, {}},
        {"std_ref2_1", {"conc", "genty", "trans", "inhib"}, "std_ref2", {"inhib_average", "genty_diff"}},
        {"probe_init1", {"conc", "trans", "genty"}, {}, {}},
        {"probe_init2", {"conc", "trans"}, {}, {}},
    };
    // For n = 4 this yields "probe_verd4_0" with its own four quantities, and "probe_verd4_1",
    // which also copies "probe_verd4result_inhib_average", "probe_verd4result_genty_diff" and
    // "probe_verd4result_gvalue".
    for (int n : {1, 2, 3, 4, 6, 8, 12, 16, 24}) {
        const std::string family = "probe_verd" + std::to_string(n);
        s.push_back({family + "_0", {"conc", "trans", "genty", "inhib"}, {}, {}});
        s.push_back({family + "_1", {"conc", "trans", "genty", "inhib"}, family, {"inhib_average", "genty_diff", "gvalue"}});
    }
    return s;
}

const std::map<std::string, Writer>& writers() {
    // Built on the first call and kept for the life of the process; the references and iterators
    // handed out stay valid because the map is const.
    static const std::map<std::string, Writer> w = [] {
        std::map<std::string, Writer> out;
        for (const WriterSpec& spec : writerSpecs()) {
            Writer& writer = out[spec.type];
            for (const char* q : spec.own) writer.emplace_back(spec.type + "_" + q, exportColumnOf().at(q));
            for (const char* q : spec.pair) writer.emplace_back(spec.family + "result_" + q, exportColumnOf().at(q));
        }
        return out;
    }();
    return w;
}

// Appends the row before looking at any value, so a row is added even when none of the expected
// results is present. Returns its index, for the caller to fill the remaining columns.
int runWriter(const Writer& writer, DataTable& daOb, const ParamSet& results) {
    const int row = daOb.insertDataSet();
    for (const auto& [name, column] : writer) {
        Variant value;
        // A missing value costs a warning, not the row: its column is set from a
        // default-constructed Variant and the writer goes on with the next name.
        if (results.contains(name)) {
            value = results.get(name, true);
        } else {
            ZYN_LOG(LoggerInterface::WARN, "MAKRO: IMP_FKT_APPEND_RD_VQ(" + name,
                    "Parameter konnte nicht gefunden werden: " + name);
        }
        daOb.setValue(row, column, value);
    }
    return row;
}

}  // namespace

// A null connection or a missing "db" parameter leaves the path empty and is logged, but the
// object is still constructed. The path is read once here and later decides which database the
// calculators work on.
VeqtalExportModel::VeqtalExportModel(DBConnection* connection) : m_connection(connection) {
    if (m_connection) m_databasePath = m_connection->getConnectionParams().get("db", true).getAsString(std::string());
    if (m_databasePath.empty()) {
        ZYN_LOG(LoggerInterface::WARN, "VeqtalExportModel::VeqtalExportModel", "Keine Angabe zum Datenbankpfad gefunden.");
    }
}

VeqtalExportModel::~VeqtalExportModel() = default;

// Demands exact equality, not a minimum: what needs VQ_LS_LOADED is refused once a measurement is
// loaded. So getMessungDaten() has to run before loadMessung().
bool VeqtalExportModel::atLevel(int level, const char* function, const std::string& expected) const {
    if (m_level == level) return true;
    ZYN_LOG(LoggerInterface::WARN, function,
            "LoadLevel '" + expected + "' erwartet; LoadLevel: " + std::to_string(m_level));
    return false;
}

// Returns null when loading fails, while an empty but loaded table comes back as a table. Callers
// here test the pointer before they read the row count.
std::unique_ptr<DataTable> VeqtalExportModel::loadList(const std::string& list, const VariantList& params) {
    auto t = SQLiteDBFacade::getInstance()->getDataTable(list, params);
    if (!t->load(m_connection)) return nullptr;
    return t;
}

// Stores the name without querying the database, so success does not show that the unit exists.
bool VeqtalExportModel::load(const std::string& unitName) {
    if (!atLevel(VQ_LS_UNLOADED, "VeqtalExportModel::load", "VQ_LS_UNLOADED")) return false;
    m_unitName = unitName;
    m_level = VQ_LS_LOADED;
    return true;
}

// An empty vector can mean the wrong level, a failed load or a unit without measurements; the log
// tells the first case apart.
std::vector<double> VeqtalExportModel::getMessungDaten() {
    std::vector<double> times;
    if (!atLevel(VQ_LS_LOADED, "VeqtalExportModel::getMessungDaten", "VQ_LS_LOADED")) return times;
    auto list = SQLiteDBFacade::getInstance()->getDataTable(
        "MeasurementList", {Variant(m_unitName), Variant(std::string()), Variant(std::string()), Variant("ASC")});
    if (!list->load(m_connection)) return times;
    for (int r = 0; r < list->getRowCount(); ++r) times.push_back(list->getAsDouble(r, "DateTime"));
    return times;
}

// Accepts either loaded level and changes none, so names can be fetched for several times from
// getMessungDaten() before one is chosen with loadMessung(). The name comes from the first comment
// row; without a row the result is empty.
std::string VeqtalExportModel::getProbenNamen(double dateTime) {
    if (m_level < VQ_LS_LOADED) {
        ZYN_LOG(LoggerInterface::WARN, "VeqtalExportModel::getProbenNamen",
                "LoadLevel größer gleich 'VQ_LS_LOADED' erwartet; LoadLevel: " + std::to_string(m_level));
        return {};
    }
    auto comments = loadList("CommentVEQTALList", {Variant(m_unitName), Variant(dateTime)});
    if (!comments || comments->getRowCount() == 0) return {};
    return comments->getAsString(0, "comment10", "null");
}

// Works once per instance, since it raises the level it requires. Like load(), it does not check
// that the measurement exists.
bool VeqtalExportModel::loadMessung(double dateTime) {
    if (!atLevel(VQ_LS_LOADED, "VeqtalExportModel::loadMessung", "VQ_LS_LOADED")) return false;
    m_measurementDateTime = dateTime;
    m_level = VQ_LS_MLOADED;
    return true;
}

std::unique_ptr<DataTable> VeqtalExportModel::getDaObVQResultList() {
    if (!atLevel(VQ_LS_MLOADED, "VeqtalExportModel::getDaObVQResultList", "VQ_LS_MLOADED")) return nullptr;
    // The load result is dropped here and in the two list methods below, so null from them means
    // the wrong level, and a failed load still hands out a table object.
    auto t = SQLiteDBFacade::getInstance()->getDataTable("ResultVEQTALList",
                                                         {Variant(m_unitName), Variant(m_measurementDateTime)});
    (void)t->load(m_connection);
    return t;
}

std::unique_ptr<DataTable> VeqtalExportModel::getDaObVQMeasurmentTypeList() {
    if (!atLevel(VQ_LS_MLOADED, "VeqtalExportModel::getDaObVQMeasurmentTypeList", "VQ_LS_MLOADED")) return nullptr;
    auto t = SQLiteDBFacade::getInstance()->getDataTable("CoMeasTypeVEQTALList");
    (void)t->load(m_connection);
    return t;
}

std::unique_ptr<DataTable> VeqtalExportModel::getDaObVQCommentList() {
    if (!atLevel(VQ_LS_MLOADED, "VeqtalExportModel::getDaObVQCommentList", "VQ_LS_MLOADED")) return nullptr;
    auto t = SQLiteDBFacade::getInstance()->getDataTable("CoViewPropertyList", {Variant("null"), Variant("vq")});
    (void)t->load(m_connection);
    return t;
}

// Goes through the fitting entry of the measurement to learn which parameter set applies, then
// loads that set's values. Null means the wrong level, no fitting entry or a failed load.
std::unique_ptr<DataTable> VeqtalExportModel::getDaObParameterValue() {
    const char* fn = "VeqtalExportModel::getDaObParameterValue";
    if (!atLevel(VQ_LS_MLOADED, fn, "VQ_LS_MLOADED")) return nullptr;
    auto fitting = loadList("FittingList", {Variant(m_unitName), Variant(m_measurementDateTime)});
    if (!fitting || fitting->getRowCount() == 0) {
        ZYN_LOG(LoggerInterface::STD, fn, "DaOb 'FittingList' konnten keine eintrag Ermittlet werden.");
        return nullptr;
    }
    // The time of the set actually used takes precedence; DateTime_ParameterSet steps in only when
    // that field is null.
    Variant setTime = fitting->getValue(0, "DateTime_ParameterSet_used");
    if (setTime.isNull()) setTime = Variant(fitting->getAsDouble(0, "DateTime_ParameterSet"));
    auto values = loadList("ParameterValueList", {Variant(m_unitName), setTime});
    if (!values) ZYN_LOG(LoggerInterface::WARN, fn, "DaOb 'ParameterValueList' konnten nicht gelanden werden.");
    return values;
}

std::unique_ptr<DataTable> VeqtalExportModel::createExportDaOb() {
    auto t = std::make_unique<QELDeviceDataTable>();
    t->setColCount(12 + kComments);
    int c = 0;
    for (const char* name : kExportColumns) t->setColName(c++, name, 3);
    for (int i = 0; i < kComments; ++i) t->setColName(c++, "Comment" + std::to_string(i), 3);
    return t;
}

// An unknown type returns before the writer runs, so the table gains no row.
int VeqtalExportModel::appendResultData(const std::string& measurementType, DataTable& daOb, ParamSet results) {
    auto it = writers().find(measurementType);
    if (it == writers().end()) {
        ZYN_LOG(LoggerInterface::WARN, "VeqtalExportModel::appendResultData", "Unbekannte Messart: " + measurementType);
        return DataTable::notFound;
    }
    return runWriter(it->second, daOb, results);
}

// A type without mapped measurements gives a table with no rows, which callers must tell apart
// from null, the answer to a wrong level or a failed calculation.
std::unique_ptr<DataTable> VeqtalExportModel::getDaObForMeasurementType(const std::string& measurementType) {
    const char* fn = "VeqtalExportModel::getDaObForMeasurementType";
    auto daOb = createExportDaOb();
    if (!atLevel(VQ_LS_MLOADED, fn, "VQ_LS_MLOADED")) return nullptr;
    SQLiteDBFacade* facade = SQLiteDBFacade::getInstance();
    auto mapping = facade->getDataTable(
        "MeasurementVEQTALList", {Variant(m_unitName), Variant(m_measurementDateTime), Variant(measurementType)});
    (void)mapping->load(m_connection);
    auto comments = facade->getDataTable("CommentVEQTALList", {Variant(m_unitName), Variant(m_measurementDateTime)});
    (void)comments->load(m_connection);

    VQ_CalcManager* manager = VQ_CalcManager::getInstance();
    // The manager is shared through getInstance() and may still point at another database, so the
    // path is matched before the calculator is requested.
    if (manager->getDatabasePath() != m_databasePath) manager->setDatabasePath(m_databasePath);
    VQCalculator* calc = manager->getVQCalculator(measurementType);

    for (int i = 0; i < mapping->getRowCount(); ++i) {
        const double mndTime = mapping->getAsDouble(i, "DateTime_Measurement_MND");
        const std::string mndUnit = mapping->getAsString(i, "Name_Unit_MND");
        // One failed calculation discards the whole table: rows appended so far go with daOb, and
        // the caller never gets a partial export.
        if (!calc->calcMeasurement(m_unitName, m_measurementDateTime, mndUnit, mndTime)) {
            ZYN_LOG(LoggerInterface::WARN, fn,
                    "VQ-Berechnung konnten nicht ordnungsgemäß durchgeführt werden: " + measurementType);
            return nullptr;
        }
        const int r = appendResultData(measurementType, *daOb, calc->getResults());
        if (r == DataTable::notFound) {
            ZYN_LOG(LoggerInterface::DBG, fn, "Zum Messtyp wurde kein eintrag ins DaOb erzeugt: " + measurementType);
            continue;
        }
        // Validity comes from the mapping entry and not from the calculator; it is one of the
        // columns the writer leaves alone.
        daOb->setValue(r, "IsValid", Variant(mapping->getAsBool(i, "IsValid", false)));
        daOb->setValue(r, "UntersuchungsdatumVQ", Variant(m_measurementDateTime));
        daOb->setValue(r, "UntersuchungsdatumMND", Variant(mndTime));
        // Comment rows are paired with mapped measurements by position. With three mapped
        // measurements and one comment row, the first export row gets its values and the other two
        // get empty Variants.
        for (int c = 0; c < kComments; ++c) {
            const std::string comment = "comment" + std::to_string(c);
            daOb->setValue(r, "Comment" + std::to_string(c),
                           i < comments->getRowCount() ? comments->getValue(i, comment) : Variant());
        }
    }
    return daOb;
}
