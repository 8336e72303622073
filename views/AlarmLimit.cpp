/*
 * Finds a unit's alarm limits in a database and keeps them in memory as plain records.
 * loadAlarmLimits connects a temporary model, loads the unit's newest parameter set and hands the
 * model to the constructor, which copies out what it needs. After that getLimits answers from the
 * copied records alone and filters them by dimension on request.
 */
#include "views/AlarmLimit.h"

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "model/ZynParameterModel.h"

AlarmLimit::AlarmLimit(ParameterModelInterface* model, int accessLevel) {
    if (!model) return;
    std::unique_ptr<DataTable> categories = model->getDaObCoParameterSetList();
    for (int c = 0; categories && c < categories->getRowCount(); ++c) {
        const std::string category = categories->getAsString(c, "Name_Co_ParameterSet", "");
        std::unique_ptr<DataTable> values = model->getDaObParameterValueList(category, accessLevel);
        for (int r = 0; values && r < values->getRowCount(); ++r) {
            const std::string name = values->getAsString(r, "Name_CO_ParameterValue", "");
            // compare looks at no more than the first five characters, so a shorter name such as
            // "al" simply fails to match.
            if (name.compare(0, 5, "alarm") != 0 && name != "heatingrequired") continue;
            const std::string dimension = values->isNull(r, "Dimension") ? std::string()
                                                                          : values->getAsString(r, "Dimension", "");
            // getLimits reads an empty dimension as "all", so a record without one could never be
            // asked for by its dimension.
            if (dimension.empty()) continue;
            m_all.push_back({name, values->getAsString(r, "Name_Extern_Co_ParameterValue", ""), dimension});
        }
    }
}

std::vector<AlarmLimitRecord> AlarmLimit::getLimits(const std::string& dimension) {
    if (dimension.empty()) return m_all;
    // The filtered list is rebuilt only when the dimension changes. m_all stays as constructed, so
    // the cache cannot go stale, and the initial empty key never matches here because "" has
    // returned above.
    if (dimension != m_cachedDimension) {
        m_filtered.clear();
        for (const AlarmLimitRecord& r : m_all) {
            if (r.dimension == dimension) m_filtered.push_back(r);
        }
        m_cachedDimension = dimension;
    }
    return m_filtered;
}

std::unique_ptr<AlarmLimit> loadAlarmLimits(const std::string& dbPath, const std::string& unitName) {
    const char* fn = "CEditViewSheet::getAlarmLimits";
    if (dbPath.empty() || unitName.empty()) return nullptr;
    try {
        ZynParameterModel model;
        if (!model.connect(dbPath)) {
            ZYN_LOG(LoggerInterface::WARN, fn, "keine Verbindung zur Datenbank: " + dbPath);
            return nullptr;
        }
        if (!model.load(unitName)) return nullptr;
        // The newest time is asked for only after the unit is loaded; the second load then selects
        // that set.
        const double newest = model.getLatestParameterSetTime();
        if (newest <= 0.0 || !model.load(newest, unitName)) {
            ZYN_LOG(LoggerInterface::WARN, fn, "kein Parametersatz für: " + unitName);
            return nullptr;
        }
        // The model dies on return, which is fine because AlarmLimit keeps no pointer to it.
        return std::make_unique<AlarmLimit>(&model, 20000);
    } catch (const YXOLiteException& e) {
        ZYN_LOG(LoggerInterface::WARN, fn, std::string("Alarmgrenzen nicht verfügbar: ") + e.what());
        return nullptr;
    }
}
