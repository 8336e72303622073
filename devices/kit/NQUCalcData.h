#pragma once
// The working block of the Nequira/Wezzit/Brundel calculation of one measurement: the
// parameters of its set, its raw values and the results the steps hand on to each other.
// LED rows r = 0..15 are LED r % 8 on detector r / 8. Class and LED numbers held here are
// 1-based; 0 and anything out of range means not set.

#include <cstdint>
#include <memory>
#include <sstream>

#include "devices/kit/AnalyserBlock.h"
#include "calc/FitEngine.h"

struct NQUCalcData : AnalyserBlock<12> {
    static constexpr int leds = 8;
    static constexpr int rows = 16;
    static constexpr int classes = 12;

    std::unique_ptr<std::ostringstream> psiiDump;  // only while an event is calculated
    std::unique_ptr<FitEngine> fitEngine;
    double offset[rows] = {};
    double f0Offset[rows] = {};
    double fingerprint[rows][classes] = {};
    double cyanoPsiiStdFingerprint[rows] = {};
    std::int32_t fitMask[classes] = {};
    std::int32_t useForFit[classes] = {};
    std::int32_t isys[classes] = {};
    double turbidityCompensationA[rows] = {};
    double turbidityCompensationB[rows] = {};
    double turbidityOffset = 0.0;
    double turbidityGradient = 0.0;
    bool cyanoPigmentDistribution = false;
    double minAmountCyanoPercent = 0.0;
    double minFmF0SignalDifference = 0.0;
    std::int32_t cyanoIndex = 0;
    std::int32_t cyanoPsiiIndex = 0;
    std::int32_t unboundPhycocyaninIndex = 0;
    std::int32_t pcPsIndex = 0;
    std::int32_t led610 = 0;
    std::int32_t led700 = 0;

    double rawF[rows] = {};
    double rawF0[rows] = {};
    double rawFm[rows] = {};
    double rawConcFm[classes] = {};
    double rawTrans[leds] = {};
    std::int32_t channel = -1;
    std::int32_t freePcAlarm = -1;
    std::int32_t alarmEnableFreePc = 0;
    double minAmountUnboundPc = 0.0;

    // Everything but the dump stream and the fit engine back to zero.
    void clearParameters() {
        std::unique_ptr<std::ostringstream> dump = std::move(psiiDump);
        std::unique_ptr<FitEngine> keep = std::move(fitEngine);
        *this = NQUCalcData{};
        psiiDump = std::move(dump);
        fitEngine = std::move(keep);
    }
    bool inFit(int k) const { return fitMask[k] != 0 && isys[k] == 0; }
    static bool validClass(int number) { return number >= 1 && number <= classes; }
    static bool validLed(int number) { return number >= 1 && number <= leds; }
};
