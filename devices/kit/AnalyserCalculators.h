#pragma once
// The result calculators of the laboratory and online analysers: the one-detector calculator
// and the two-detector one, each computing the results of the unit types the catalogue gives it
// (`units::AnalyserResults`). Both analyser families add `registerAnalyserCalculators` to their
// entry; it is entered once.

// Gives the session handler the factories of the two calculators' places.
void registerAnalyserCalculators();
