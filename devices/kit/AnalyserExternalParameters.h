#pragma once
// The external parameters of the laboratory analysers: the values of "ExternalMNDParameters"
// in "mnd.xml" that live in the settings file rather than in the instrument and go with every
// parameter set imported (measuring times and counts, the minimal F of the yield, the units of
// the classes, the cyano pigment distribution). The laboratory analyser's page and the tox
// test's process, both measuring on a Mendalor, complete the map with the same defaults.

#include "DBCommon/Variant.h"

namespace analyserparams {

inline constexpr const char* kExternalMap = "ExternalMNDParameters";

// The keys with their defaults (56); the measurement page's own options ("commentonmstart",
// "activity", "continuous") are not among them.
NamedValueList defaults();
// Adds each key of defaults() the map lacks; a present key keeps its value. True when one was added.
bool complete(ParamSet& map);

}  // namespace analyserparams
