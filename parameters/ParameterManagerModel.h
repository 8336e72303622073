#pragma once
// The parameter manager's model over one unit's parameter model (a database's sets or an
// instrument's parameters): the sets and the current set's values as display texts, edits
// checked by type and plausibility and kept pending until applied, new, deleted and exported
// sets, templates, take-over of another model's values and the set as a text table.
//
// Numbers are stored in the C number format at full precision, whatever the user's locale; they
// show with the decimal sign of the program's language and no grouping, and a typed number takes
// "." or "," in every language.
// A change of the access level (also the model's own for a moment, to read every parameter)
// keeps the pending edits.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/ParameterManagerModelInterface.h"

class DataTable;
class ParameterModelInterface;
class SQLiteDBConnection;
class ZynModelSessionHandler;
class ZynModelSessionInterface;
class CZynDBModelFactoryInterface;

// The longest parameter-set or template name in bytes (UTF-8).
inline constexpr std::size_t kMaxSetNameBytes = 25;
// The date the operations that create a set answer on failure.
inline constexpr double kFailedSetDate = 999999.0;
// The parameters that describe an instrument: a set goes into an instrument only when they agree.
const std::vector<std::string>& identityParameters();
// The name cut to at most kMaxSetNameBytes bytes, on a whole UTF-8 character.
std::string limitSetName(const std::string& name);
// An OLE date as "%x %X" in the program's language ("" for dates not above 0 or the failure date).
std::string formatSetDate(double date);
// A set's entry in a list: its date, then " (name)" when it has a name.
std::string setEntryText(CParameterManagerModelInterface& model, double date);
// The connection of the database file of a parameter model's sets; null for an instrument's.
SQLiteDBConnection* databaseOf(ParameterModelInterface* parameters);
// A refusal of a value that names its parameter: "<display name>: <refusal>" (the internal name
// when the catalogue gives no display name).
std::string namedRefusal(CParameterManagerModelInterface& model, const std::string& name, const std::string& refusal);

class CParameterManagerModel : public CParameterManagerModelInterface {
public:
    CParameterManagerModel(ParameterModelInterface* parameters, ZynModelSessionHandler* handler = nullptr,
                           ZynModelSessionInterface* sender = nullptr, CZynDBModelFactoryInterface* factory = nullptr);
    ~CParameterManagerModel() override;
    CParameterManagerModel(const CParameterManagerModel&) = delete;
    CParameterManagerModel& operator=(const CParameterManagerModel&) = delete;

    void addClient(CParameterManagerClientInterface* client) override;
    void removeClient(CParameterManagerClientInterface* client) override;
    bool setUnit(const std::string& unitName) override;
    std::string getUnitType() override;
    void setAccessLevel(int level) override;
    int getAccessLevel() override { return m_accessLevel; }
    std::vector<std::string> getCategories(bool onlyWritable) override;
    std::string getCategoryText(const std::string& category) override;
    int getParameterCount(const std::string& category) override;
    std::vector<std::string> getParameterNames(const std::string& category, bool onlyWritable) override;
    std::string getParameterDescription(const std::string& name, int field) override;
    std::string getParameterValue(const std::string& name) override;
    bool setParameterValue(const std::string& name, const std::string& text, std::string& error,
                           bool allowEmpty) override;
    bool selectParameterSet(std::string unitName, double date) override;
    bool deleteParameterSets(std::vector<double> dates) override;
    double getCurrentDate() override { return m_currentDate; }
    bool isWritable(const std::string& name) override;
    std::vector<std::string> getMapping(const std::string& name) override;
    std::vector<double> getParameterSetDates(bool onlyUserSets) override;
    bool isOriginalSet(double date) override;
    std::string getSetName(double date) override;
    std::string getUnitName() override;
    std::string getTableText(const std::string& t1, const std::string& t2, const std::string& t3, bool allLevels,
                             std::string separator, std::string lineEnd) override;
    bool exportParameterSet(const std::string& path, int* status, bool overwrite) override;
    double createParameterSet(const std::string& name, bool empty, const std::vector<std::string>& names,
                              CParameterManagerModelInterface* source) override;
    bool takeOverParameters(CParameterManagerModelInterface* source, int* status,
                            std::vector<std::string> identityNames) override;
    bool hasPendingChanges() override { return !m_pending.empty(); }
    bool applyChanges() override;
    std::vector<std::pair<std::string, std::string>> getPendingChanges() override { return m_pending; }
    void restorePendingChanges(std::vector<std::pair<std::string, std::string>> pending) override;
    std::vector<std::string> getTemplates() override;
    std::vector<std::string> getTemplateParameters(unsigned index) override;
    bool setCurrentSetInfo(const PSetInfo& info) override;
    PSetInfo getCurrentSetInfo() override { return m_setInfo; }
    SQLiteDBConnection* databaseConnection() override { return databaseOf(m_parameters); }

    void notifyClients();
    void clearCaches();
    ParameterModelInterface* parameterModel() const { return m_parameters; }

private:
    DataTable* valueTable();
    DataTable* catalogueTable();
    int catalogueRow(const std::string& name);
    std::string catalogueCell(int row, const char* column);
    std::unique_ptr<DataTable> setList();
    // The row of the set list with exactly that date, -1 when none.
    static int setRow(const DataTable& list, double date);
    bool checkType(const std::string& name, std::string& stored, std::string& error);
    bool checkPlausi(const std::string& name, const std::string& text, std::string& stored, std::string& error);
    void storePendingChange(const std::string& name, std::string stored);
    // Writes the pending edits in one save; an edit the catalogue does not know stays pending.
    // False when the database refused the save: every edit stays pending then.
    bool storePending();

    std::vector<CParameterManagerClientInterface*> m_clients;
    ParameterModelInterface* m_parameters;
    ZynModelSessionHandler* m_handler;
    ZynModelSessionInterface* m_sender;
    CZynDBModelFactoryInterface* m_factory;
    int m_accessLevel = 10000;
    double m_currentDate = -1.0;
    std::unique_ptr<DataTable> m_values;
    std::unique_ptr<DataTable> m_catalogue;
    std::vector<std::pair<std::string, std::string>> m_pending;
    std::vector<std::string> m_templateNames;
    PSetInfo m_setInfo;
};
