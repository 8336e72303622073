#pragma once
// The ini keys that start-up and the main frame write when they are missing.

#include <string>

class ParameterPoolInterface;

// "appVersion" (the expected schema version), "unittype", "isViewerMode" and, on the first
// start, "first" and "measurementinterval". Saves the store when anything changed (a failed
// save is logged, nothing more). Returns whether it changed.
bool writeIniDefaults(ParameterPoolInterface& ini, double expectedSchemaVersion);

struct AutoSettings {
    bool autostart = false;
    bool autoarchive = true;
    int autoarchiveTrigger = 60;
    int autoarchiveHold = 30;
};

// Reads "autostart" (off in viewer mode) and the archive keys, writes the four back and
// saves the store, so that they exist after every start.
AutoSettings loadAutoSettings(ParameterPoolInterface& ini);

// A text of the program's ini store, read afresh; `fallback` when the key is missing.
std::string iniText(const char* key, const char* fallback);
// "isViewerMode" of the ini store (default false).
bool viewerMode();
// Saves the program's ini store; a failure is logged under `function`.
void saveIniOrWarn(const char* function);
