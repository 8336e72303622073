#pragma once
// The document as a session of its file: the data-change events it takes (the range of live
// data followed, an instrument's data shown by the unit named after it), the changes it
// announces, and the device control measuring into it (start, stop, the automatic update).

#include <string>

class DataEvent;
class DocumentHost;

class DocumentDeviceSession {
public:
    explicit DocumentDeviceSession(DocumentHost& host);
    void registerCommands();

    // The handling of a data-change event of the document's file.
    void reload(DataEvent* event);
    // Loads the event's unit and range (not stored).
    bool loadEventData(DataEvent event);
    // Moves the range with live data so that the newest data lie at three quarters of it.
    bool followLiveData(DataEvent event);
    // Tells the other sessions of the file that the data of the unit in the range changed.
    void announceChange(double from, double to);
    // Whether the last change came with new data (cleared).
    bool takeNewDataPending();

    bool getAutoUpdate() const { return m_autoUpdate; }
    void setAutoUpdate(bool on) { m_autoUpdate = on; }
    // Whether the device control measures into this document.
    bool isOnlineDocument();
    // Whether a transfer into the document's file runs.
    bool isTransferRunning();

    // Posts the main frame's start (33334); nothing without a main window.
    void OnStartMeasurement();
    // The main frame's stop, handled when this returns.
    void OnStopMeasurement();

private:
    // The unit an event of an instrument's data shows: a unit named after its instrument by
    // that name.
    void nameInstrumentUnit(DataEvent& event, std::string& unitType, std::string& unitName);

    DocumentHost& m_host;
    bool m_autoUpdate = false;
    bool m_refreshPending = false;
    bool m_newDataPending = false;
};
