/*
 * Creates, checks and patches database files, and keeps one default database open as a reference.
 * The default database is built on first use from the creation script, patched and then held in
 * m_default; the version getters read it, and it stands in when no document has an open
 * connection. Other files go through checkDatabase() first, then canUpdateDB() looks through the
 * patch chain and updateDB() runs it, each on a connection of its own. The two free functions at
 * the end add the questions to the user around these steps.
 */
#include "model/ZynDBHandler.h"

#include <cmath>

#include "DBCommon/DBJobs.h"
#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "model/AppSchema.h"
#include "model/DatabaseFile.h"
#include "model/ImportError.h"
#include "model/ZynBasisModel.h"
#include "model/ZynDBPatchReader.h"
#include "platform/MessageBox.h"
#include "platform/TestPace.h"
#include "resources/SqlScript.h"
#include "services/AppDirs.h"
#include "services/ZynLanguageFormatter.h"

namespace {
// The connection is configured but not yet opened. The default database is given -1 as its schema
// setting, other files appSchemaSetting().
std::unique_ptr<SQLiteDBConnection> newConnection(const std::string& path, const Variant& appSchema) {
    auto c = std::make_unique<SQLiteDBConnection>();
    c->setConnectionParams(makeConnectionParams(path, appSchema));
    return c;
}

// A connection opened for checking; null (after a WARN line) when the file does not open.
std::unique_ptr<SQLiteDBConnection> openForCheck(const std::string& path, const char* function) {
    // On success the connection is handed over open, and the caller closes it.
    auto c = newConnection(path, appSchemaSetting());
    if (c->open(10) == 0) return c;
    ZYN_LOG(LoggerInterface::WARN, function, "DataBase kann nicht geöffnet werden: \n" + c->getConnectionString());
    return nullptr;
}

std::unique_ptr<DBSkriptQueue> patchQueue(CNLSHelperInterface* helper) {
    return ZynDBPatchReader::getInstance(getProgramDir() + "SchemaPatches.xml", helper)->getDBSkripte("");
}
}  // namespace

void ZynDBHandler::setActiveDocumentLookup(ActiveDocumentLookup lookup) { m_activeDocument = std::move(lookup); }

ZynDBHandler::ZynDBHandler(CNLSHelperInterface* helper) : m_helper(helper) {}

ZynDBHandler::~ZynDBHandler() {
    if (m_default && m_default->isOpen()) m_default->close();
}

std::string ZynDBHandler::defaultDatabasePath() { return getUserDataDir() + "ZynTempDB"; }

std::string_view ZynDBHandler::getCreationScript() {
    return resources::findResource(resources::kSqlScriptType, resources::kSqlScriptId);
}

// Null covers four cases: no lookup set, no model, a model without a connection, and a connection
// that is closed. getCurrentConnection() relies on this to fall back to the default database.
SQLiteDBConnection* ZynDBHandler::getActiveDocumentConnection() {
    if (!m_activeDocument) return nullptr;
    ZynBasisModelInterface* model = m_activeDocument().connection;
    SQLiteDBConnection* c = model ? model->getConnection() : nullptr;
    return c && c->isOpen() ? c : nullptr;
}

CZynModelInterface* ZynDBHandler::getActiveDocumentModel() {
    if (!hasActiveDocument()) return nullptr;
    return m_activeDocument().model;
}

// Without an open document connection this may create and patch the default database, and it can
// throw or return null as getDefaultConnection() does. getCurrentDBPath() has the same side
// effect.
SQLiteDBConnection* ZynDBHandler::getCurrentConnection() {
    if (SQLiteDBConnection* c = getActiveDocumentConnection()) return c;
    return getDefaultConnection();
}

std::string ZynDBHandler::getCurrentDBPath() {
    SQLiteDBConnection* c = getCurrentConnection();
    if (!c) return std::string();
    return c->getConnectionParams().get("db").getAsString(std::string());
}

