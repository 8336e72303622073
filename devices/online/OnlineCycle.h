#pragma once
// The step machine of the online analyser: a measurement cycle (waiting for the interval,
// cleaning-unit positioning, pumping, LED check, F0, Fm with its data block, the F series,
// transmission, results, channel change, interval cleaning, the Brundel's shutter, sample
// exchange and dark adaptation) and the manual pumping and cleaning runs. The control's 100 ms
// timer drives it one tick at a time while the analyser is connected; each step sends at most
// a few commands, reads the answers of that tick, and every wait on the analyser times out.
// It is handed the link, the recorder, the page and the identification, and reports through
// the window's client and the two callbacks of its parts.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devices/frame/ReentryGuard.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/kit/AnalyserRecord.h"
#include "devices/kit/InstrumentCommands.h"
#include "devices/online/OnlineFit.h"
#include "services/Timer.h"

class CCleaningDevice;
class CFMReceiver;
class CIOManagerInterface;
class COnlineControlClientInterface;
class DataEvent;
class DeviceLink;
class FortschrittsanzeigeInterface;
class OnlineIdentification;
class OnlinePage;
class ResultRecorder;
class ZynImportModelInterface;

// The steps, by the numbers the analyser's control has always used for them.
enum class OnlineStep : int {
    ParamImport = 0,      // the parameter import before a measurement
    Idle = 1,             // the ping of a connected analyser
    Modal = 15,           // a calibration, test or transfer holds the line
    // The measurement cycle.
    WaitNext = 26,        // continuous: the measuring interval runs out
    CycleStart = 27,      // the pump line; the cleaning unit's piston goes up
    PistonUp = 28,        // the piston reached the top
    StartupPump = 29,     // start-up pumping while it is pending
    StartupPumped = 30,
    LedCheckDue = 31,     // every few cycles: "128"
    WarmedUp = 32,        // "129", then "138 1"
    LedChecked = 33,      // "139", then "134 13"
    LedLevels = 34,       // "135 13 " and the LED check, then "148"
    LedReady = 35,        // "149"
    ActivityChoice = 36,  // F0 and Fm, or straight to the F series, or the Brundel's exchange
    FillForF0 = 37,
    FilledForF0 = 38,
    SetF0Time = 39,       // "134 39 " with the F0 time
    F0TimeSet = 40,       // "135 39 ", then F0
    F0Result = 41,        // "555 ", or "141" refused
    SetFmTime = 42,
    FmTimeSet = 43,       // "135 39 ", then "148"
    FmReady = 44,         // "149", then Fm
    FmResult = 45,        // the "555 " line with " C8 ", then "306"
    FmBlock = 46,         // "557 " lines until "307"
    FmDone = 47,          // "148"
    FillForF = 48,        // without the activity
    FilledForF = 49,
    BeforeF = 50,         // "148"
    FReady = 51,          // "149", then "134 39 " with the F time
    FTimeSet = 52,        // "135 39 ", then the first F
    Refill = 53,          // refill pumping between the F measurements
    Refilled = 54,        // then the ping
    PongBeforeF = 55,     // "001", then the next F
    FResult = 56,         // "555 " of an F measurement
    Transmission = 57,    // "148"
    TransReady = 58,      // "149", then "134 39 " with the transmission time
    TransTimeSet = 59,    // "135 39 ", then the transmission
    TransResult = 60,     // "555 ", or "141"
    CycleEnd = 61,        // cleaning due, the Brundel's end, the next cycle, or the end
    // Cleaning and the Brundel's sample exchange.
    EndShutter = 62,      // the Brundel at the end of the cycle: shutter
    EndEject = 63,        // shutter closed, the sample goes out
    EndEjected = 64,
    IntervalCleaning = 65,
    CleaningLowered = 66,
    CleaningRaised = 67,
    RinseAfterCleaning = 68,
    RinsedAfterCleaning = 69,
    ExchangeShutter = 70, // the Brundel at the start of channel 0: shutter, then out with the sample
    ExchangeLowered = 71,
    ExchangeRaised = 72,
    ExchangeShutterOff = 73,
    HumidityRead = 74,    // "147 7 " after "146 7"
    DarkAdaptation = 75,  // with rinsing pulses
    // The manual runs.
    ManualPumping = 76,
    ManualPumped = 77,
    ManualCleaning = 78,
    ManualLowered = 79,
    ManualRaised = 80,
};

