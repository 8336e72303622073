/*
 * Turns the air pressure, salinity and probe pressure of a measurement into a depth and the result
 * row that holds it. Parameters are taken over set by set, raw values are read per measurement,
 * and a missing value travels as NaN or an empty optional until it ends as a null depth.
 */
#include "devices/probe/KVDepth.h"

#include <cmath>

#include "calc/ParameterSetReader.h"
#include "devices/probe/ProbeListNames.h"
#include "calc/SeawaterDepth.h"

void KVDepthParams::apply(const DataTable* measurementSet) {
    if (!measurementSet) return;
    ParameterSetReader set(*measurementSet);
    if (auto v = set.getDouble("airpressure")) airPressure = v;
    if (auto v = set.getDouble("salinity")) salinity = v;
}

KVDepthInput KVDepthInput::read(const MeasurementValueSource& source) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    KVDepthInput in;
    in.rawAirPressure = source(probelists::rawDataKV, "airpressure", nan);
    in.pressure = source(probelists::rawDataKV, "pressure", nan);
    return in;
}

std::optional<double> kvDepth(const KVDepthParams& params, const KVDepthInput& input) {
    if (std::isnan(input.pressure) || !params.salinity) return std::nullopt;
    double airPressure = 0.0;
    if (!std::isnan(input.rawAirPressure)) {
        // Bar to the parameter's mbar: a raw 1.013 becomes 1013, so both sources reach
        // depthFromPressure in one unit.
        airPressure = input.rawAirPressure * 1000.0;
    } else if (params.airPressure) {
        airPressure = *params.airPressure;
    } else {
        return std::nullopt;
    }
    return depthFromPressure(airPressure, *params.salinity, input.pressure);
}

ResultRow kvDepthRow(const std::optional<double>& depth) {
    return ResultRow{{"depth", depth ? Variant(*depth) : Variant()}};
}