// True only if the file opens, its version table loads with exactly one row, and that row carries
// the basis version of this program's creation script. On false getDefaultConnection() creates the
// file anew, so a file that merely fails to open is treated like an outdated one.
bool ZynDBHandler::isCurrentReference(const std::string& path) {
    auto c = newConnection(path, Variant(-1));
    if (c->open(10) != 0) return false;
    auto version = SQLiteDBFacade::getInstance()->getDataTable("VersionList");
    bool current = version->load(c.get()) && version->getRowCount() == 1;
    // A reference left by a program with another creation script is rebuilt.
    if (current) current = version->getAsDouble(0, "Vers_DB", -1.0) == resources::kSchemaBasisVersion;
    // The table is released before the connection it was loaded through is closed; canUpdateDB()
    // keeps the same order.
    version.reset();
    c->close();
    return current;
}

// Callers must be ready for both kinds of failure: code -1 from the creation throws, while other
// creation errors, a failed open or a failed patch run are logged and give null. A failure is not
// remembered, so the next call tries again.
SQLiteDBConnection* ZynDBHandler::getDefaultConnection() {
    const char* fn = "ZynDBHandler::erzeugeDefaultDB";
    if (m_default) return m_default.get();
    const std::string path = defaultDatabasePath();

    if (!isCurrentReference(path)) {
        DatabaseFileResult made = createDatabaseFile(getCreationScript(), path, Variant(-1));
        if (made.code == -1) YXO_THROW("ZynDBHandler::erzeugeDefaultDB()", "TempDB kann nicht erzeugt werden: " + path);
        if (!made.ok()) {
            ZYN_LOG(LoggerInterface::WARN, fn,
                    "Query für die Erzeugung der TempDB konnte nicht ausgeführt werden; Pfad: " + path +
                        "Fehlermeldung: " + made.error);
            return nullptr;
        }
    }
    auto c = newConnection(path, Variant(-1));
    if (c->open(10) != 0) {
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Datenbank konnte nicht geöffnet werden; Pfad: " + path + "Fehlermeldung: " + c->getLastError());
        return nullptr;
    }
    if (!updateDBViaConnection(c.get())) {
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Datenbank konnte nicht aktualisiert werden; Pfad: " + path + "Fehlermeldung: " + c->getLastError());
        c->close();
        return nullptr;
    }
    ZYN_LOG(LoggerInterface::STD, fn, "Tempdatenbank '" + path + "' erfolgreich erzeugt");
    // m_default is set last, so a connection whose patches failed is never handed out by a later
    // call.
    m_default = std::move(c);
    return m_default.get();
}

// Turns a null default connection into an exception, so the version getters either return a value
// or throw.
double ZynDBHandler::defaultVersion(const char* function, const char* column) {
    SQLiteDBConnection* c = getDefaultConnection();
    if (!c) YXO_THROW(function, "DBConnection konnten nicht erzeugt werden.");
    auto version = SQLiteDBFacade::getInstance()->getDataTable("VersionList");
    (void)version->load(c);
    // Exactly one row is required, which guarantees that row 0 exists for the read below.
    if (version->getRowCount() != 1) YXO_THROW(function, "fehler beim laden des DaOb 'VersionList'");
    return version->getAsDouble(0, column);
}

double ZynDBHandler::getDefaultDBBasisVersion() {
    return defaultVersion("ZynDBHandler::getDefaultDBBasisVersion", "Vers_DB");
}

double ZynDBHandler::getDefaultDBPatchVersion() {
    return defaultVersion("ZynDBHandler::getDefaultDBPatchVersion", "Vers_Patch");
}

bool ZynDBHandler::createDatabase(std::string_view script, const std::string& path) {
    return makeDatabase(script, path, DatabasePlacing::Replace).ok();
}

// A failure is both logged and shown to the user here, so callers need not report it again. The
// full result is returned because createMissingDatabase() has to tell a kept file from a new one.
DatabaseFileResult ZynDBHandler::makeDatabase(std::string_view script, const std::string& path, DatabasePlacing placing) {
    DatabaseFileResult made = createDatabaseFile(script, path, appSchemaSetting(), placing);
    if (made.ok()) return made;
    ZYN_LOG(LoggerInterface::WARN, "ZynDBHandler::createDatabase",
            "Datenbank konnte nicht erzeugt werden: " + path + " Fehlermeldung: " + made.error);
    platform::showMessage("An error occurred while creating new database '" + path + "'", platform::MessageIcon::Error);
    return made;
}

