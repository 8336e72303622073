#pragma once
// Depth of a Kavrelscope measurement from its pressure sensor.

#include <limits>
#include <optional>

#include "calc/ResultRow.h"

class DataTable;

// "airpressure" (mbar) and "salinity" of "kv_measurement". Unknown until a set gives them;
// a later set that lacks one keeps the value before it.
struct KVDepthParams {
    std::optional<double> airPressure;
    std::optional<double> salinity;

    void apply(const DataTable* measurementSet);
};

// "airpressure" and "pressure" (bar) of "RawDataKVList"; NaN when missing.
struct KVDepthInput {
    double rawAirPressure = std::numeric_limits<double>::quiet_NaN();
    double pressure = std::numeric_limits<double>::quiet_NaN();

    static KVDepthInput read(const MeasurementValueSource& source);
};

// The measured air pressure when present, else the parameter. None without a pressure, an
// air pressure or a salinity.
std::optional<double> kvDepth(const KVDepthParams& params, const KVDepthInput& input);

// The row for "ResultKVDepthList": "depth", null when it cannot be computed.
ResultRow kvDepthRow(const std::optional<double>& depth);
