#pragma once
// Day numbers (OLE dates: days since 1899-12-30, the fraction the time of day) as the data
// selection uses them.

#include <cmath>

#include "services/NLSHelper.h"

// Midnight of the day of a time.
inline double dayOf(double t) { return std::floor(t); }
// The model's mark of a unit without measurements: 999999.0, or 1970-01-01 00:00.
inline bool isNoMeasurement(double t) { return t >= 999999.0 || t == 25569.0; }
// The time, or now for a unit without measurements.
inline double orNow(double t) { return isNoMeasurement(t) ? localOleNow() : t; }
