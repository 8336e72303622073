#pragma once
// The parameter values of one instrument held in memory: the importer reads the instrument's
// parameters into it in place of a database (it is an import model that keeps only the
// parameter set), the parameter editor shows and edits them through the parameter-model
// operations, and the device control writes the edited values back to the instrument.
// Catalogue texts, dimensions and access levels come from the program's default database.

#include <map>
#include <memory>
#include <string>

#include "DBCommon/DataTable.h"
#include "model/ParameterModelInterface.h"
#include "model/ZynImportModel.h"

class SQLiteDBFacade;

// A table that lives in memory only: loading and saving change nothing.
class QELDeviceDataTable : public DataTable {
public:
    bool load(DBConnection*) override { return true; }
    bool save(DBConnection*) override { return true; }
};

class KVFParameterModel : public ParameterModelInterface, public ZynImportModelInterface {
public:
    // The date is kept only for the tox test ("vq"); the default database must be there.
    KVFParameterModel(std::string unitTypeCode, double parameterSetDate = 0.0);
    ~KVFParameterModel() override;
    KVFParameterModel(const KVFParameterModel&) = delete;
    KVFParameterModel& operator=(const KVFParameterModel&) = delete;

    // --- parameter model ---
    std::string getUnitName() override { return m_unitName; }
    std::string getCoUnitName() override { return m_unitTypeCode; }
    bool setUnit(const std::string&) override { return false; }
    // True for a date not above 0 or the date of the set held.
    bool load(double date, std::string unitName) override;
    bool load(std::string) override { return true; }
    double getLatestParameterSetTime() override;
    std::unique_ptr<DataTable> getDaObParameterSetList() override;
    std::unique_ptr<DataTable> getDaObCoParameterSetList() override;
    // The list even when it could not be loaded (the failure is logged).
    std::unique_ptr<DataTable> getDaObCoParameterTemplateList() override;
    // The external parameters of the device control's settings file.
    void setParamSet(ParamSet params) override { m_externalValues = std::move(params); }
    ParamSet getParamSet() override { return m_externalValues; }
    // The values held, with the catalogue's texts, in catalogue order ("KVFParameterValueList").
    std::unique_ptr<DataTable> getDaObParameterValueList(std::string setName, int readLevel) override;
    Variant getParam(const std::string& name, bool quiet) override;
    std::unique_ptr<DataTable> getDaObCoParameterValueList(std::string setName, int readLevel) override;
    // Title fields filled with the values held.
    std::string getFormattedTitle(const std::string& format, int index) override;
    double createCopy(const std::string& name, bool withoutOrigin) override;
    // Takes the updated rows of a "KVFParameterValueList" table.
    bool save(DataTable* table) override;
    bool isModified() const { return m_modified; }

    // --- import model: only the parameter set is kept ---
    bool connect(const std::string& dbPath) override;
    SQLiteDBConnection* getConnection() override { return m_connection; }
    void setConnection(SQLiteDBConnection* connection) override { m_connection = connection; }
    std::string getDBName() override { return m_databaseName; }
    int getStatus() override { return 0; }
    bool ensureUnit(const std::string& unitType, const std::string& unitName) override;
    int addMeasurement(const std::string& unitName, double time, double timeDiff, bool firstDataFlag) override;
    bool addData(const std::string& unitName, double time, const std::string& listName, NamedValueList values) override;
    // Replaces the values held with the list (the first value of a name counts); the time.
    double addDataParaSet(const std::string& unitName, double time, NamedValueList values, ParamSet attributes,
                          bool replaceExisting) override;
    bool addFitting(const std::string& unitName, double measurementTime, double parameterSetTime,
                    const std::string& parameterSetUnit, double usedParameterSetTime) override;
    bool addComments(const std::string& unitName, double time, const std::string& listName,
                     NamedValueList values) override;
    std::string getLastError() override { return m_lastError; }
    void setLastError(const std::string& text) override { m_lastError = text; }
    bool begin() override { return true; }
    DataEvent commit() override { return DataEvent(); }
    void rollback() override {}
    bool lockDB() override { return true; }
    bool releaseDB() override { return true; }
    void clear() override {}
    DataEvent getLastDataEvent() override { return DataEvent(); }
    std::unique_ptr<DataTable> getRawDataDaOb(const std::string& unitName, double from, double to) override;
    std::string getUnitType(const std::string& unitName) override;

    const std::map<std::string, Variant>& deviceValues() const { return m_deviceValues; }
    double parameterSetDate() const { return m_parameterSetDate; }

private:
    // A catalogue list of the unit type loaded on the connection; its load result in `loaded`.
    std::unique_ptr<DataTable> catalogue(const std::string& list, VariantList params, bool& loaded);

    std::string m_unitTypeCode;
    std::string m_unitName;
    double m_parameterSetDate = 0.0;
    std::map<std::string, Variant> m_deviceValues;
    ParamSet m_externalValues;
    std::string m_databaseName;
    SQLiteDBConnection* m_connection = nullptr;  // the default database's, not owned
    std::unique_ptr<DataTable> m_valueTable;     // cache of getParam
    bool m_modified = false;
    std::string m_lastError;
    SQLiteDBFacade* m_facade;
};
