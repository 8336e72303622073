/*
 * Maps list names to a loader, a saver and a save mode, and serves the process from one shared
 * instance that holds this registry. The constructor fills the registry; getDataTable then picks a
 * loader by name, and saveData picks the entry by the name the table itself carries, so the table
 * name is what links a load to its later save. Loaders and savers receive the facade, while
 * loadData runs a table's SQL through the table's own connection. The rest hands out batch jobs,
 * fixed SQL scripts and SQL text for single values.
 */
#include "DBCommon/SQLiteDBFacade.h"

#include "DBCommon/DBConnection.h"
#include "DBCommon/DBJobs.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "DBCommon/detail/CommonLists.h"
#include "DBCommon/detail/SaverFrame.h"

namespace {
// Returns a reference to the pointer itself, so getInstance and deleteInstance read and replace
// the same slot. It is null until the first getInstance.
SQLiteDBFacade*& instancePtr() {
    static SQLiteDBFacade* instance = nullptr;
    return instance;
}
}  // namespace

SQLiteDBFacade* SQLiteDBFacade::getInstance() {
    if (!instancePtr()) instancePtr() = new SQLiteDBFacade();
    return instancePtr();
}

// Clears the slot before deleting, so a later getInstance builds a new facade with a freshly
// filled registry. Pointers obtained earlier are dangling afterwards. With no instance, the delete
// of null does nothing.
void SQLiteDBFacade::deleteInstance() {
    SQLiteDBFacade* f = instancePtr();
    instancePtr() = nullptr;
    delete f;
}

SQLiteDBFacade::SQLiteDBFacade() {
    m_languageMap.emplace("English", "EN");
    m_languageMap.emplace("Deutsch", "DE");
    m_languageMap.emplace("Chinese", "CN");
    // The common lists go in first, so a name registered again by the next call replaces the entry
    // made here.
    registerCommonLists();
    registerUnitDataLists(*this);
}

SQLiteDBFacade::~SQLiteDBFacade() = default;

// A second registration of a name overwrites the whole entry, including the alias mark, which
// starts empty here.
void SQLiteDBFacade::registerList(const std::string& name, Loader loader, Saver saver, SaveMode mode) {
    m_lists[name] = ListEntry{std::move(loader), std::move(saver), mode, {}};
}

// The base must already be registered, since at() throws for an unknown name. The alias gets a
// copy of the entry, so registering the base again later does not change it.
void SQLiteDBFacade::registerAlias(const std::string& alias, const std::string& baseName) {
    ListEntry e = m_lists.at(baseName);
    e.aliasOf = baseName;
    m_lists[alias] = std::move(e);
}

void SQLiteDBFacade::registerCommonLists() {
    using namespace dbdetail;
    registerList("MeasurementList", loadMeasurementList, saveMeasurementList);
    registerList("UnitList", loadUnitList, saveUnitList);
    // With NoOp, saveData reports success without writing anything; with NotAccepted, as for
    // PatchResultList below, it throws.
    registerList("CoUnitList", loadCoUnitList, nullptr, SaveMode::NoOp);
    registerList("SessionList", loadSessionList, nullptr, SaveMode::NoOp);
    registerList("PatchLogList", loadPatchLogList, savePatchLogList);
    registerList("PatchResultList", loadPatchResultList, nullptr, SaveMode::NotAccepted);
    registerList("VersionList", loadVersionList, saveVersionList);
    registerList("CurrentLanguageList", loadCurrentLanguageList, saveCurrentLanguageList);
    registerList("BlacklistList", loadBlacklistList, saveBlacklistList);
    registerList("CoParameterValueList", loadCoParameterValueList, saveCatalogueList);
    registerList("CoParameterSetList", loadCoParameterSetList, saveCatalogueList);
    registerList("CoParameterTemplateList", loadCoParameterTemplateList, saveCatalogueList);
    registerList("CoViewPropertyList", loadCoViewPropertyList, saveCoViewPropertyList);
    registerList("ParameterValueList", loadParameterValueList, saveParameterValueList);
    registerList("ParameterSetList", loadParameterSetList, saveParameterSetList);
    registerList("FittingList", loadFittingList, saveFittingList);
    for (const auto& c : commentUnits()) {
        // Each loader keeps its own copy of the code, because it is called long after this loop
        // has ended.
        std::string code = c.code;
        registerList(
            c.listName, [code](SQLiteDBFacade& f, const VariantList& p) { return loadCommentList(f, p, code); },
            saveCommentList);
    }
    // "DataList" is saved as a no-op but cannot be asked for.
    registerList("DataList", nullptr, nullptr, SaveMode::NoOp);
}

