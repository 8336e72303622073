#pragma once
// Gives the session handler the factories of the probe calculators' slots (Kavrelscope
// transmission, depth, concentrations, cell counts; Mendalor/Yxolind; Nequira/Wezzit/Brundel;
// Hadrell; archiving). Called once at start-up,
// before the handler is created.

void registerProbeCalculators();
