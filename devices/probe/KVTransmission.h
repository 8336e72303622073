#pragma once
// Transmission of a Kavrelscope measurement in percent from its transmission channel "led0":
// (raw - "trans_offset") * "trans_gradient", limited to 100 from above.

#include <optional>

#include "calc/ResultRow.h"

class DataTable;

struct KVTransParams {
    unsigned int dataFlags = 0;     // "dataflags" of "kv_fit"; bit 0x02: no transmission
    std::optional<double> offset;   // "trans_offset" of "kv_measurement"
    std::optional<double> gradient; // "trans_gradient" of "kv_measurement"

    static constexpr unsigned int noTransmissionFlag = 0x02;

    // The values of one parameter-set time; a null set gives none of its values.
    static KVTransParams read(const DataTable* fitSet, const DataTable* measurementSet);
};

// "led0" of "RawDataKVList", 0 when missing.
double readKVTransmissionRaw(const MeasurementValueSource& source);

// None when the set lacks the offset or the gradient.
std::optional<double> kvTransmission(const KVTransParams& params, double rawLed0);

// The row for "ResultKVTransList": none when the probe reports no transmission (dataflags
// 0x02), else "trans", null when it cannot be computed.
std::optional<ResultRow> kvTransmissionRow(const KVTransParams& params, double rawLed0);
