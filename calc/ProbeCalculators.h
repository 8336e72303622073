#pragma once
// Give the session handler the factories of calculators' slots. Called once at start-up,
// before the handler is created.

// The probes': Kavrelscope transmission, depth, concentrations, cell counts; Hadrell.
void registerProbeCalculators();
// The analysers': Mendalor/Yxolind; Nequira/Wezzit/Brundel.
void registerAnalyserCalculators();
