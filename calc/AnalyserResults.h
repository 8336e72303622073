#pragma once
// The results of one analyser measurement that the calculation steps hand on to each other,
// for `Classes` algae classes and eight LEDs.

template <int Classes>
struct AnalyserResults {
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
