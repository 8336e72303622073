#pragma once
// Recalculation of stored data: the measurements of a range are bound to a parameter set and
// the registered calculators compute them again from their raw data.

#include <string>

#include "model/DataEvent.h"

class FortschrittsanzeigeInterface;
class ModelSessionHandlerInterface;
class ZynModelSessionInterface;

struct RecalculationRange {
    std::string dbPath;
    std::string unitType;
    std::string unitName;
    double from = 0.0;  // the first and the last measurement time, both included
    double to = 0.0;
};

// Records the parameter set of `parameterSetTime` as the one used by every measurement of the
// range; 0 returns them to their own sets. False when the binding could not be stored.
bool bindParameterSet(const RecalculationRange& range, double parameterSetTime);

// The event of a recalculation of the range: time range and progress flags, no display.
DataEvent recalculationEvent(const RecalculationRange& range);

// Sets the application's go-ahead flag, lets the session handler pass
// a recalculation event (time range, progress) from `source` to the sessions of the database,
// and clears the flag again. Returns the first code a calculator reported, 0 when none did.
int recalculate(ModelSessionHandlerInterface& handler, ZynModelSessionInterface* source,
                const RecalculationRange& range, FortschrittsanzeigeInterface* progress);