// What the cycle is handed.
struct OnlineCycleParts {
    DeviceLink& link;
    ResultRecorder& recorder;
    OnlinePage& page;
    OnlineIdentification& identification;
    // The IO outputs (sample channel relays, watchdog) and the main frame's progress display;
    // either may give null.
    std::function<CIOManagerInterface*()> ioManager;
    std::function<FortschrittsanzeigeInterface*()> progressDisplay;
    // Posts the main frame's start (33334) or stop (33335, 1829) command; false without it.
    std::function<bool(int)> postToMainWindow;
    // What the main frame's start command does, for a control without a main frame.
    std::function<void()> startMeasurement;
    TickSource tick = nullptr;
};

class OnlineCycle : private ResultRecorder::Family {
public:
    explicit OnlineCycle(OnlineCycleParts parts, const std::string& unitType);
    ~OnlineCycle();
    OnlineCycle(const OnlineCycle&) = delete;
    OnlineCycle& operator=(const OnlineCycle&) = delete;

    void setClient(COnlineControlClientInterface* client) { m_client = client; }
    // The cleaning unit (made when a port is first opened; null before).
    void setCleaningUnit(CCleaningDevice* unit) { m_cleaning = unit; }

    OnlineStep step() const { return m_step; }
    void setStep(OnlineStep step) { m_step = step; }
    bool isStopped() const { return m_stopped; }

    // --- the tick -------------------------------------------------------------------------------
    // One tick of a running measurement or manual run.
    void tick();
    // While idle: after a valve-unit failure, the measurement starts again once the valve of
    // the channel can be selected. True when it did.
    bool restartAfterValveFailure();
    // The analyser is back after a lost line: the continuous run that the loss ended starts
    // again (through the main frame's start), with an alert that says so.
    void restartAfterLineLoss();
    // A measurement cycle runs that goes on until it is stopped (not a single or batch
    // measurement, not a manual run).
    bool isContinuousRun() const;

    // --- starting and stopping ------------------------------------------------------------------------
    // A measurement starts at the cycle's first step, with the options read for it.
    void begin();
    // The next start is a batch start (a single measurement); `false` makes it an ordinary one.
    void setBatchStart(bool batch);
    // After the batch start: its two options, or an ordinary next start when it did not happen.
    void batchStarted(bool skipTransmission, bool skipCleaning);
    void beginManualCleaning();
    void beginManualPumping(int channel);
    // Ends the measurement: pump off, valves shut, nothing of the cycle stored, outputs reset.
    void stop();

    // --- status ----------------------------------------------------------------------------------
    // The status text of a step (with its countdown) and its progress percent; "" for a step
    // without one.
    std::string stepStatus(int step, int* percent = nullptr) const;
    // The text of the current step for the status (a modal operation shows the idle text).
    std::string stepText() const;
    // The step's status and percent on the main frame's progress display; a step without a
    // status text leaves the display alone.
    void showStepStatus(OnlineStep step);

    // --- records and results -----------------------------------------------------------------------------
    std::string extractMeasurementRecord(unsigned kind, const std::string& answer);
    void collectFValues(const std::string& answer) { m_fSamples.collect(answer); }
    // The last F answer with the means of the F series; forgets the series.
    std::string CalcMediumF(const std::string& answer) { return m_fSamples.medium(answer, m_fAveraging, true); }
    // Evaluates the cycle's Fm data block into the Fm result record.
    void calcFM();
    // Joins the cycle's records into one measurement line and stores it in the online document
    // through the recorder, each line on its own and in order: a line that finds the database
    // busy waits (with those after it) for the recorder's next try, one the database refuses
    // goes whole to the refused-lines file and counts failed; the calculators' error and alarms
    // are shown. True when stored with every line before it.
    bool calcResults();
    bool initFit(const DataEvent& event) { return m_fit.initFit(event); }

    // --- pump, valves, reports -----------------------------------------------------------------------
    int getEffectivePumpMode() const;
    bool isIntervalPumping() const;
    void switchPump(bool on);
    bool canStopFlow() const;
    bool isActivityUnsupported() const;
    // The analyser measures transmission (once its features are known).
    bool measuresTransmission() const;
    int reportCleaningStatus(int status);
    void reportHumidity();
    // Selects the valve of `channel` (-2 the current one, -1 none) on the multichannel unit.
    bool FlowControl(int channel);
    struct AlarmFlags {
        bool alarm = false;
        bool freePcAlarm = false;
    };
    // The alarms the calculators found in the results of the event's newest measurement (none
    // for a Brundel, or without an online document).
    AlarmFlags evaluateAlarms(const DataEvent& event) const;
    // Shows the event's alarms when they are to be confirmed.
    void checkAlarms(const DataEvent& event);
    bool showAlert(std::uint32_t textId);

