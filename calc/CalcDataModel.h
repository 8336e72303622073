#pragma once
// What a result calculator reads of a database: the measurements of one unit in a time range,
// their values by list and column, the parameter set each measurement is calculated with, and
// the values of that set per category.
//
// CalcDataModel answers it from the facade's lists on a connection of its own.

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/ZynBasisModel.h"

class DataTable;
class SQLiteDBFacade;

class CalcDataModelInterface {
public:
    virtual ~CalcDataModelInterface() = default;
    virtual bool connect(const std::string& dbPath) = 0;
    // The unit's measurements from `from` to `to`, ascending by time; their number.
    virtual int load(const std::string& unitType, const std::string& unitName, double from, double to) = 0;
    virtual int getNumMeasurements() = 0;
    // The value of the list's row that belongs to measurement row `row`; dflt when the
    // measurement has no such row or the cell is null.
    virtual double getDataAsDouble(unsigned row, const std::string& list, const std::string& column, bool sorted,
                                   double dflt) = 0;
    // The time of the parameter set the measurement is calculated with: the one recorded as
    // used, else its own; 0 when it has none.
    virtual double getParameterSetTimeUsed(double measurementTime) = 0;
    // The values of one category of the unit's parameter set at `time` (0: the newest), one
    // row per parameter; owned by the model. Null for the time 999999. A category that the
    // unit type does not have throws.
    virtual const DataTable* getCachedDaObDataParaSet(double time, const std::string& category, int,
                                                      const std::string& unitName) = 0;
    // Records `time` (0: none) as the parameter set used by every measurement of the loaded
    // range. False when the fittings cannot be loaded or saved.
    virtual bool setParameterSetTimeUsed(double time) = 0;
};

class CalcDataModel : public CalcDataModelInterface {
public:
    CalcDataModel();
    ~CalcDataModel() override;

    bool connect(const std::string& dbPath) override { return m_base.connect(dbPath); }
    int load(const std::string& unitType, const std::string& unitName, double from, double to) override;
    int getNumMeasurements() override { return static_cast<int>(m_times.size()); }
    double getDataAsDouble(unsigned row, const std::string& list, const std::string& column, bool sorted,
                           double dflt) override;
    double getParameterSetTimeUsed(double measurementTime) override;
    const DataTable* getCachedDaObDataParaSet(double time, const std::string& category, int,
                                              const std::string& unitName) override;
    bool setParameterSetTimeUsed(double time) override;

    const std::string& getUnitType() const { return m_unitType; }
    const std::string& getUnitName() const { return m_unitName; }

private:
    // A list of the loaded range with, per measurement row, the row of the list (-1: none).
    struct LoadedList {
        std::unique_ptr<DataTable> table;
        std::vector<int> rowOf;
        std::unordered_map<std::string, int> columns;
    };

    void clearData();
    LoadedList* selectData(const std::string& list);
    void loadFittings();
    // The values of one category of the set at `time`; throws when they cannot be read or the
    // unit type has no such category.
    std::unique_ptr<DataTable> loadParameterCategory(double time, const std::string& unitName, const std::string& category);
    bool hasCategory(const std::string& category);

    ZynBasisModel m_base;
    SQLiteDBFacade* m_facade = nullptr;
    std::string m_unitType;
    std::string m_unitName;
    double m_from = 0.0;
    double m_to = 0.0;
    std::vector<double> m_times;  // "DateTime" of "MeasurementList", ascending
    std::map<std::string, LoadedList> m_lists;
    const std::string* m_lastListName = nullptr;
    LoadedList* m_lastList = nullptr;
    std::unordered_map<double, double> m_setTimeUsed;
    bool m_fittingsLoaded = false;
    // The categories of the set in use; shared with the values kept for the file across models.
    std::map<std::string, std::shared_ptr<const DataTable>> m_parameterCache;
    std::unique_ptr<DataTable> m_categories;  // the unit type's categories, read when needed
    std::string m_categoriesUnitType;
    std::string m_parameterCacheUnitName;
    double m_parameterCacheTime = 999999.0;
};
