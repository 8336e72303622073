#pragma once
// Results that were never written. An import commits a measurement with its raw data first, and
// the calculators write its results in a transaction of their own afterwards (calculators that
// fill one row in turn, in one together); a program that ends between the two (killed, power
// lost) or a calculation that could not write leaves measurements with raw data and no result
// row. Earlier builds let such calculators commit one by one, which could leave a row that only
// some of them reached. When a database is opened these are found and handed to the calculators
// as recalculation events, one per run of such measurements of a unit.

#include <string>
#include <utility>
#include <vector>

#include "calc/ZynRecalculation.h"

class ModelSessionHandlerInterface;

// The result row of a unit type that several calculators fill in turn, each with its own
// columns: what a row holds that one of them has not reached, namely a null column that the
// measurement gives a value.
struct UnreachedResults {
    // A column one of the calculators fills, with what it needs to give the column a value: SQL
    // conditions (empty: nothing) on the result row "s", on the raw-data row "r" alone, on the
    // facts of the parameter set it is calculated with ("k.<name>", null without a set) alone,
    // and on "r" and "k" together. A row in which the column is null and all of them hold is one
    // the calculator has not reached. Rows whose parameter set never gives the column are not
    // looked at for it, nor are rows whose raw data do not.
    struct Column {
        std::string name;
        std::string result;
        std::string raw;
        std::string set;
        std::string rawAndSet;
    };
    std::vector<Column> columns;
    // What the parameter sets say, read once per set: a name and an SQL condition on the set's
    // "ps.ID_ParameterSet" (parameterHeld).
    std::vector<std::pair<std::string, std::string>> setFacts;
};

// Rows of the unit type that meet `unreached` count as missing; no columns: every row is whole.
void setUnreachedResults(const std::string& unitType, UnreachedResults unreached);

// A fact for UnreachedResults::setFacts: the parameter set holds one of the parameters `names`
// of its set `category` (of the unit type's), with a value ("v.Value", not null) that meets
// `valueCondition` (empty: any).
std::string parameterHeld(const std::string& unitType, const std::string& category,
                          const std::vector<std::string>& names, const std::string& valueCondition = {});

// The runs of measurements that lack their result row, in the order of unit type, unit and
// time. A measurement counts when it has its raw-data row and, for the unit types whose
// calculators need one, a parameter set, but no row in its unit type's result list or one that
// a calculator has not reached (setUnreachedResults); a run is a unit's measurements between
// which no other measurement of the unit lies. Nothing when the file cannot be read (logged).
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
