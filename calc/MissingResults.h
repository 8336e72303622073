#pragma once
// Results that were never written. An import commits a measurement with its raw data first, and
// the calculators write its results in a transaction of their own afterwards (calculators that
// fill one row in turn, in one together); a program that ends between the two (killed, power
// lost) or a calculation that could not write leaves measurements with raw data and no result
// row. When a database is opened they are found and handed to the calculators as recalculation
// events, one per run of such measurements of a unit.

#include <string>
#include <vector>

#include "calc/ZynRecalculation.h"

class ModelSessionHandlerInterface;

// The runs of measurements that lack their result row, in the order of unit type, unit and
// time. A measurement counts when it has its raw-data row and, for the unit types whose
// calculators need one, a parameter set, but no row in its unit type's result list; a run is
// a unit's measurements between which no other measurement of the unit lies. Nothing when the
// file cannot be read (logged).
std::vector<RecalculationRange> findMissingResults(const std::string& dbPath);

struct MissingResultsOutcome {
    std::size_t runs = 0;  // the runs handed to the calculators
    int errorCode = 0;     // the first code a calculator reported (0: none)
};

// Hands every run of findMissingResults to the registered calculators, as a recalculation
// does (time range only: the outputs, text results and archiving stay out), from a session of
// the file registered for the dispatch. A run a calculator fails is logged; it is found again
// at the next open.
MissingResultsOutcome completeMissingResults(ModelSessionHandlerInterface& handler, const std::string& dbPath);
