/*
 * Shared string constants in two families, KV and HDR, plus a measurement list and its time
 * column. Being inline, each is a single object for the whole program, not a copy per source file.
 */
#pragma once
// The names of the probe calculators' lists and parameter sets.

#include <string>

namespace probelists {

inline const std::string measurementList = "MeasurementList";
inline const std::string dateTimeColumn = "DateTime";

inline const std::string rawDataKV = "RawDataKVList";
inline const std::string resultKV = "ResultKVList";
inline const std::string resultKVTrans = "ResultKVTransList";
inline const std::string resultKVDepth = "ResultKVDepthList";
inline const std::string resultKVCellCount = "ResultKVCellCountList";
inline const std::string kvMeasurementSet = "kv_measurement";
inline const std::string kvFitSet = "kv_fit";
inline const std::string kvTurbiditySet = "kv_turbidity";

// HDR has the same three set suffixes as KV, but just a raw and a result list.
inline const std::string rawDataHDR = "RawDataHDRList";
inline const std::string resultHDR = "ResultHDRList";
inline const std::string hdrMeasurementSet = "hdr_measurement";
inline const std::string hdrFitSet = "hdr_fit";
inline const std::string hdrTurbiditySet = "hdr_turbidity";

}  // namespace probelists
