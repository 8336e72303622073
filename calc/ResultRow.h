#pragma once
// What the probe calculations hand to and take from the calculator frame.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DBCommon/Variant.h"

// The result columns of one measurement, in the order they were computed. Columns that a
// calculation does not produce are not in the row.
using ResultRow = std::vector<std::pair<std::string, Variant>>;

// Reads one value of the measurement being calculated: the list name, the column name and
// the value to return when the cell is missing.
using MeasurementValueSource =
    std::function<double(const std::string& list, const std::string& column, double dflt)>;

// A column name made of a fixed text and a number in decimal ("conc10", "led3").
std::string indexedName(const char* prefix, int number, const char* suffix = "");
