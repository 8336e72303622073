#pragma once
// The parameter manager's model as its pages, dialogs and the exports see it: the parameter
// sets of one unit, the current set's values as display texts, checked edits kept pending until
// applied, new, deleted and copied sets, and the templates of the unit's type. A source that
// only reads (a parameter source of an export) implements the first two operations; the others
// then answer empty, false or 0.

#include <string>
#include <utility>
#include <vector>

class SQLiteDBConnection;

// The date and name of one parameter set.
class PSetInfo {
public:
    PSetInfo() = default;
    PSetInfo(double date, std::string name) : m_date(date), m_name(std::move(name)) {}
    virtual ~PSetInfo() = default;
    PSetInfo(const PSetInfo&) = default;
    PSetInfo& operator=(const PSetInfo&) = default;
    void set(double date, const std::string& name) {
        m_date = date;
        m_name = name;
    }
    double getDate() const { return m_date; }
    std::string getName() const { return m_name; }

private:
    double m_date = 0.0;
    std::string m_name;
};

// Told by the model on every change of its state.
class CParameterManagerClientInterface {
public:
    virtual ~CParameterManagerClientInterface() = default;
    virtual void update() = 0;
};

class CParameterManagerModelInterface {
public:
    virtual ~CParameterManagerModelInterface() = default;
    // A field of the parameter in the current set: 0 external name, 1 dimension, 2 read
    // level, 3 write level, 4 value type ("str", "dbl", ...), 5 plausibility list, 6 and 7 the
    // error texts, 8 mapping list.
    virtual std::string getParameterDescription(const std::string& name, int field) = 0;
    // The parameter's value in the current set as display text.
    virtual std::string getParameterValue(const std::string& name) = 0;

    virtual void addClient(CParameterManagerClientInterface*) {}
    virtual void removeClient(CParameterManagerClientInterface*) {}
    virtual bool setUnit(const std::string&) { return false; }
    virtual std::string getUnitType() { return {}; }
    virtual void setAccessLevel(int) {}
    virtual int getAccessLevel() { return 10000; }
    virtual std::vector<std::string> getCategories(bool /*onlyWritable*/) { return {}; }
    virtual std::string getCategoryText(const std::string&) { return {}; }
    virtual int getParameterCount(const std::string&) { return 0; }
    virtual std::vector<std::string> getParameterNames(const std::string&, bool /*onlyWritable*/) { return {}; }
    // Checks an edit and keeps it pending; the refusal's text in `error`.
    virtual bool setParameterValue(const std::string&, const std::string&, std::string& error, bool /*allowEmpty*/) {
        error.clear();
        return false;
    }
    // An empty unit name keeps the unit; -1 selects the newest set.
    virtual bool selectParameterSet(std::string, double) { return false; }
    // An empty list deletes the current set.
    virtual bool deleteParameterSets(std::vector<double>) { return false; }
    // -1 when no set is current.
    virtual double getCurrentDate() { return -1.0; }
    virtual bool isWritable(const std::string&) { return false; }
    virtual std::vector<std::string> getMapping(const std::string&) { return {}; }
    // With true only the sets made by the user that no recalculation uses.
    virtual std::vector<double> getParameterSetDates(bool /*onlyUserSets*/) { return {}; }
    virtual bool isOriginalSet(double) { return true; }
    virtual std::string getSetName(double) { return {}; }
    virtual std::string getUnitName() { return {}; }
    virtual std::string getTableText(const std::string&, const std::string&, const std::string&, bool /*allLevels*/,
                                     std::string /*separator*/, std::string /*lineEnd*/) {
        return {};
    }
    // Status: 0 copied, 1 the target has the set, 2 target not opened, 3 copy failed, 4 other.
    virtual bool exportParameterSet(const std::string&, int* status, bool /*overwrite*/) {
        if (status) *status = 4;
        return false;
    }
    // The new set's date; 999999 or 0 on failure.
    virtual double createParameterSet(const std::string&, bool /*empty*/, const std::vector<std::string>& /*names*/,
                                      CParameterManagerModelInterface* /*source*/) {
        return 0.0;
    }
    // Status: 0 taken over, 1 no source, 3 a value refused, 4 an identity parameter differs.
    virtual bool takeOverParameters(CParameterManagerModelInterface*, int* status, std::vector<std::string>) {
        if (status) *status = 1;
        return false;
    }
    virtual bool hasPendingChanges() { return false; }
    virtual bool applyChanges() { return false; }
    // The pending edits (name, stored text), and putting such a list back: a group of edits
    // that fails part-way leaves the model as it was.
    virtual std::vector<std::pair<std::string, std::string>> getPendingChanges() { return {}; }
    virtual void restorePendingChanges(std::vector<std::pair<std::string, std::string>>) {}
    virtual std::vector<std::string> getTemplates() { return {}; }
    virtual std::vector<std::string> getTemplateParameters(unsigned) { return {}; }
    virtual bool setCurrentSetInfo(const PSetInfo&) { return false; }
    virtual PSetInfo getCurrentSetInfo() { return {}; }
    // The connection of the database file that holds the sets (a page watches it for another
    // program's hold while it writes); null for an instrument's parameters.
    virtual SQLiteDBConnection* databaseConnection() { return nullptr; }
};
