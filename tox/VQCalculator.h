#pragma once
// The tox-test calculators: one calculation per family of measurement types (initial
// standards, controls, references, initial probes, dilutions), each on a private data model
// of its database. A family object serves every type of its family through its current type
// name. The session side (reload) files the results into the one result row of the tox-test
// measurement; the export road only calculates (calcMeasurement, getResults).

#include <memory>
#include <string>

#include "DBCommon/Variant.h"
#include "model/ModelSession.h"

class CZynModel;
class DataEvent;
class DataTable;
class SQLiteDBConnection;

class VQCalculator {
public:
    VQCalculator();
    virtual ~VQCalculator();
    VQCalculator(const VQCalculator&) = delete;
    VQCalculator& operator=(const VQCalculator&) = delete;

    // Connects the private model to the database; true when it can load from it. The same
    // path again connects only when the last connect failed.
    virtual bool setDatabasePath(const std::string& path);
    // One analyser measurement of the tox-test measurement as the current type; true: the
    // result set holds its results; false: it is unchanged and a warning was logged.
    virtual bool calcMeasurement(const std::string& vqUnit, double vqTime, const std::string& mndUnit,
                                 double mndTime) = 0;
    virtual ParamSet getResults() { return m_results; }
    virtual void setMeasurementType(const std::string& type) { m_measurementType = type; }

    const std::string& getMeasurementType() const { return m_measurementType; }
    const std::string& getDatabasePath() const { return m_databasePath; }
    SQLiteDBConnection* connection() const { return m_connection; }

    // |a - b| in percent of the one with the larger absolute value (a on a tie). Two zero
    // yields have no relative difference: NaN, which is stored and exported as empty.
    static double calcRelativeDifference(double a, double b);

protected:
    ParamSet m_results;
    std::string m_databasePath;
    std::unique_ptr<CZynModel> m_model;
    SQLiteDBConnection* m_connection = nullptr;
    std::string m_measurementType;
};

// The session frame shared by the five family calculators.
class VQFamilyCalculator : public CZynModelCalculatorInterface, public ZynModelSessionInterface, public VQCalculator {
public:
    std::string getSessionName() override { return "*"; }
    void reload(DataEvent* event) override;
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

protected:
    // prefix: the family's type-name prefix; className: "VQCalculator_std_init1" and so on.
    VQFamilyCalculator(std::string prefix, std::string className, bool logsEmptyResults);

    // Sets the family's values of the result set into row 0; false after a missing key
    // (reported through missing(), which marks the event).
    virtual bool writeValues(DataTable& row, DataEvent& event) = 0;

    // The value of a key of the result set; a missing key is logged, marks the event and
    // gives false.
    bool take(const std::string& key, Variant& value, DataEvent& event);
    std::string reloadFunction() const { return "VQCalculator_" + m_measurementType + "::reload"; }
    std::string calcFunction() const { return "VQCalculator_" + m_measurementType + "::calcMeasurement"; }

private:
    std::string m_prefix;
    std::string m_frameFunction;
    bool m_logsEmptyResults;
};

// The identification that ends the calculators' warnings.
std::string vqIdentification(const std::string& vqUnit, double vqTime, const std::string& mndUnit, double mndTime);
// A double as a result value; NaN (no value) as null.
Variant vqNumber(double value);
