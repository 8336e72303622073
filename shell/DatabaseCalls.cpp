/*
 * Builds databases from the embedded creation script and checks existing files by opening them
 * with the expected schema version. Both builders go through runScript, which closes its
 * connection before the file is opened again or renamed. Failures of the reference database are
 * thrown, those of a standard database come back as false.
 */
#include "shell/DatabaseCalls.h"

#include <filesystem>
#include <system_error>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "resources/SqlScript.h"
#include "services/AppDirs.h"

namespace fs = std::filesystem;

namespace shelldb {
namespace {

ParamSet params(const std::string& path) {
    ParamSet p;
    p.set("db", Variant(path));
    p.set("appschema", Variant(resources::kSchemaBasisVersion));
    return p;
}

// Runs the creation script into a fresh file at `path`; true when it ran completely.
bool runScript(const std::string& path) {
    SQLiteDBConnection c;
    c.setConnectionParams(params(path));
    int rc = c.open(0);
    if (rc == 0) rc = c.execTransSQL(std::string(resources::sqlCreationScript()));
    if (rc != 0) {
        ZYN_LOG(LoggerInterface::ERR, "ZynDBHandler::createDatabase",
                "Datenbank konnte nicht erzeugt werden: " + path + " (" + c.getLastError() + ")");
    }
    c.close();
    return rc == 0;
}

}  // namespace

double getDefaultDBBasisVersion() {
    std::string path = getUserDataDir() + "ZynTempDB";
    std::error_code ec;
    // A file left by an earlier run would make the script meet existing tables, so it goes first.
    fs::remove(path, ec);
    if (!runScript(path)) {
        YXO_THROW("ZynDBHandler::getDefaultDBBasisVersion", "DBConnection konnten nicht erzeugt werden.");
    }
    SQLiteDBConnection c;
    c.setConnectionParams(params(path));
    auto versions = SQLiteDBFacade::getInstance()->getDataTable("VersionList");
    if (c.open(10) != 0 || !versions->load(&c) || versions->getRowCount() != 1) {
        YXO_THROW("ZynDBHandler::getDefaultDBBasisVersion", "fehler beim laden des DaOb 'VersionList'");
    }
    return versions->getAsDouble(0, "Vers_DB");
}

bool isQelDatabase(const std::string& path) {
    std::error_code ec;
    // Tested before the open, so a missing path or a directory never reaches SQLite.
    if (path.empty() || !fs::is_regular_file(path, ec)) return false;
    SQLiteDBConnection c;
    c.setConnectionParams(params(path));
    bool ok = c.open(10) == 0;
    c.close();
    return ok;
}

bool erzeugeSTDDatenbank(const std::string& path) {
    std::error_code ec;
    if (path.empty() || fs::exists(path, ec)) return false;
    std::string part = path + ".part";
    fs::remove(part, ec);
    // The finished file must also pass the check used for opening, so a script that ran but left
    // an unusable database is not renamed.
    bool ok = runScript(part) && isQelDatabase(part);
    if (ok) {
        // For data.db the work is done in data.db.part; a failed rename counts as failure and the
        // part file is removed.
        fs::rename(part, path, ec);
        ok = !ec;
    }
    if (!ok) fs::remove(part, ec);
    return ok;
}

}  // namespace shelldb
