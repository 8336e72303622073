#pragma once
// The working data of the Hadrell calculation, shared by its four steps.
//
// A channel is one LED seen by one detector: channel = detector * 8 + LED. Arrays over
// detectors hold four, of which 0 and 1 are used; arrays over classes hold twenty, of which
// 0 to 11 are used.

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "calc/FitEngine.h"

struct HDRCalcData {
    static constexpr int detectors = 4;
    static constexpr int usedDetectors = 2;
    static constexpr int leds = 8;
    static constexpr int channels = 16;
    static constexpr int classSlots = 20;
    static constexpr int classes = 12;
    static constexpr int fitLedsPerDetector = 7;
    static constexpr int fitRows = usedDetectors * fitLedsPerDetector;
    // The LEDs of a detector in fit order; LED 1 takes no part.
    static constexpr int fitLedOrder[fitLedsPerDetector] = {0, 2, 3, 4, 6, 7, 5};
    static constexpr unsigned int ysOffsetsFlag = 0x10;
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    std::unique_ptr<FitEngine> fitEngine;
    std::uint32_t channelsPerDetector = 0;
    std::uint32_t useForFit[classSlots] = {};
    std::uint32_t yellowSubstance[classSlots] = {};
    double offsets[detectors][leds] = {};
    double fingerprints[detectors][leds][classSlots] = {};
    double deviations[detectors][leds][classSlots] = {};
    double cellFactors[classSlots] = {};
    double transCoeff = 0.0;
    bool ysOffsets = false;
    double globalCorrFac = 0.0;
    std::uint32_t dataFlags = 0;
    double pressure = 0.0;
    // Parameters of "hdr_measurement"; NaN until a set gives them.
    double airPressure = nan;
    double salinity = nan;
    bool turbidityCorrection = false;
    double reflections[channels] = {};
    double mitigations[channels] = {};
    double rawValues[channels] = {};
    double auxValues[5] = {};
    double concentrations[classes] = {};
    double chiSquare = 0.0;
    double totalConcentration = 0.0;
    double cellCounts[classes] = {};
    double totalCellCount = 0.0;

    // Clears every field but the fit engine.
    void clearKeepingFitEngine() {
        std::unique_ptr<FitEngine> engine = std::move(fitEngine);
        *this = HDRCalcData{};
        fitEngine = std::move(engine);
    }

    static int channel(int detector, int led) { return detector * leds + led; }
};
