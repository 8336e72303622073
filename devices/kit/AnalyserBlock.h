#pragma once
// What the Mendalor and Nequira working blocks share, for `Classes` algae classes and eight
// LEDs: the parameters every step reads and the results the steps hand on to each other.

#include <cstdint>
#include <string>
#include <vector>

#include "services/UnitCatalogue.h"

// The unit types whose results the analysers' calculator `kind` computes, in the catalogue's order.
inline std::vector<std::string> analyserUnitTypes(units::AnalyserResults kind) {
    std::vector<std::string> codes;
    for (const units::UnitType& unit : units::all()) {
        if (unit.analyserResults == kind) codes.emplace_back(unit.code);
    }
    return codes;
}

template <int Classes>
struct AnalyserBlock {
    double transOffset[8] = {};
    double transGradient[8] = {};
    double cellFactor[Classes] = {};
    double transCoeff = 0.0;
    double minFGenty = 0.0;
    bool ysOffsets = false;
    double globalCorrFac = 0.0;
    double alarmLimitClass[Classes] = {};
    std::int32_t alarmEnableClass[Classes] = {};
    double alarmLimitTotal = 0.0;
    std::int32_t alarmEnableTotal = 0;

    double concF[Classes] = {};
    double concF0[Classes] = {};
    double concFm[Classes] = {};
    double trans[8] = {};
    double genty[Classes] = {};
    double chiSquareF = 0.0;
    double chiSquareF0 = 0.0;
    double chiSquareFm = 0.0;
    double concTotal = 0.0;
    double concActive = 0.0;
    double gentyAverage = 0.0;
    double transAverage = 0.0;
    double cellCountF[Classes] = {};
    double cellCountF0[Classes] = {};
    double cellCountFm[Classes] = {};
    double cellCountTotal = 0.0;
};
