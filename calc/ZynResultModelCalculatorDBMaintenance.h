#pragma once
// Automatic archiving: on data just read from an instrument, when the unit's oldest
// measurement is older than the trigger age, everything of the unit but the last days moves
// into a new archive database beside the document's database, in one savepoint.

#include <string>

#include "model/ModelSession.h"

class SQLiteDBConnection;

class ZynResultModelCalculatorDBMaintenance : public CZynModelCalculatorInterface, public ZynModelSessionInterface {
public:
    static constexpr int maxNameAttempts = 100;

    std::string getSessionName() override { return "*"; }
    void reload(DataEvent* event) override;
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // The first free archive name (base name + "%Y%m%d" of the first day + extension, "_"
    // appended while taken), created empty; empty when none could be created.
    static std::string makeArchivePath(const std::string& dbPath, double firstDay);
    // Copies the unit's measurements from `from` to `to` (exclusive) with their raw data,
    // results, comments and parameter sets into the archive and deletes them from the main
    // database, all or nothing; false when anything failed.
    // A Mendalor unit takes the tox-test unit that used its measurements along (`relatedUnit`):
    // its measurements, results, comments, parameter sets and the mapping move as well.
    static bool exportFromModelToModel(SQLiteDBConnection& connection, const std::string& archivePath,
                                       const std::string& unitName, const std::string& unitType, double from,
                                       double to, const std::string& relatedUnit = {});
    // The tox-test unit that used measurements of a Mendalor unit in the range (or, for a
    // tox-test unit, the Mendalor unit it used); empty when none. Widens [from, to) so that it
    // holds the related measurements and those mapped to them.
    static std::string getRelatedUnit(SQLiteDBConnection* connection, const std::string& unitType,
                                      const std::string& unitName, double& from, double& to);
};

// Gives the session handler the maintenance's factory: it hears an event after every result and
// output.
void registerDatabaseMaintenanceCalculator();
