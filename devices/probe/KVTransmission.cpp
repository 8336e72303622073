/*
 * Computes a transmission percentage from a raw channel value and a linear calibration, and
 * decides whether a measurement gets a result row at all.
 */
#include "devices/probe/KVTransmission.h"

#include "calc/ParameterSetReader.h"
#include "devices/probe/ProbeListNames.h"

KVTransParams KVTransParams::read(const DataTable* fitSet, const DataTable* measurementSet) {
    KVTransParams p;
    if (fitSet) ParameterSetReader(*fitSet).readInto("dataflags", p.dataFlags);
    if (measurementSet) {
        ParameterSetReader set(*measurementSet);
        p.offset = set.getDouble("trans_offset");
        p.gradient = set.getDouble("trans_gradient");
    }
    return p;
}

double readKVTransmissionRaw(const MeasurementValueSource& source) {
    return source(probelists::rawDataKV, "led0", 0.0);
}

std::optional<double> kvTransmission(const KVTransParams& params, double rawLed0) {
    if (!params.offset || !params.gradient) return std::nullopt;
    const double t = (rawLed0 - *params.offset) * *params.gradient;
    // Only the upper side is cut: with offset 50 and gradient 0.1 a raw 1250 gives 120 and becomes
    // 100, while a raw 40 stays at -1.
    return t >= 100.0 ? 100.0 : t;
}

std::optional<ResultRow> kvTransmissionRow(const KVTransParams& params, double rawLed0) {
    if (params.dataFlags & KVTransParams::noTransmissionFlag) return std::nullopt;
    const std::optional<double> t = kvTransmission(params, rawLed0);
    return ResultRow{{"trans", t ? Variant(*t) : Variant()}};
}