    OnlineFit& fit() { return m_fit; }
    const std::vector<mndrecord::ResultPart>& measurementLines() const { return m_records; }
    int errorFlags() const { return m_errorFlags; }
    bool isRestartPending() const { return m_restartPending; }
    int fAveraging() const { return m_fAveraging; }
    bool activityOff() const { return m_activityOff; }
    bool skipTransmission() const { return m_skipTransmission; }
    bool skipCleaning() const { return m_skipCleaning; }
    bool batchMode() const { return m_batchMode; }
    int channel() const { return m_channel; }
    // Cycles stored since construction, and those whose line could not be stored.
    int storedCycles() const { return m_storedCycles; }
    int failedCycles() const { return m_failedCycles; }

private:
    // The tick a step runs in.
    struct Tick {
        std::uint32_t now;
        OnlineStep current;
    };
    // A step's work; true when it falls into the next step in the same tick.
    using StepFunction = bool (OnlineCycle::*)(const Tick&);
    struct StepEntry {
        OnlineStep step;
        StepFunction run;
    };
    static const StepEntry kSteps[];
    static StepFunction stepFunction(OnlineStep step);
    void runSteps(std::uint32_t now);

    // The measurement cycle.
    bool waitNext(const Tick& t);
    bool cycleStart(const Tick& t);
    bool pistonUp(const Tick& t);
    bool startupPump(const Tick& t);
    bool startupPumped(const Tick& t);
    bool ledCheckDue(const Tick& t);
    bool warmedUp(const Tick& t);
    bool ledChecked(const Tick& t);
    bool ledLevels(const Tick& t);
    bool ledReady(const Tick& t);
    bool activityChoice(const Tick& t);
    bool fillForF0(const Tick& t);
    bool filledForF0(const Tick& t);
    bool setF0Time(const Tick& t);
    bool f0TimeSet(const Tick& t);
    bool f0Result(const Tick& t);
    bool setFmTime(const Tick& t);
    bool fmTimeSet(const Tick& t);
    bool fmReady(const Tick& t);
    bool fmResult(const Tick& t);
    bool fmBlock(const Tick& t);
    bool beforeF(const Tick& t);
    bool fillForF(const Tick& t);
    bool filledForF(const Tick& t);
    bool fReady(const Tick& t);
    bool fTimeSet(const Tick& t);
    bool refill(const Tick& t);
    bool refilled(const Tick& t);
    bool pongBeforeF(const Tick& t);
    bool fResult(const Tick& t);
    bool transmission(const Tick& t);
    bool transReady(const Tick& t);
    bool transTimeSet(const Tick& t);
    bool transResult(const Tick& t);
    bool cycleEnd(const Tick& t);
    // Cleaning, the Brundel's shutter and sample exchange, the manual runs.
    bool endShutter(const Tick& t);
    bool shutterClosed(const Tick& t);
    bool endEjected(const Tick& t);
    bool intervalCleaning(const Tick& t);
    bool pistonLowered(const Tick& t);
    bool cleaningRaised(const Tick& t);
    bool rinseAfterCleaning(const Tick& t);
    bool rinsedAfterCleaning(const Tick& t);
    bool exchangeRaised(const Tick& t);
    bool exchangeShutterOff(const Tick& t);
    bool humidityRead(const Tick& t);
    bool darkAdaptation(const Tick& t);
    bool manualPumping(const Tick& t);
    bool manualPumped(const Tick& t);
    bool manualCleaning(const Tick& t);
    bool manualLowered(const Tick& t);
    bool manualRaised(const Tick& t);

