#pragma once
// The external parameters of the online analysers: operating values the program keeps for
// the instrument (measuring times, interval, pump and cleaning times, shutter, alarm limits,
// calculation settings, unit texts), stored as the map "ExternalYXOParameters" of "yxo.xml"
// and added to every parameter set the control imports.

#include <string>
#include <vector>

#include "DBCommon/Variant.h"

namespace onlineparams {

inline const char* const kMapName = "ExternalYXOParameters";

// The keys with their defaults, in the order they are inserted (103 keys).
const std::vector<std::pair<std::string, Variant>>& defaults();

// Adds the default of every missing key; true when one was added. Present keys keep their
// value, whatever its type.
bool complete(ParamSet& map);

// The values the control works with.
struct Options {
    bool continuous = false;
    bool commentOnMeasurementStart = false;
    bool activity = false;
    int pumpMode = 0;   // 0 always off, 1 always on, 2 interval
    int valveMode = 0;  // 1 always on, 2 interval
    int tuneLedCount = 0;
    int mtimeF0 = 0, mtimeFm = 0, mtimeF = 0, mtimeTrans = 0;  // tenths of a second
    int fCount = 0;
    double fmIntegration = 0.0;
    int measureInterval = 0;  // ms
    int channelCount = 1;
    bool hasPump = false;
    int pumpStartup = 0, pumpFillSensor = 0, pumpRefill = 0, pumpRinseAfterClean = 0, pumpRinse = 0;
    double cleanInterval = 0.0;  // hours
    bool forceCleaning = false;
    bool alarmConfirm = false;
    int darkAdaptation = 0;
    double shutterPeriod = 20.0, shutterOn = 1.7, shutterOff = 2.2;
};

// Copies the stored values into `options`; a missing key leaves its member as it was. True
// when all 27 keys it reads were there. A Brundel ("brund") has two sample channels.
bool read(const ParamSet& map, Options& options, const std::string& unitType);

// The three option switches written into the map as int 0 or 1.
void storeOptions(ParamSet& map, const Options& options);

}  // namespace onlineparams
