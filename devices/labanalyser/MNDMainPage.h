#pragma once
// The measurement page of the laboratory analyser control as a model without widgets: single
// measurements and series through the sequence, with the options and "mnd.xml", the parameter
// transfers, the records and the window's model as its parts (MNDPageParts.h). A 100 ms timer
// drives the link (identification while unconnected) and the sequence; the window shows the model.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/DeviceSearch.h"
#include "devices/frame/Polling.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/labanalyser/MNDPageParts.h"
#include "services/Timer.h"

class DeviceLink;
class QObject;
struct StartRequest;

// The control's parts the page works with.
struct MNDPageParts {
    DeviceLink& link;
    ResultRecorder& recorder;
    StartRequest& start;
    std::function<AnalyserIdentity()> identity;
    // The name of the analyser's active parameter set, for the main frame's status bar.
    std::function<void(const std::string& name)> deviceInfo;
};

// The page ties its parts: the 100 ms timer steps the link and the sequence, starts and ends
// measurements, and dispatches the window's ids.
class MNDMainPage : public CZynSearchDeviceClientInterface {
public:
    // The ids of the window's buttons and options.
    enum Command : int {
        SearchDevice = 1812,
        StartMeasurementCmd = 1835,
        StopMeasurementCmd = 1836,
        CommentOnStart = MNDPageOptions::CommentOnStart,
        Activity = MNDPageOptions::Activity,
        Continuous = MNDPageOptions::Continuous,
        EditParameters = MNDPageTransfers::EditParameters,
        FmDumpLogging = MNDPageOptions::FmDumpLogging,
        ParamUtility = MNDPageTransfers::ParamUtility,
        ParaDumpReceive = MNDPageTransfers::ParaDumpReceive,
        ParaDumpSend = MNDPageTransfers::ParaDumpSend,
    };
    static constexpr int kTimerMs = 100;
    static constexpr const char* kExternalMap = MNDPageOptions::kExternalMap;

    MNDMainPage(MNDPageParts parts, TickSource tick = nullptr);
    ~MNDMainPage() override;
    MNDMainPage(const MNDMainPage&) = delete;
    MNDMainPage& operator=(const MNDMainPage&) = delete;

    // Opens the stored port and starts the timer (once the event loop runs).
    void initialize();
    void setClient(MNDMainPageClientInterface* client) { m_common.client = client; }

    // --- the parts ------------------------------------------------------------------------
    MNDPageOptions& options() { return m_options; }
    const MNDPageOptions& options() const { return m_options; }
    MNDPageTransfers& transfers() { return m_transfers; }
    MNDMeasurementRecords& records() { return m_records; }
    const MNDPageDisplay& display() const { return m_display; }

    // --- the timer ------------------------------------------------------------------------
    // One tick: the link's poll (identification, lost line), then one sequence step. An
    // exception of a step is caught here; the sequence can go on.
    void onTimer();
    // The timer's period (tests shorten it: the sequence's and the identification's waits
    // count milliseconds of the clock, not ticks).
    void setTimerInterval(int ms);
    // Whether the measurement page is the sheet's shown page: only then does its own timer
    // step the sequence. A page that is left while idle gives the line up.
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // One step of the sequence for the calibration page's timer: the measurement page takes
    // the line while it measures (or while nobody holds it and no analyser is connected).
    void runStep();
    // Called on every tick (the sheet keeps the main window active).
    void setKeepActive(std::function<void()> keep) { m_keepActive = std::move(keep); }
    // The window's buttons and options by id.
    bool onCommand(int command);
    bool toggleOption(int command);
    // Starts a measurement after the current event (the main frame's start).
    void startMeasurementLater();
    // Opens the parameter editor after the current event.
    void editParametersLater();

    // --- measurement ----------------------------------------------------------------------
    // Starts a measurement (or a series) when the analyser is idle and a document follows it.
    bool startMeasurement();
    void stopMeasurement(const std::string& why = {});
    // A newly identified analyser: the next start imports its parameters first.
    void setDeviceChanged() { m_common.deviceChanged = true; }
    bool isDeviceChanged() const { return m_common.deviceChanged; }
    AnalyserFit& fit() { return m_common.fit; }
    // The importer of the parameter transfers and dumps (tests shorten its waits).
    CKVFDeviceImporter& importer() { return *m_common.importer; }
    bool isMeasuring() const { return m_common.sequence->isMeasuring(); }
    bool isBusy() const { return !m_common.sequence->isIdle(); }
    // The line went away: a running measurement ends; what was stored stays.
    void onLineLost();
    AnalyserSequence& sequence() { return *m_common.sequence; }
    // Whether an option or "Edit parameters" can be used: activity only on an analyser that
    // measures it, the Fm data log only once "fmdump" is in the settings file, the parameters
    // only while connected and idle.
    bool isOptionEnabled(int command) const;
    const std::string& lastMessage() const { return m_common.lastMessage; }

private:
    std::unique_ptr<AnalyserSequence> newSequence(DeviceLink& link, TickSource tick);
    void onTimer(bool step);
    void endAfterFailure(const std::string& what);
    void onStopped(const std::string& why);
    // The start's "database busy" goes from the window once the file is free.
    void dropBusyMessageWhenFree();
    // A start the held database refuses: the user is told, and the panel says so until it is free.
    bool refuseStartWhileHeld(const char* function, const std::string& why);
    // Runs `call` after the current event (at once before the timer's context exists).
    void later(std::function<void()> call);

    MNDPageCommon m_common;
    StartRequest& m_start;
    std::function<void(const std::string&)> m_deviceInfo;
    MNDPageOptions m_options;
    MNDMeasurementRecords m_records;
    MNDPageTransfers m_transfers;
    MNDPageDisplay m_display;
    bool m_starting = false;
    std::string m_busyMessage;  // "database busy" as a refused start showed it
    bool m_active = true;
    std::function<void()> m_keepActive;
    std::unique_ptr<QObject> m_context;
    Polling m_polling{kTimerMs};
};