    // Goes on to `next` in the same tick.
    bool fallInto(OnlineStep next);
    // Answer lines for up to `budgetMs`: the index of the first prefix a line begins with
    // (the line in `line`), -1 when none came.
    int awaitAnswer(std::uint32_t budgetMs, std::initializer_list<std::string_view> prefixes, std::string& line);
    void setWait(int ticks) { m_waitTicks = ticks; }
    bool timedOut() const { return m_waitTicks == 0; }
    // Sends the command and waits up to `ticks` for its answer in step `next`.
    void ask(const std::string& command, int ticks, OnlineStep next);
    // The answer that begins with `prefix` (10 ms); without it once the wait ran out, the
    // measurement stops. True when it came.
    bool expect(std::string_view prefix, std::string& line);
    // On the answer that begins with `prefix`: sends `command` and waits `ticks` in `next`.
    bool answered(std::string_view prefix, const std::string& command, int ticks, OnlineStep next);
    // A measurement's answer (10 ms): its "555 " line, or the end "141"; 1 and 0 as
    // awaitAnswer, -1 when none came.
    int measurementAnswer(std::string& line) { return awaitAnswer(10, {instrcmd::ResultLine, instrcmd::MeasurementEnd}, line); }
    // The cleaning unit's finished status, or -1 while it moves; once the wait ran out the
    // measurement stops (a manual cleaning goes idle).
    int finishedCleaningStatus(bool manual = false);
    bool cleaningUnitPresent() const;
    // The piston goes up (or down) and the step waits for it in `next`.
    void movePiston(bool up, OnlineStep next);
    // The first step of a pumping pair: true when it pumps (the second step follows next tick).
    bool startPumping(int seconds, bool enabled = true);
    // The second step: true once the pumping is over (the pump is off again).
    bool pumpingDone(bool enabled = true);
    // A pumping pair: `first` pumps for `seconds` and goes to `second` (or falls into it).
    bool pumpStep(int seconds, bool enabled, OnlineStep second);
    // After a finished run: the next cycle when continuous, else the end.
    void nextCycleOrStop(bool continuous);
    void endOfFSeries(const std::string& line);
    void transmissionResult(const std::string& line, bool measured);
    // The next sample channel's cycle, or the end of the cycle after the last one.
    void nextChannel();
    void afterSampleExchange();
    void ledCheck(const std::string& line);
    void shutter(const std::string& second);
    // A number as the shutter command writes it (up to 15 digits, no trailing zeros).
    static std::string shortNumber(double v);

    // --- ResultRecorder::Family: the cycles' lines, each stored on its own (see calcResults) ------
    ResultRecorder::Origin origin() const override { return ResultRecorder::originOf(m_link); }
    void markEvent(DataEvent& event) override;
    // The recorder's own tries store as calcResults does.
    bool takeStoreRoad() override {
        storeWaiting();
        return true;
    }
    bool storesSingly() const override { return true; }
    bool importResult(ZynImportModelInterface& model, const ResultRecorder::PendingResult& result) override;
    ResultRecorder::NotStored resultNotStored(const ResultRecorder::PendingResult& result,
                                              ResultRecorder::RunOutcome outcome) override;
    // Committed is stored, whatever the calculators then do.
    void beforePublish(DataEvent& event) override;
    // The calculators ran for a stored line: the hand-over of the free PC ratio, their error,
    // the alarms.
    void afterPublish(DataEvent& event) override;
    // The waiting lines into the online document; a running measurement keeps the database
    // reserved afterwards.
    void storeWaiting();
    void stopOrPost(int command);
    // The run starts again (the main frame's start) after the alert `textId`.
    void restart(std::uint32_t textId);
    CIOManagerInterface* io() const { return m_ioManager ? m_ioManager() : nullptr; }

    DeviceLink& m_link;
    ResultRecorder& m_recorder;
    OnlinePage& m_page;
    OnlineIdentification& m_identification;
    std::function<CIOManagerInterface*()> m_ioManager;
    std::function<FortschrittsanzeigeInterface*()> m_progressDisplay;
    std::function<bool(int)> m_postToMainWindow;
    ReentryGuard m_tickGuard;
    std::function<void()> m_startMeasurement;
    TickSource m_tick;
    COnlineControlClientInterface* m_client = nullptr;
    CCleaningDevice* m_cleaning = nullptr;

    OnlineStep m_step = OnlineStep::Idle;
    bool m_stopped = true;
    bool m_batchMode = false;
    bool m_batchStartPending = false;
    bool m_activityOff = false;
    bool m_skipTransmission = false;
    bool m_skipCleaning = false;
    bool m_pumpStartupPending = false;
    bool m_restartPending = false;
    int m_fAveraging = 0;
    int m_errorFlags = 0;
    int m_tuneCycle = 0;
    int m_channel = 0;
    double m_nextCleaningTime = 0.0;

    int m_waitTicks = 0;
    std::uint32_t m_waitMark = 0;
    mutable CTimer m_stepTimer;
    std::uint32_t m_cycleStartTick = 0;
    std::uint32_t m_darkStartTick = 0;
    bool m_darkRinseToggle = false;
    int m_fMeasurementCount = 0;
    double m_sampleTime = 0.0;
    std::vector<mndrecord::ResultPart> m_records;
    mndrecord::FRepetitions m_fSamples;
    OnlineFit m_fit;
    std::unique_ptr<CFMReceiver> m_fmReceiver;
    std::string m_channel1FreePcRatio;
    int m_storedCycles = 0;
    int m_failedCycles = 0;
    bool m_linePresent = false;  // the last line's time was stored already
};
