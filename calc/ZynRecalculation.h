#pragma once
// Recalculation of stored data: the measurements of a range are bound to a parameter set and
// the registered calculators compute them again from their raw data.

#include <functional>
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
// and clears the flag again. It runs in one savepoint of the file, in which every calculator's
// run nests: what `bind` writes first (a refit's binding, when given) and every calculator's
// results are stored together or not at all, also when another program's hold refuses one of
// them. Returns 0 when all was stored; otherwise nothing was: the first code a calculator
// reported, Fitting when `bind` failed, Results when the file refused the savepoint or its end.
int recalculate(ModelSessionHandlerInterface& handler, ZynModelSessionInterface* source,
                const RecalculationRange& range, FortschrittsanzeigeInterface* progress,
                const std::function<bool()>& bind = {});