bool ZynDBHandler::erzeugeSTDDatenbank(const std::string& path) {
    const bool ok = createDatabase(getCreationScript(), path);
    patchNewDatabase(path);
    return ok;
}

bool ZynDBHandler::createMissingDatabase(const std::string& path) {
    const DatabaseFileResult made = makeDatabase(getCreationScript(), path, DatabasePlacing::KeepExisting);
    // The file appeared before this call could place its own. It counts as success and is left
    // unpatched here, since this call did not create it.
    if (made.keptExisting) {
        ZYN_LOG(LoggerInterface::STD, "ZynDBHandler::erzeugeSTDDatenbank", "DataBase inzwischen angelegt: " + path);
        return true;
    }
    patchNewDatabase(path);
    return made.ok();
}

// Returns nothing: whether the patches succeeded shows in the log, while the callers report the
// result of the creation.
void ZynDBHandler::patchNewDatabase(const std::string& path) {
    if (updateDB(path)) {
        ZYN_LOG(LoggerInterface::STD, "ZynDBHandler::erzeugeSTDDatenbank", "DataBase erstellt: " + path);
    } else {
        ZYN_LOG(LoggerInterface::WARN, "ZynDBHandler::erzeugeSTDDatenbank", "Fehler beim erstellen der Std-Datenbank: " + path);
    }
}

bool ZynDBHandler::isQelDatabase(const std::string& path) { return checkDatabase(path) == DatabaseCheck::Ours; }

DatabaseCheck ZynDBHandler::checkDatabase(const std::string& path) {
    auto c = newConnection(path, appSchemaSetting());
    // The wait limits how long a file locked by another connection delays the answer.
    c->setCheckWait(platform::heldFileWaitMs(kCheckWaitMs));
    const int r = c->open(10);
    // Busy counts only together with a failed open, and the flag is read before the connection is
    // closed. That separates a file that may be ours but is locked from one that is not ours.
    const bool held = r != 0 && c->lastWasBusy();
    if (c->isOpen()) c->close();
    if (r == 0) return DatabaseCheck::Ours;
    return held ? DatabaseCheck::Held : DatabaseCheck::NotOurs;
}

bool ZynDBHandler::checkedAsOurs(const std::string& path, const char* function, const std::string& notOurs) {
    switch (checkDatabase(path)) {
        case DatabaseCheck::Ours: return true;
        case DatabaseCheck::Held:
            ZYN_LOG(LoggerInterface::WARN, function, "DataBase is held by another connection: " + path);
            // Held leaves an error code in m_lastError; NotOurs is only logged and leaves
            // m_lastError as it was.
            m_lastError = errorCode(ImportError::DatabaseBusy);
            return false;
        case DatabaseCheck::NotOurs: break;
    }
    ZYN_LOG(LoggerInterface::WARN, function, notOurs + path);
    return false;
}

bool ZynDBHandler::canUpdateDB(const std::string& path, bool& askFirst) {
    const char* fn = "ZynDBHandler::canUpdateDB";
    if (!checkedAsOurs(path, fn, "DataBase can not be open as a QEL-Database: ")) return false;
    // The check has closed its own connection, so the file is opened a second time, and this open
    // can still fail if another program takes the file in between.
    auto c = openForCheck(path, fn);
    if (!c) return false;
    auto version = SQLiteDBFacade::getInstance()->getDataTable("VersionList");
    (void)version->load(c.get());
    // A database without a version row cannot be placed in the patch chain, so it is refused with
    // its own code. askFirst is not written on these early returns; the caller must initialise it.
    if (version->getRowCount() == 0) {
        m_lastError = 20003;
        version.reset();
        c->close();
        return false;
    }
    const double current = version->getAsDouble(0, "Vers_Patch");
    version.reset();
    c->close();

    std::unique_ptr<DBSkriptQueue> queue = patchQueue(m_helper);
    const double app = appSchemaVersion();
    bool result = false;
    askFirst = false;
    // The last patch of the chain that falls into one of the first three cases decides.
    for (DBSkript s = queue->getFirstDBSkript(); !s.isEmpty(); s = queue->getNextDBSkript()) {
        // With current 3.2 and app 4.1, patch 3.1 is already applied and gives false; 3.5 gives
        // true without a question; 4.0 gives true with a question; 5.0 matches no case and leaves
        // the answer of 4.0 standing. An empty chain gives false.
        const double v = s.getVersion();
        if (v <= current) {
            askFirst = false;
            result = false;
        } else if (std::floor(v) <= current) {
            askFirst = false;
            result = true;
        } else if (std::floor(v) > std::floor(current) && std::floor(v) <= std::floor(app)) {
            // The patch moves the database to a higher whole version, though not above the
            // program's own, and this needs the user's consent.
            askFirst = true;
            result = true;
        }
    }
    return result;
}

