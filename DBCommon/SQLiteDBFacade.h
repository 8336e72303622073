#pragma once
// The process-wide facade: a list name with its parameters gives an unloaded table; saving a
// table hands it to the saver of its list name, which writes the marked rows in one
// transaction. Every value from outside reaches SQLite as a bound parameter.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "DBCommon/DBFacade.h"
#include "DBCommon/DataTable.h"
#include "DBCommon/Variant.h"

class DBConnection;
class DataPatch;
class SkriptBatchJob;

class SQLiteDBFacade : public DBFacade {
public:
    using TablePtr = std::unique_ptr<DataTable>;
    using Loader = std::function<TablePtr(SQLiteDBFacade&, const VariantList&)>;
    using Saver = std::function<int(SQLiteDBFacade&, DataTable*)>;
    enum class SaveMode { Saver, NoOp, NotAccepted };

    static SQLiteDBFacade* getInstance();
    static void deleteInstance();

    SQLiteDBFacade();
    ~SQLiteDBFacade() override;

    void setLanguage(const std::string& name) { m_language = name; }
    std::string getLanguage() const { return m_language; }
    const std::map<std::string, std::string>& languageMap() const { return m_languageMap; }

    bool loadData(DataTable* table) override;
    bool saveData(DataTable* table) override;

    TablePtr getEmptyDataTable();
    TablePtr getDataTable(const std::string& listName, const VariantList& params = {});
    std::unique_ptr<DataPatch> getDataPatch(const std::string& jobName);
    std::unique_ptr<SkriptBatchJob> getSkriptBatchJob(const std::string& jobName);
    std::string getSkript(int kind);

    // Adds a list to the dispatch; `alias` lists reuse the loader and saver of `baseName`.
    void registerList(const std::string& name, Loader loader, Saver saver, SaveMode mode = SaveMode::Saver);
    void registerAlias(const std::string& alias, const std::string& baseName);
    bool hasList(const std::string& name) const { return m_lists.count(name) > 0; }

    // One value row of a parameter set; runs inside the caller's transaction.
    int insertParameter(DBConnection* connection, const Variant& setId, const Variant& name, const Variant& value);
    static std::string variantToSQLText(const Variant& value, const std::string& dflt);
    static std::string boolToSQLValue(const DataTable& t, const std::string& col, int row, bool nullValue);
    static std::string boolToSQLValueOrNull(const DataTable& t, const std::string& col, int row);

    // A new table of this facade.
    TablePtr newTable() { return std::make_unique<SQLiteDataTable>(this); }

private:
    struct ListEntry {
        Loader loader;
        Saver saver;
        SaveMode mode = SaveMode::Saver;
        std::string aliasOf;
    };
    void registerCommonLists();

    std::string m_language = "English";
    std::map<std::string, std::string> m_languageMap;
    std::map<std::string, ListEntry> m_lists;
};

// Registers the families of per-unit data lists (raw data, results, ...).
void registerUnitDataLists(SQLiteDBFacade& facade);
