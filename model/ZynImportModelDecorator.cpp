/*
 * Wrappers around an import model that change values on their way to it and leave the writing to
 * the wrapped model. Two of them adjust a parameter set before it is written: one fills in missing
 * entries from the settings, the other overwrites the air pressure. The third learns the air
 * pressure only from the data rows, so it remembers the time of a parameter set already written
 * and corrects that set once the import has been committed.
 */
#include "model/ZynImportModelDecorator.h"

#include <algorithm>

#include "DBCommon/DataTable.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "services/ZynDeviceSetting.h"

double CZynImportModelWithDlgParams::addDataParaSet(const std::string& unitName, double time, NamedValueList values,
                                                    ParamSet attributes, bool replaceExisting) {
    if (m_settings) {
        // A value the caller passes wins over the settings file.
        const ParamSet map = m_settings->getVarKeyDataMapParam(m_mapName);
        // With a passed by the caller and a and b in the map, only b is appended.
        for (const auto& entry : map.values()) {
            const auto& key = entry.first;
            bool present = std::any_of(values.begin(), values.end(), [&](const auto& p) { return p.first == key; });
            if (!present) values.emplace_back(key, entry.second);
        }
    }
    return wrapped()->addDataParaSet(unitName, time, std::move(values), std::move(attributes), replaceExisting);
}

double CZynImportModelWithFixedAirpressure::addDataParaSet(const std::string& unitName, double time,
                                                          NamedValueList values, ParamSet attributes,
                                                          bool replaceExisting) {
    auto it = std::find_if(values.begin(), values.end(), [](const auto& p) { return p.first == "airpressure"; });
    // Only an existing entry is replaced; a set without one is passed on without an air pressure.
    if (it != values.end()) it->second = Variant(m_airpressure);
    return wrapped()->addDataParaSet(unitName, time, std::move(values), std::move(attributes), replaceExisting);
}

bool CZynImportModelWithAirpressureFromFirstData::addData(const std::string& unitName, double time,
                                                          const std::string& listName, NamedValueList values) {
    if (!m_pressureFound) {
        auto it = std::find_if(values.begin(), values.end(), [](const auto& p) { return p.first == "pressure"; });
        if (it != values.end()) {
            // Taken from the first row that carries a pressure, later rows being ignored; 0.1
            // becomes 100.
            m_airpressure = it->second.getAsDouble() * 1000.0;
            m_pressureFound = true;
            // During an import this returns at once and commit makes the correction; outside one
            // it takes effect here.
            correctPendingParameterSet(unitName);
        }
    }
    return wrapped()->addData(unitName, time, listName, std::move(values));
}

double CZynImportModelWithAirpressureFromFirstData::addDataParaSet(const std::string& unitName, double time,
                                                                   NamedValueList values, ParamSet attributes,
                                                                   bool replaceExisting) {
    double result =
        wrapped()->addDataParaSet(unitName, time, std::move(values), std::move(attributes), replaceExisting);
    // The first set written stays the pending one. A failed write returns -1, which equals "none
    // pending", so the next call can still fill it.
    if (m_pendingParameterSetTime == -1.0) m_pendingParameterSetTime = result;
    return result;
}

bool CZynImportModelWithAirpressureFromFirstData::begin() {
    if (m_resetOnBegin) m_pendingParameterSetTime = -1.0;
    m_inTransaction = true;
    return wrapped()->begin();
}

DataEvent CZynImportModelWithAirpressureFromFirstData::commit() {
    DataEvent event = wrapped()->commit();
    // Must be cleared after the wrapped commit and before the correction, which does nothing while
    // the flag is set.
    m_inTransaction = false;
    correctPendingParameterSet(event.getUnitName());
    return event;
}

void CZynImportModelWithAirpressureFromFirstData::correctPendingParameterSet(const std::string& unitName) {
    // Every early return from here on keeps the pending time, so a later call can try again; only
    // a successful save clears it.
    if (m_pendingParameterSetTime == -1.0 || !m_pressureFound || m_inTransaction) return;
    // A connection of its own, outside the wrapped model's savepoint and reservation.
    ZynBasisModel parameters;
    if (!parameters.connect(wrapped()->getDBName())) return;
    auto values = SQLiteDBFacade::getInstance()->getDataTable(
        "ParameterValueList", {Variant(unitName), Variant(m_pendingParameterSetTime), Variant(""), Variant(0)});
    if (!values->load(parameters.getConnection())) return;
    int row = values->findRow("Name_CO_ParameterValue", Variant("airpressure"), 0);
    if (row == DataTable::notFound) return;
    values->setValue(row, "Value", Variant(m_airpressure));
    if (values->save(parameters.getConnection())) m_pendingParameterSetTime = -1.0;
}