SQLiteDBFacade::TablePtr SQLiteDBFacade::getEmptyDataTable() { return getDataTable("null"); }

SQLiteDBFacade::TablePtr SQLiteDBFacade::getDataTable(const std::string& listName, const VariantList& params) {
    // Answered before the registry lookup, so no loader runs for this name.
    if (listName == "null") {
        auto t = newTable();
        t->setTableName("null");
        return t;
    }
    auto it = m_lists.find(listName);
    if (it == m_lists.end() || !it->second.loader) {
        YXO_THROW("SQLiteDBFacade::getDataTable", "Unbekanntest Daob: " + listName);
    }
    TablePtr t = it->second.loader(*this, params);
    // An alias shares the base's loader, so the table is renamed to the name asked for; saveData
    // then finds the alias's entry rather than the base's.
    if (!it->second.aliasOf.empty()) t->setTableName(listName);
    return t;
}

// Returns true only for code 0 and stores the code in the table either way. A failure is logged
// with a dump of the table and, if there is a connection, its last error and connection string. It
// does not throw. Without a connection nothing is executed and 14 is stored.
bool SQLiteDBFacade::loadData(DataTable* table) {
    DBConnection* conn = table->getConnection();
    int code = conn ? conn->execSQL(table) : 14;
    table->setLastDBErrorCode(code);
    if (code == 0) return true;
    std::string text = "\n\nDATENBANK-FEHLER DUMP ANFANG ('LOAD')\n";
    text += "\nDUMP LAST USED DATATABLE ANFANG\n" + table->dump() + "\nDUMP LAST USED DATATABLE ENDE\n";
    if (conn) {
        text += "\nDUMP LAST DB_ERROR SQL BEGIN\n" + conn->getLastError() + "\nDUMP LAST DB_ERROR SQL ENDE\n";
        text += "\nDUMP CONNECTION STRING BEGIN\n" + conn->getConnectionString() + "\nDUMP CONNECTION STRING ENDE\n";
        text += "\nDATENBANK-FEHLER DUMP Ende \n\n";
    }
    ZYN_LOG(LoggerInterface::WARN, "SQLiteDBFacade::loadData", text);
    return false;
}

bool SQLiteDBFacade::saveData(DataTable* table) {
    const std::string name = table->getTableName();
    auto it = m_lists.find(name);
    if (it == m_lists.end() || it->second.mode == SaveMode::NotAccepted) {
        YXO_THROW("SQLiteDBFacade::saveData", "Unbekanntest Daob: " + name);
    }
    // Stays 0 for NoOp lists, so their save counts as successful.
    int result = 0;
    if (it->second.mode == SaveMode::Saver) result = it->second.saver(*this, table);
    table->setLastDBErrorCode(result);
    return result == 0;
}

std::unique_ptr<DataPatch> SQLiteDBFacade::getDataPatch(const std::string& jobName) {
    if (jobName != "SimpleDataPatch") YXO_THROW("SQLiteDBFacade::getDataPatch", "unbekannter BatchJob: " + jobName);
    return std::make_unique<DataPatch>();
}

std::unique_ptr<SkriptBatchJob> SQLiteDBFacade::getSkriptBatchJob(const std::string& jobName) {
    if (jobName != "VersionControledExitAfterFirstError") {
        YXO_THROW("SQLiteDBFacade::getSkriptBatchJob", "unbekannter BatchJob: " + jobName);
    }
    return std::make_unique<SchemaSkriptBatchJob>(this);
}

