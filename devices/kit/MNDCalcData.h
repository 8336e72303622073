#pragma once
// The working block of the Mendalor/Yxolind calculation of one measurement: the parameters of
// its set, its raw values and the results the sub-calculators hand on to each other.

#include <cstdint>
#include <memory>

#include "devices/kit/AnalyserBlock.h"
#include "calc/FitEngine.h"

struct MNDCalcData : AnalyserBlock<8> {
    static constexpr int leds = 8;
    static constexpr int classes = 8;
    // Fit position p reads LED ledOrder[p]; the sixth position only with 6 LEDs.
    static constexpr int ledOrder[6] = {2, 3, 4, 6, 7, 5};

    std::unique_ptr<FitEngine> fitEngine;
    std::int32_t ledCount = 0;
    double offset[leds] = {};
    double f0Offset[leds] = {};
    std::uint32_t useForFit[classes] = {};
    std::uint32_t isys[classes] = {};
    bool turbidityCorrection = false;
    double reflectionA[leds] = {};
    double reflectionB[leds] = {};
    double mitigation[leds] = {};
    double fingerprintAverage[leds] = {};
    std::uint32_t wavelength[leds] = {};

    double rawF[leds] = {};
    double rawF0[leds] = {};
    double rawConcFm[classes] = {};
    double rawTrans[leds] = {};

    // Everything but the fit engine back to zero.
    void clearParameters() {
        std::unique_ptr<FitEngine> keep = std::move(fitEngine);
        *this = MNDCalcData{};
        fitEngine = std::move(keep);
    }
    bool inFit(int k) const { return useForFit[k] != 0 && isys[k] == 0; }
};
