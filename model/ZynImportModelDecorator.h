#pragma once
// Import models that wrap another import model and change the parameter set it writes.
//
// The decorator forwards every operation; the variants add the unit's external parameters,
// a fixed air pressure, or the air pressure of the first data record. The wrapped model is
// not owned: callers delete the outermost decorator first.

#include <memory>
#include <string>

#include "model/ZynImportModel.h"

class DeviceSettingInterface;

class CZynImportModelDecorator : public ZynImportModelInterface {
public:
    explicit CZynImportModelDecorator(ZynImportModelInterface* wrapped) : m_wrapped(wrapped) {}
    ~CZynImportModelDecorator() override = default;

    bool connect(const std::string& dbPath) override { return m_wrapped->connect(dbPath); }
    SQLiteDBConnection* getConnection() override { return m_wrapped->getConnection(); }
    void setConnection(SQLiteDBConnection* connection) override { m_wrapped->setConnection(connection); }
    std::string getDBName() override { return m_wrapped->getDBName(); }
    int getStatus() override { return m_wrapped->getStatus(); }
    bool ensureUnit(const std::string& unitType, const std::string& unitName) override {
        return m_wrapped->ensureUnit(unitType, unitName);
    }
    int addMeasurement(const std::string& unitName, double time, double timeDiff, bool firstDataFlag) override {
        return m_wrapped->addMeasurement(unitName, time, timeDiff, firstDataFlag);
    }
    bool addData(const std::string& unitName, double time, const std::string& listName,
                 NamedValueList values) override {
        return m_wrapped->addData(unitName, time, listName, std::move(values));
    }
    double addDataParaSet(const std::string& unitName, double time, NamedValueList values, ParamSet attributes,
                          bool replaceExisting) override {
        return m_wrapped->addDataParaSet(unitName, time, std::move(values), std::move(attributes), replaceExisting);
    }
    bool addFitting(const std::string& unitName, double measurementTime, double parameterSetTime,
                    const std::string& parameterSetUnit, double usedParameterSetTime) override {
        return m_wrapped->addFitting(unitName, measurementTime, parameterSetTime, parameterSetUnit,
                                     usedParameterSetTime);
    }
    bool addComments(const std::string& unitName, double time, const std::string& listName,
                     NamedValueList values) override {
        return m_wrapped->addComments(unitName, time, listName, std::move(values));
    }
    std::string getLastError() override { return m_wrapped->getLastError(); }
    void setLastError(const std::string& text) override { m_wrapped->setLastError(text); }
    bool begin() override { return m_wrapped->begin(); }
    DataEvent commit() override { return m_wrapped->commit(); }
    void rollback() override { m_wrapped->rollback(); }
    bool lockDB() override { return m_wrapped->lockDB(); }
    bool releaseDB() override { return m_wrapped->releaseDB(); }
    void clear() override { m_wrapped->clear(); }
    DataEvent getLastDataEvent() override { return m_wrapped->getLastDataEvent(); }
    std::unique_ptr<DataTable> getRawDataDaOb(const std::string& unitName, double from, double to) override {
        return m_wrapped->getRawDataDaOb(unitName, from, to);
    }
    std::string getUnitType(const std::string& unitName) override { return m_wrapped->getUnitType(unitName); }

protected:
    ZynImportModelInterface* wrapped() const { return m_wrapped; }

private:
    ZynImportModelInterface* m_wrapped;
};

// Adds the entries of a map of the unit's device settings file that the caller's values lack.
class CZynImportModelWithDlgParams : public CZynImportModelDecorator {
public:
    CZynImportModelWithDlgParams(ZynImportModelInterface* wrapped, DeviceSettingInterface* settings,
                                 std::string mapName)
        : CZynImportModelDecorator(wrapped), m_settings(settings), m_mapName(std::move(mapName)) {}
    double addDataParaSet(const std::string& unitName, double time, NamedValueList values, ParamSet attributes,
                          bool replaceExisting) override;

private:
    DeviceSettingInterface* m_settings;
    std::string m_mapName;
};

// Writes a fixed air pressure into the parameter "airpressure".
class CZynImportModelWithFixedAirpressure : public CZynImportModelDecorator {
public:
    CZynImportModelWithFixedAirpressure(ZynImportModelInterface* wrapped, double airpressure)
        : CZynImportModelDecorator(wrapped), m_airpressure(airpressure) {}
    double addDataParaSet(const std::string& unitName, double time, NamedValueList values, ParamSet attributes,
                          bool replaceExisting) override;

private:
    double m_airpressure;
};

// Takes the air pressure from the first data record with a "pressure" (in bar, stored in
// mbar) and corrects the "airpressure" of the parameter set written first, after commit.
class CZynImportModelWithAirpressureFromFirstData : public CZynImportModelDecorator {
public:
    CZynImportModelWithAirpressureFromFirstData(ZynImportModelInterface* wrapped, bool resetOnBegin)
        : CZynImportModelDecorator(wrapped), m_resetOnBegin(resetOnBegin) {}
    bool addData(const std::string& unitName, double time, const std::string& listName,
                 NamedValueList values) override;
    double addDataParaSet(const std::string& unitName, double time, NamedValueList values, ParamSet attributes,
                          bool replaceExisting) override;
    bool begin() override;
    DataEvent commit() override;

    double getPendingParameterSetTime() const { return m_pendingParameterSetTime; }
    double getAirpressure() const { return m_airpressure; }

private:
    void correctPendingParameterSet(const std::string& unitName);

    double m_pendingParameterSetTime = -1.0;
    double m_airpressure = 1000.0;
    bool m_pressureFound = false;
    bool m_resetOnBegin;
    bool m_inTransaction = false;
};
