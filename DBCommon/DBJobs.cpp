/*
 * Runs SQL patch text on an open connection inside transactions and hands out versioned patches in
 * order. The queue starts at its lowest version and then follows the successor each script names,
 * until an empty script ends the walk. The schema job pulls scripts from that queue, passes over
 * those the database already has, and stores the version reached after each commit. A caller reads
 * the outcome from the bool of exec, or as a code from getResult.
 */
#include "DBCommon/DBJobs.h"

#include <cmath>

#include "DBCommon/DBConnection.h"
#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"

// Overwrites a name set earlier, so a custom name must be set after the version.
void DBSkript::setVersion(double version) {
    m_version = version;
    m_name = "Patch_" + Variant(version).getAsString("null");
}

// A replaced script is assigned in place, so m_current stays valid when it points at that version.
void VersionSkriptMap::addDBSkript(const DBSkript& skript) {
    if (skript.isEmpty()) {
        YXO_THROW("VersionSkriptMap::addDBSkript", "Ungültige Versionsnummer oder uninitialisierte DBSkript verwendet");
    }
    m_skripte[skript.getVersion()] = skript;
}

void VersionSkriptMap::clearDBSkripte() {
    // m_current points into the map and must not outlive its entries.
    m_skripte.clear();
    m_visited.clear();
    m_current = nullptr;
}

DBSkript VersionSkriptMap::getFirstDBSkript() {
    if (m_skripte.empty()) {
        m_current = nullptr;
        return DBSkript();
    }
    m_current = &m_skripte.begin()->second;
    m_visited = {m_current->getVersion()};
    return *m_current;
}

// Goes by the successor's number, not by map order. Having no successor, an unknown one or the
// script itself ends the walk quietly. After the end, further calls give the empty script until
// getFirstDBSkript starts again.
DBSkript VersionSkriptMap::getNextDBSkript() {
    if (!m_current || m_current->getNextVersion() == -1) {
        m_current = nullptr;
        return DBSkript();
    }
    auto it = m_skripte.find(m_current->getNextVersion());
    if (it == m_skripte.end() || &it->second == m_current) {
        m_current = nullptr;
        return DBSkript();
    }
    // A chain that comes back to a patch it has passed ends there.
    if (!m_visited.insert(it->first).second) {
        // With 1 -> 2 -> 3 -> 2 the visited set holds 1, 2 and 3, so the second 2 cannot be
        // inserted and the walk stops after 3.
        ZYN_LOG(LoggerInterface::ERR, "VersionSkriptMap::getNextDBSkript",
                "Patchkette läuft im Kreis: " + m_current->getName() + " verweist auf " + it->second.getName());
        m_current = nullptr;
        return DBSkript();
    }
    m_current = &it->second;
    return *m_current;
}

// A null connection reuses the one from an earlier call.
bool DataPatch::exec(DBConnection* connection) {
    if (connection) m_connection = connection;
    if (!m_connection) YXO_THROW("DataPatch::exec", "Keine gültige DBConnection vorhanden.");
    if (int rc = m_connection->beginTransaction(); rc != 0) {
        m_result = rc;
        return false;
    }
    int code = m_connection->execTransSQL(m_sql);
    if (code != 0) {
        m_result = code;
        m_connection->rollback();
    } else if (int rc = m_connection->commit(); rc != 0) {
        // No rollback here: a commit that fails has already rolled back.
        m_result = rc;
    }
    return m_result == 0;
}

SchemaSkriptBatchJob::SchemaSkriptBatchJob(SQLiteDBFacade* facade) : m_facade(facade) {}
SchemaSkriptBatchJob::~SchemaSkriptBatchJob() = default;

void SchemaSkriptBatchJob::setDBSkripte(DBSkriptQueue* queue) {
    if (!queue) YXO_THROW("SchemaSkriptBatchJob::setDBSkripte", "uninitialisierte SkriptQueue übergeben.");
    m_queue = queue;
}

// The job owns the table. Each exec creates a new one, so a pointer fetched before exec is dead
// afterwards.
DataTable* SchemaSkriptBatchJob::getPatchLog() {
    if (!m_patchLog) m_patchLog = m_facade->getDataTable("PatchLogList");
    return m_patchLog.get();
}

bool SchemaSkriptBatchJob::exec(DBSkriptQueue* queue, DBConnection* connection, double appVersion) {
    setDBSkripte(queue);
    if (connection) m_connection = connection;
    if (!m_connection) YXO_THROW("SchemaSkriptBatchJob::exec", "Keine gültige DBConnection vorhanden.");

    m_patchLog = m_facade->getDataTable("PatchLogList");
    auto version = m_facade->getDataTable("VersionList");
    version->load(m_connection);
    if (version->getRowCount() == 0) {
        // Without a version row there is nothing to compare patches with, so the job ends before
        // any script runs.
        m_result = 20003;
        return false;
    }
    const double current = version->getAsDouble(0, "Vers_Patch");

    int code = m_connection->execTransSQL(m_facade->getSkript(2));
    if (code != 0) {
        m_result = code;
    } else {
        DBSkript skript = m_queue->getFirstDBSkript();
        while (!skript.isEmpty()) {
            // Only the whole part counts: application version 3.2 still takes patch 3.9 but stops
            // at 4.0.
            if (std::floor(skript.getVersion()) > std::floor(appVersion)) break;
            // With 2.1 in the database, 2.0 and 2.1 are passed over and 2.2 is applied.
            if (!(skript.getVersion() > current)) {
                skript = m_queue->getNextDBSkript();
                continue;
            }
            m_connection->beginTransaction();
            code = m_connection->execTransSQL(skript.getSkript());
            if (code != 0) {
                m_result = code;
                // The rollback comes before the log entry is written, otherwise it would take the
                // entry with it.
                m_connection->rollback();
                int row = m_patchLog->insertDataSet();
                m_patchLog->setValue(row, "Name_Patch", Variant(skript.getName()));
                m_patchLog->setValue(row, "Text", Variant("FAILED !!"));
                (void)m_patchLog->save(m_connection);
                break;
            }
            if (int rc = m_connection->commit(); rc != 0) {
                m_result = rc;
                break;
            }
            // Written only after the commit, so a patch that was rolled back never raises the
            // stored version.
            version->setValue(0, "Vers_Patch", Variant(skript.getVersion()));
            version->save(m_connection);
            skript = m_queue->getNextDBSkript();
        }
    }
    // Replaces the rows held in memory with those in the database, which is what getPatchLog then
    // shows.
    if (!m_patchLog->load(m_connection)) m_result = m_patchLog->getLastDBErrorCode();
    // The closing script also runs after a failed patch, and its own failure replaces the earlier
    // code.
    code = m_connection->execTransSQL(m_facade->getSkript(3));
    if (code != 0) m_result = code;
    return m_result == 0;
}
