#pragma once
// Ties an analyser measurement to the tox-test measurement of a sample under a tox-test
// measurement type: creates the Veqtal unit when missing, the sample's tox-test result row with
// a snapshot of the tox-test parameters, and the mapping rows. Works inside the caller's open
// transaction on the connection it is given and commits nothing itself.

#include <string>

#include "DBCommon/Variant.h"

class DBConnection;
class DeviceSettingInterface;
class SQLiteDBFacade;

class VeqtalMappingModel {
public:
    // `settings` is "vq.xml" (null: the user data folder's).
    VeqtalMappingModel(const std::string& unitNameMND, DBConnection* connection,
                       DeviceSettingInterface* settings = nullptr);
    virtual ~VeqtalMappingModel() = default;

    // Sets "unitMND", "datetimeMND" and "unitVEQTAL" in the request, then writes what the
    // request asks for; true when all of it is in the database.
    bool mapMeasurement(double timeMND, ParamSet& request);
    // Ties the analyser measurements listed in "datetimeSetVEQTAL" ("type=time;...") to the
    // request's tox-test measurement.
    bool doMultiMapping(ParamSet& request);

    bool addMeasurement(ParamSet& request, double timeMND);
    bool initVeqtalResult(ParamSet& request);
    bool progressVeqtalResult(ParamSet& request);
    bool doSingleMapping(double timeMND, ParamSet& request);
    // The time of the stored parameter set, or 999999 when none was stored.
    double saveVQParameter(double timeVQ);
    bool ensureVeqtalUnit();


private:
    bool checkType(const ParamSet& request, const char* function);

    SQLiteDBFacade* m_facade;
    std::string m_unitNameMND;
    std::string m_unitNameVQ;
    DBConnection* m_connection;
    DeviceSettingInterface* m_settings;
};
