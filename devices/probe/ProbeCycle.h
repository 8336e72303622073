#pragma once
// The step machine of the probe page's 100 ms timer. While the probe is idle it goes round
// reading the note of the parameter set, the memory size and sensors, the battery, the number of
// stored data sets, the parameter set's name and the probe's clock, and reports them to the
// main frame; on request it sets the probe's clock or deletes its kvf files. Each tick sends
// at most one command and reads the answers that came; a state that waits too long for its
// answer counts as a lost probe. Measurement and transfers hold the machine in their states.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CZynOnlineDeviceObserverInterface;
class DeviceLink;
class InfoExtParams;

// What the cycle has read of the probe.
struct ProbeStatus {
    double battery = 0.0;
    unsigned paramCount = 0;
    bool sampleTempSensor = false;
    bool transmissionSensor = false;
    unsigned datasets = 0;
    double deviceClock = 0.0;
    bool deviceReady = false;
    bool clockDeviates = false;
    std::string param1011;
    double paramSetDate = 0.0;
    std::string paramSetName;
};

// What the cycle needs of its page.
class ProbeCycleOwner {
public:
    virtual ~ProbeCycleOwner() = default;
    virtual bool airpressureFromFirstData() const = 0;
    // The probe's air-pressure flag differs from the page's check box: the box follows it.
    virtual void followAirpressureFlag() = 0;
    // No answer came in time: the probe is identified again.
    virtual void cycleLost() = 0;
    // A full round was read (after the probe's time).
    virtual void roundRead() = 0;
    // The kvf files were deleted (true) or the probe cannot delete them (false).
    virtual void kvfFilesDeleted(bool deleted) = 0;
    // The ticks of a measurement.
    virtual void startPendingTick() = 0;
    virtual void measuringTick() = 0;
};

class ProbeCycle {
public:
    // The steps by their numbers; the page's measurement and transfers hold 21, 26 and 27.
    enum class State : int {
        Start = 0,
        ReadCount = 4,
        WaitCount = 5,
        WaitAirFlag = 7,
        WaitSampleTemp = 8,
        WaitTransmission = 9,
        ReadBattery = 10,
        WaitBattery = 11,
        ReadDatasets = 12,
        WaitDatasets = 13,
        WaitParam1011 = 14,
        ReadSetNote = 15,
        ReadDate = 16,
        WaitDate = 17,
        WaitTime = 18,
        SetClock = 19,
        WaitClockDate = 20,
        Transfer = 21,
        StartPending = 26,
        Measuring = 27,
        DeleteKvf = 28,
        WaitKvfDeleted = 29,
    };

    ProbeCycle(DeviceLink& link, ProbeCycleOwner& owner, CZynOnlineDeviceObserverInterface* observer);
    ~ProbeCycle();
    ProbeCycle(const ProbeCycle&) = delete;
    ProbeCycle& operator=(const ProbeCycle&) = delete;

    State state() const { return m_state; }
    void setState(State state) { m_state = state; }
    // Counts the waiting time down in steps of 100 ms up to `now`.
    void countDown(std::uint32_t now);
    void restartCountdown(std::uint32_t now) { m_countdownMark = now; }
    void setCountdown(int ticks) { m_countdown = ticks; }
    // One step of the machine.
    void step();
    // The page lent the link to another one, which may have read the answer a step awaits: the
    // step that asks for it runs again.
    void askAgain();

    ProbeStatus& status() { return m_status; }
    const ProbeStatus& status() const { return m_status; }

private:
    // What a waiting step makes of one line: nothing (the reading goes on) or the next step.
    using Answer = std::optional<State> (ProbeCycle::*)(const std::string& line);
    // A step that awaits an answer: what it makes of a line, and the step that asks.
    struct Wait {
        State state;
        Answer answer;
        State asks;
    };
    static const Wait* waitOf(State state);

    bool send(const std::string& line);
    // Sends `line` and waits `countdown` ticks in `next` for its answer.
    void ask(const std::string& line, int countdown, State next);
    void setClock();
    void readSetNote();
    void readCycleAnswer();
    // The countdown of a waiting step ran out.
    void answerMissed();
    std::optional<State> takeCount(const std::string& line);
    std::optional<State> takeAirFlag(const std::string& line);
    std::optional<State> takeSampleTemp(const std::string& line);
    std::optional<State> takeTransmission(const std::string& line);
    std::optional<State> takeBattery(const std::string& line);
    std::optional<State> takeDatasets(const std::string& line);
    std::optional<State> takeParam1011(const std::string& line);
    std::optional<State> takeDate(const std::string& line);
    std::optional<State> takeTime(const std::string& line);
    std::optional<State> takeClockDate(const std::string& line);
    void report();
    void waitKvfDeleted();

    DeviceLink& m_link;
    ProbeCycleOwner& m_owner;
    CZynOnlineDeviceObserverInterface* m_observer;
    ProbeStatus m_status;
    std::unique_ptr<InfoExtParams> m_infoExt;
    State m_state = State::Start;
    int m_countdown = 0;
    std::uint32_t m_countdownMark = 0;
    double m_clockToSet = 0.0;
    unsigned m_infoReports = 0;
};
