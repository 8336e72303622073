#pragma once
// The ini keys that start-up and the main frame write when they are missing.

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
