#pragma once
// The polling step machine of the fish-tank monitor on the 100 ms timer. While the monitor is not
// connected it identifies it: hello, the family query (a monitor answers it with an error), the
// light-barrier state and the serial number. Then it goes round reading the inputs and the
// light-barrier rows, and at the end of each measuring period (every full minute) the counts of
// the period. Each step sends at most one command or takes the answers that came; an answer that
// does not come within its wait starts the identification again.

#include <cstdint>
#include <functional>
#include <string>

#include "services/Timer.h"

class DeviceLink;

// The steps; their numbers are the ones the monitor's documentation counts with.
enum class JXStep : int {
    Hello = 0,
    WaitHello = 1,
    WaitHelloAgain = 2,
    AskFamily = 3,
    WaitFamily = 4,
    AskState = 5,
    WaitState = 6,
    AskSerial = 7,
    WaitSerial = 8,
    Paused = 9,  // the monitor's parameters are lent: polling waits for them
    AskInputs = 10,
    WaitInputs = 11,
    AskRows = 12,
    WaitRows = 13,
    AskCounts = 14,
    WaitCounts = 15,
};

// The measuring period on the tick counter: its start, its length to the next full minute, the
// length of the period closed last and its time stamp.
struct JXPeriod {
    std::uint32_t startTick = 0;
    std::uint32_t length = 0;
    std::uint32_t lastLength = 0;
    double stamp = 0.0;

    // The share of the period gone at `tick` (1 before a period has been closed).
    double share(std::uint32_t tick) const {
        return length ? static_cast<double>(tick - startTick) / length : 1.0;
    }
    bool over(std::uint32_t tick) const { return tick - startTick >= length; }
    void close(std::uint32_t tick, double now);
};

// What the machine hands on of the monitor's answers.
class JXCycleOwner {
public:
    virtual ~JXCycleOwner() = default;
    // The monitor answered its serial number; true when polling is to wait (parameters lent).
    virtual bool monitorIdentified(std::uint32_t serial) = 0;
    // The answer to the inputs query.
    virtual void inputsRead(const std::string& line) = 0;
    // The row words of the light-barrier state.
    virtual void rowsRead(const std::string& words) = 0;
    // The counts of the period just closed.
    virtual void countsRead(const std::string& counts) = 0;
};

struct JXCycleParts {
    DeviceLink& link;
    TickSource tick;
    std::function<double()> now;
    // The port the control opened ("" none).
    std::function<std::string()> portName;
};

class JXCycle {
public:
    JXCycle(JXCycleParts parts, JXCycleOwner& owner);
    JXCycle(const JXCycle&) = delete;
    JXCycle& operator=(const JXCycle&) = delete;

    JXStep step() const { return m_step; }
    bool paused() const { return m_step == JXStep::Paused; }
    bool polling() const { return m_step >= JXStep::AskInputs; }
    void pause() { m_step = JXStep::Paused; }
    // The identification from the start.
    void restart();
    // Counts the wait down up to now; a period that is over turns polling to its counts.
    void countDown();
    // One step of the identification (the link's hook while the monitor is not connected).
    void identifyStep();
    // One step of polling the connected monitor; a time-out leaves it for the identification.
    void pollStep();
    const JXPeriod& period() const { return m_period; }

private:
    // A step that sends its command and waits for the answer.
    struct Ask {
        JXStep step;
        const char* command;
        int waitTicks;
        JXStep next;
    };
    static const Ask* askFor(JXStep step);
    void ask(const Ask& a);

    void waitHello();
    void waitHelloAgain();
    void waitFamily();
    void waitState();
    void waitSerial();
    void waitInputs();
    void waitRows();
    void waitCounts();
    // Takes answer lines until `take` is true or the read budget is spent.
    void readAnswers(const std::function<bool(const std::string&)>& take);
    // No answer in time: back to the identification.
    void restartOnTimeout(bool answered);
    void foreignInstrument();
    bool send(const std::string& line);

    DeviceLink& m_link;
    JXCycleOwner& m_owner;
    TickSource m_tick;
    std::function<double()> m_now;
    std::function<std::string()> m_portName;
    JXStep m_step = JXStep::Hello;
    int m_waitTicks = 0;
    std::uint32_t m_tickMark = 0;
    JXPeriod m_period;
};
