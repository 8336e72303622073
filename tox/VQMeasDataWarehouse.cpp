/*
 * Keeps one data object per measurement type in a map and answers field queries from it. getAsVar
 * asks getDaObMap for the table, which looks in the map first and otherwise has the export model
 * build it and takes ownership. The model itself is only borrowed, so it must stay alive while
 * tables are still being requested.
 */
#include "tox/VQMeasDataWarehouse.h"

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "tox/VeqtalExportModel.h"

VQMeasDataWarehouse::VQMeasDataWarehouse() = default;

VQMeasDataWarehouse::~VQMeasDataWarehouse() { clearDaObMap(); }

void VQMeasDataWarehouse::setExportModel(VeqtalExportModel* model) {
    m_exportModel = model;
    // Cached tables came from the former model's measurement, so they must not answer queries for
    // the new one.
    clearDaObMap();
}

void VQMeasDataWarehouse::clearDaObMap() { m_daObMap.clear(); }

DataTable* VQMeasDataWarehouse::getDaObMap(const std::string& measurementType) {
    auto it = m_daObMap.find(measurementType);
    if (it != m_daObMap.end()) return it->second.get();
    std::unique_ptr<DataTable> table;
    if (m_exportModel) table = m_exportModel->getDaObForMeasurementType(measurementType);
    if (!table) {
        ZYN_LOG(LoggerInterface::WARN, "VQMeasDataWarehouse::getDaObMap",
                "Angeforderte Datenobjekt konnte nicht gefunden werden:" + measurementType);
        // A failure is not cached, so the next query for this type asks the model again and logs
        // again.
        return nullptr;
    }
    // The raw pointer is taken before the move empties the unique_ptr; it stays valid until
    // clearDaObMap or setExportModel drops the table.
    DataTable* out = table.get();
    m_daObMap.emplace(measurementType, std::move(table));
    return out;
}

Variant2 VQMeasDataWarehouse::getAsVar(const std::string& measurementType, const std::string& field) {
    Variant2 value;
    DataTable* table = getDaObMap(measurementType);
    if (!table) return value;
    if (table->getRowCount() == 0) {
        ZYN_LOG(LoggerInterface::DBG, "VQMeasDataWarehouse::getAsVar",
                "Zu der Anfrage liegen keine Daten vor: MeasType=" + measurementType + "; Feld=" + field);
        return value;
    }
    value = table->getValue(0, field);
    return value;
}