// Returns one script text per kind: 0 and 2 set up temporary tables, 1 and 3 remove what 0 and 2
// created. Any other kind throws. Each script brings its own transaction, so it cannot run inside
// one that is already open: SQLite refuses a nested begin.
std::string SQLiteDBFacade::getSkript(int kind) {
    switch (kind) {
        case 0: {
            // The drop comes first because "create if not exists" alone would keep an old table
            // with its rows.
            std::string s = "begin Transaction;\tdrop Table if exists T_Temp_PatchResult;\t"
                            "create Table if not exists T_Temp_PatchResult (";
            // Builds 40 columns, Feld0 to Feld39. Only n = 0 goes without the leading comma:
            // "Feld0 char(255)", then ", Feld1 char(255)" and so on, apart from the tabs.
            for (int n = 0; n < 40; ++n) s += std::string(n ? "\t," : "") + "\tFeld" + std::to_string(n) + " char(255)";
            return s + ");\tcommit Transaction;";
        }
        case 1: return "begin Transaction;\tdrop Table if exists T_Temp_PatchResult;\tcommit Transaction;";
        // While this trigger exists, each row inserted into T_PatchLog gets the current UTC time
        // and has its Name and Text copied to T_Temp_PatchLog. The trigger body contains
        // semicolons of its own, so splitting the script at every semicolon would cut it apart.
        case 2:
            return "begin Transaction;\tdrop Table if exists T_Temp_PatchLog;\t"
                   "create Table if not exists T_Temp_PatchLog (ID_Temp_PatchLog INTEGER NOT NULL PRIMARY KEY ASC "
                   "AUTOINCREMENT\t,Name char(255)\t,Text char(255));\t"
                   "drop TRIGGER if exists TR_PatchLog_INS;\t"
                   "CREATE TRIGGER if not exists TR_PatchLog_INS AFTER INSERT ON T_PatchLog FOR EACH ROW BEGIN "
                   "update T_PatchLog set Timestamp = datetime('now') where ID_PatchLog = new.ID_PatchLog; "
                   "insert into T_Temp_PatchLog (Name,Text) values (new.Name,new.Text); END;\t"
                   "commit Transaction;";
        // Table and trigger must go together: a trigger left behind would make every insert into
        // T_PatchLog fail for want of its target table.
        case 3:
            return "begin Transaction;\tdrop Table if exists T_Temp_PatchLog;\t"
                   "drop TRIGGER if exists TR_PatchLog_INS;\tcommit Transaction;";
        default: YXO_THROW("SQLiteDBFacade::getSkript", "unbekannter Skriptyp: " + Variant(kind).getAsString());
    }
}

// Only String values pass through doubleApostrophes. Text from the other types, dflt included, is
// returned without escaping.
std::string SQLiteDBFacade::variantToSQLText(const Variant& value, const std::string& dflt) {
    if (value.getType() == Variant::String) return SQLiteDataTable::doubleApostrophes(value.getAsString(dflt));
    return value.getAsString(dflt);
}

// A null cell yields "1" or "0" as nullValue says, so the result is never SQL null;
// boolToSQLValueOrNull keeps null as the bare keyword.
std::string SQLiteDBFacade::boolToSQLValue(const DataTable& t, const std::string& col, int row, bool nullValue) {
    if (t.isNull(row, col)) return nullValue ? "1" : "0";
    return t.getAsBool(row, col) ? "1" : "0";
}

std::string SQLiteDBFacade::boolToSQLValueOrNull(const DataTable& t, const std::string& col, int row) {
    if (t.isNull(row, col)) return "null";
    return t.getAsBool(row, col) ? "1" : "0";
}

int SQLiteDBFacade::insertParameter(DBConnection* connection, const Variant& setId, const Variant& name,
                                    const Variant& value) {
    return dbdetail::insertParameter(*this, connection, setId, name, value);
}
