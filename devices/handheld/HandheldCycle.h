#pragma once
// The step machine of a connected handheld, on the page's 100 ms timer: round and round it
// reads the battery voltage, the number of stored data sets, the date and the time (the
// Wendrik first reads its option word, parameter 4), and reports them. On request it sets the
// handheld's clock to the PC's; transfers hold it paused, and a measurement runs in its two
// states. Each tick sends at most one line and waits at most 100 ms (10 ms while measuring);
// an answer that does not come in time sends the link back to identification.

#include <cstdint>
#include <functional>
#include <string>

#include "devices/handheld/HandheldCommands.h"
#include "services/Timer.h"

class CZynOnlineDeviceObserverInterface;
class DeviceLink;

struct HandheldStatus {
    double battery = 0.0;
    std::uint32_t records = 0;
    double deviceClock = 0.0;     // OLE date; 0 before the first round
    std::int32_t parameter4 = -1;  // the Wendrik's option word
    bool parameter4Read = false;
    bool roundRead = false;       // battery, count, date and time were read once
};

class HandheldCycle {
public:
    // The steps of the round; the comments give the Wendrik / Gowrin step numbers.
    enum class State : int {
        Start = 0,              // 0 / 0: the round begins
        OptionQuery = 1,        // 4 / -: "134 4", the Wendrik only
        OptionAnswer = 2,       // 5 / -
        BatteryQuery = 3,       // 6 / 4
        BatteryAnswer = 4,      // 7 / 5
        CountQuery = 5,         // 8 / 6
        CountAnswer = 6,        // 9 / 7
        DateQuery = 7,          // 10 / 8
        DateAnswer = 8,         // 11 / 9
        TimeAnswer = 9,         // 12 / 10
        SetClock = 10,          // 13 / 11
        SetClockTime = 11,      // 14 / 12
        Paused = 12,            // 15 / 13: a transfer runs
        MeasurementStart = 13,  // 20 / 18
        Measuring = 14,         // 21 / 19
    };
    static constexpr std::uint32_t kAnswerWindowMs = 100;
    static constexpr std::uint32_t kMeasuringWindowMs = 10;

    // `measurementStart` runs the start step, `measuring` one measuring step.
    HandheldCycle(DeviceLink& link, const hhcmd::Family& family, CZynOnlineDeviceObserverInterface* observer,
                  TickSource tick, std::function<void()> measurementStart, std::function<void()> measuring);

    State state() const { return m_state; }
    void setState(State state) { m_state = state; }
    // The next round begins with the first query of the family.
    void restart() { m_state = State::Start; }
    // One tick of the machine.
    void step();
    const HandheldStatus& status() const { return m_status; }
    HandheldStatus& status() { return m_status; }

private:
    // Runs the current step; true when the next one runs in the same tick.
    bool runStep();
    // Sends `command` and awaits its answer in `answer`.
    bool query(const char* command, State answer);
    bool optionAnswer();
    bool batteryAnswer();
    bool countAnswer();
    bool dateAnswer();
    bool timeAnswer();
    bool setClock();
    bool setClockTime();
    void countDown();
    std::string awaitAnswer(const char* prefix);
    // No answer yet: when the countdown has run out the link goes back to identification.
    // The next step waits for the next tick (false).
    bool endOfWait();

    DeviceLink& m_link;
    const hhcmd::Family& m_family;
    CZynOnlineDeviceObserverInterface* m_observer;
    TickSource m_tick;
    std::function<void()> m_measurementStart;
    std::function<void()> m_measuring;
    HandheldStatus m_status;
    hhcmd::Triple m_date;
    State m_state = State::Start;
    int m_countdown = 0;
    std::uint32_t m_clockMark = 0;
};