// Runs the chain on a connection that is already open and leaves it open. The outcome picks both
// the log level and the text, and the patch log is written either way.
bool ZynDBHandler::runPatches(SQLiteDBConnection* connection, const char* function, const std::string& failText,
                              const std::string& okText) {
    std::unique_ptr<DBSkriptQueue> queue = patchQueue(m_helper);
    auto job = SQLiteDBFacade::getInstance()->getSkriptBatchJob("VersionControledExitAfterFirstError");
    const bool ok = job->exec(queue.get(), connection, appSchemaVersion());
    const std::string log = "PatchLog: " + job->getPatchLog()->toText();
    const auto module = ok ? LoggerInterface::STD : LoggerInterface::WARN;
    ZYN_LOG(module, function, (ok ? okText : failText) + connection->getConnectionString());
    ZYN_LOG(module, function, log);
    return ok;
}

bool ZynDBHandler::updateDB(const std::string& path) {
    const char* fn = "ZynDBHandler::updateDB";
    if (!checkedAsOurs(path, fn, "DataBase ist keine QEL-Datenbank: ")) return false;
    auto c = openForCheck(path, fn);
    if (!c) return false;
    // Both texts are the same, so in the log the level tells success from failure.
    const bool ok = runPatches(c.get(), fn, "DataBase: \n", "DataBase: \n");
    c->close();
    return ok;
}

// Does no check of its own and does not close the connection. getDefaultConnection() uses it on a
// connection it has just opened and goes on to keep.
bool ZynDBHandler::updateDBViaConnection(SQLiteDBConnection* connection) {
    return runPatches(connection, "ZynDBHandler::updateDBViaConnection", "DB-Schemapatch fehlgeschlagen: \n",
                      "DB-Schemapatch erfolgreich: \n");
}

SchemaUpgrade offerSchemaUpgrade(DBHandlerInterface& handler, const std::string& path, const std::string& question) {
    bool askFirst = false;
    // NotNeeded also covers files that could not be examined: held by another connection, not
    // ours, or without a version row.
    if (!handler.canUpdateDB(path, askFirst)) return SchemaUpgrade::NotNeeded;
    // The question appears only when askFirst is set; any answer other than Yes leaves the file
    // unpatched.
    if (askFirst && platform::showMessage(question, platform::MessageIcon::Question, platform::MessageButtons::YesNo) !=
                        platform::MessageAnswer::Yes) {
        return SchemaUpgrade::Declined;
    }
    return handler.updateDB(path) ? SchemaUpgrade::Updated : SchemaUpgrade::Failed;
}

// Ours and NotOurs return at once. Held is returned only after the user gives up, so a caller that
// gets it need not ask again.
DatabaseCheck checkWhileHeldAsking(DBHandlerInterface& handler, const std::string& path) {
    for (;;) {
        const DatabaseCheck check = handler.checkDatabase(path);
        if (check != DatabaseCheck::Held) return check;
        // "The database is busy ... Please try again later.", and which file it is.
        const std::string text = ZynLanguageFormatter::getInstance()->getString(40082, true) + "\n\n" + path;
        // The message box blocks between attempts, so a new check starts only when the user
        // chooses Retry.
        if (platform::showMessage(text, platform::MessageIcon::Warning, platform::MessageButtons::RetryCancel) !=
            platform::MessageAnswer::Retry) {
            ZYN_LOG(LoggerInterface::WARN, "checkWhileHeldAsking", "database busy, not opened: " + path);
            return check;
        }
    }
}
