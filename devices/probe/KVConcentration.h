#pragma once
// Chlorophyll concentrations of the eight algae classes of a Kavrelscope measurement: the LED
// channels are corrected (channel offsets, and either the attenuation by the transmission or
// the turbidity correction) and fitted against the class fingerprints.

#include <cstdint>
#include <limits>
#include <optional>

#include "calc/FitEngine.h"
#include "calc/ResultRow.h"

class DataTable;
class ParameterSetReader;

// The parameters of one run, carried from one parameter-set time to the next. Arrays over
// LEDs are indexed by the LED number; the matrices by channel and class.
struct KVConcParams {
    static constexpr int classCount = 8;
    static constexpr int ledCount = 8;
    static constexpr int maxChannels = 6;
    // The channels in fit order; LED 5 is the sixth channel only with dataflags 0x10.
    static constexpr int channelLeds[maxChannels] = {2, 3, 4, 6, 7, 5};
    static constexpr unsigned int sixChannelsFlag = 0x10;
    static constexpr unsigned int ysOffsetsFlag = 0x40;

    double transCoeff = 0.0;
    unsigned int dataFlags = 0;
    int channelCount = 5;
    double fingerprints[maxChannels][classCount] = {};
    double deviations[maxChannels][classCount] = {};
    double averages[ledCount] = {};
    unsigned int classMask[classCount] = {};
    unsigned int ysMarks[classCount] = {};
    bool ysOffsets = false;
    double offsets[ledCount] = {};
    double globalCorrFac = 1.0;
    int turbiditySwitch = 0;
    double polyA = 0.0;
    double polyB = 0.0;
    double polyC = 0.0;
    double reflections[ledCount] = {};
    double mitigations[ledCount] = {};
};

// What one measurement brings: from "ResultKVList" the transmission and the depth written
// before (NaN when missing); from "RawDataKVList" the used LED channels (0 when missing),
// the position and the auxiliary values (NaN when missing).
struct KVConcInput {
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    double trans = nan;
    double depth = nan;
    double leds[KVConcParams::ledCount] = {};
    double longitude = nan;
    double latitude = nan;
    double auxData[5] = {nan, nan, nan, nan, nan};
};

struct KVConcResult {
    double conc[KVConcParams::classCount] = {};  // with the global correction factor
    double total = 0.0;
    double chiSquare = 0.0;
};

// Holds the fit engine and the run's parameters. The frame calls beginRun once per run,
// applyParameterSets whenever the parameter-set time changes, and compute per measurement.
class KVConcCalculation {
public:
    KVConcCalculation() = default;

    void beginRun();
    // The three sets of one parameter-set time; a null set keeps the values held.
    void applyParameterSets(const DataTable* measurementSet, const DataTable* fitSet,
                            const DataTable* turbiditySet);

    KVConcInput readInput(const MeasurementValueSource& source) const;
    // The turbidity from a transmission (taken as 100 above 100).
    double turbidity(double trans) const;
    // The corrected channel values in channel order; returns the channel count.
    int channelValues(const KVConcInput& input, double* out) const;
    // None when the fit fails or no fit set has been read in this run.
    std::optional<KVConcResult> compute(const KVConcInput& input);
    // The row for "ResultKVList".
    static ResultRow makeRow(const KVConcInput& input, const KVConcResult& result);

    const KVConcParams& params() const { return m_params; }
    const FitEngine& fitEngine() const { return m_fit; }

private:
    void applyFitSet(const ParameterSetReader& set);
    void applyTurbiditySet(const ParameterSetReader& set);

    KVConcParams m_params;
    FitEngine m_fit;
    bool m_fitLoaded = false;
};
