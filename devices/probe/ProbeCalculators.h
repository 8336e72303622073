#pragma once
// Gives the session handler the factories of the probes' calculators: the Kavrelscope's
// transmission, depth, concentrations and cell counts, and the Hadrell's; and tells the search
// for missing results what a Kavrelscope row holds that one of its four calculators has not
// reached. Called once at start-up, before the handler is created.
void registerProbeCalculators();
