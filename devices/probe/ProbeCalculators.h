#pragma once
// Gives the session handler the factories of the probes' calculators: the Kavrelscope's
// transmission, depth, concentrations and cell counts, and the Hadrell's. Called once at
// start-up, before the handler is created.
void registerProbeCalculators();
