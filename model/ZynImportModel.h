#pragma once
// The writer of imported data.
//
// An import runs from begin to commit or rollback: begin reserves the database file for this
// model's session and opens a savepoint on the model's own connection; the add operations
// write one row at a time through the facade's lists; commit releases both and returns the
// event that describes what was written. Callers hold an ImportRun (model/ImportRun.h), which
// pairs these steps on every path, and send the event on with publishImport.

#include <map>
#include <memory>
#include <string>

#include "DBCommon/Variant.h"
#include "model/DataEvent.h"
#include "model/ZynBasisModel.h"

class DataTable;
class SQLiteDBFacade;
class YXOLiteException;

class ZynImportModelInterface : public ZynBasisModelInterface {
public:
    ~ZynImportModelInterface() override = default;
    virtual bool ensureUnit(const std::string& unitType, const std::string& unitName) = 0;
    // 0 failed, 1 written, 2 already present.
    virtual int addMeasurement(const std::string& unitName, double time, double timeDiff, bool firstDataFlag) = 0;
    virtual bool addData(const std::string& unitName, double time, const std::string& listName,
                         NamedValueList values) = 0;
    // The time of the parameter set the data refer to; -1 on failure.
    virtual double addDataParaSet(const std::string& unitName, double time, NamedValueList values,
                                  ParamSet attributes, bool replaceExisting) = 0;
    virtual bool addFitting(const std::string& unitName, double measurementTime, double parameterSetTime,
                            const std::string& parameterSetUnit, double usedParameterSetTime) = 0;
    virtual bool addComments(const std::string& unitName, double time, const std::string& listName,
                             NamedValueList values) = 0;
    virtual std::string getLastError() = 0;
    virtual void setLastError(const std::string& text) = 0;
    [[nodiscard]] virtual bool begin() = 0;
    [[nodiscard]] virtual DataEvent commit() = 0;
    virtual void rollback() = 0;
    virtual bool lockDB() = 0;
    virtual bool releaseDB() = 0;
    virtual void clear() = 0;
    virtual DataEvent getLastDataEvent() = 0;
    // The unit's raw data at `from` (to == 0) or from `from` to `to`, loaded.
    virtual std::unique_ptr<DataTable> getRawDataDaOb(const std::string& unitName, double from, double to) = 0;
    virtual std::string getUnitType(const std::string& unitName) = 0;
};

class CZynImportModel : public ZynImportModelInterface, public ZynBasisModel {
public:
    static constexpr double noTime = -1.0;
    static constexpr double noEqualSet = 999999.0;

    CZynImportModel();
    // An import still running is rolled back and its reservation released.
    ~CZynImportModel() override;

    bool connect(const std::string& dbPath) override { return ZynBasisModel::connect(dbPath); }
    SQLiteDBConnection* getConnection() override { return ZynBasisModel::getConnection(); }
    void setConnection(SQLiteDBConnection* connection) override { ZynBasisModel::setConnection(connection); }
    std::string getDBName() override { return ZynBasisModel::getDBName(); }
    int getStatus() override { return ZynBasisModel::getStatus(); }

    bool ensureUnit(const std::string& unitType, const std::string& unitName) override;
    int addMeasurement(const std::string& unitName, double time, double timeDiff, bool firstDataFlag) override;
    bool addData(const std::string& unitName, double time, const std::string& listName,
                 NamedValueList values) override;
    double addDataParaSet(const std::string& unitName, double time, NamedValueList values, ParamSet attributes,
                          bool replaceExisting) override;
    bool addFitting(const std::string& unitName, double measurementTime, double parameterSetTime,
                    const std::string& parameterSetUnit, double usedParameterSetTime) override;
    bool addComments(const std::string& unitName, double time, const std::string& listName,
                     NamedValueList values) override;
    std::string getLastError() override { return m_lastError; }
    void setLastError(const std::string& text) override { m_lastError = text; }
    bool begin() override;
    // Throws when the savepoint cannot be released; the import is then rolled back.
    DataEvent commit() override;
    void rollback() override;
    bool lockDB() override;
    bool releaseDB() override;
    void clear() override { reset(); }
    DataEvent getLastDataEvent() override;
    std::unique_ptr<DataTable> getRawDataDaOb(const std::string& unitName, double from, double to) override;
    std::string getUnitType(const std::string& unitName) override;

    // The unit's newest parameter set when it is older than `time` and holds exactly these
    // values (compared as text); its time, else 999999.
    double haveEqualParameterValuesInExistingParameterSet(const std::string& unitName, double time,
                                                          NamedValueList values, bool onlyOlder);

    const std::string& getSessionId() const { return m_sessionId; }
    // Whether begin succeeded and neither commit nor rollback followed.
    bool isImporting() const { return m_importing; }

private:
    // Connection and facade present, and the import's savepoint still open when importing.
    bool canWrite(const char* function);
    void reset();
    void recordMeasurement(double time, const std::string& unitName);
    void recordParameterSet(double time, const std::string& unitName);
    void absorb(const YXOLiteException& e);
    bool saveAbsorbing(DataTable& table);
    bool writeRow(const std::string& unitName, double time, const std::string& listName, const NamedValueList& values,
                  bool updateExisting);
    std::string dbPath();
    // An empty table of the list, kept for the rows this model only adds.
    DataTable& insertTable(const std::string& listName, const VariantList& params);
    // Whether the unit has a measurement of the time, as the measurement list would find it.
    bool hasMeasurement(const std::string& unitName, double time);
    bool changeReservation(bool reserve, const char* function);

    std::string m_lastError;
    SQLiteDBFacade* m_facade = nullptr;
    std::string m_sessionId;
    double m_parameterSetTime = noTime;
    double m_firstTime = noTime;
    double m_lastTime = noTime;
    std::string m_unitName;
    bool m_importing = false;
    std::map<std::string, std::unique_ptr<DataTable>> m_insertTables;
    std::unique_ptr<DataTable> m_measurementLookup;

    // The measurement this import created last: until a result or comment row or a fitting
    // is written for it, it has none, so nothing needs to be loaded to find that out.
    struct FreshMeasurement {
        bool valid = false;
        std::string unitName;
        double time = 0.0;
        bool fittingWritten = false;
        bool rowWritten = false;  // a row of a list whose rows are updated (results, comments)
    };
    // Whether the import created this measurement and has written no fitting (fitting true)
    // or no row of a list whose rows are updated (fitting false) for it yet.
    bool isFresh(const std::string& unitName, double time, bool fitting) const;
    void noteWritten(const std::string& unitName, double time, bool fitting);
    FreshMeasurement m_fresh;
};
