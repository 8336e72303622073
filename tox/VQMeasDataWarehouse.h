#pragma once
// The values of the measurement types of one exported tox-test measurement: the export
// model builds each type's data object once (running the type's calculator), the warehouse
// keeps it and reads fields from its first row.

#include <map>
#include <memory>
#include <string>

#include "DBCommon/Variant.h"

class DataTable;
class VeqtalExportModel;

class VQMeasDataWarehouse {
public:
    VQMeasDataWarehouse();
    virtual ~VQMeasDataWarehouse();
    VQMeasDataWarehouse(const VQMeasDataWarehouse&) = delete;
    VQMeasDataWarehouse& operator=(const VQMeasDataWarehouse&) = delete;

    // The model read from (not owned; null allowed); the cache starts empty.
    void setExportModel(VeqtalExportModel* model);
    // The field of the first row of the type's data object; null when there is none.
    Variant2 getAsVar(const std::string& measurementType, const std::string& field);
    // The cached data object of the type, built on first use; null when the model gives none.
    DataTable* getDaObMap(const std::string& measurementType);
    void clearDaObMap();

private:
    VeqtalExportModel* m_exportModel = nullptr;
    std::map<std::string, std::unique_ptr<DataTable>> m_daObMap;
};
