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
    enum State : int {
        Start = 0,
        OptionQuery,
        OptionAnswer,
        BatteryQuery,
        BatteryAnswer,
        CountQuery,
        CountAnswer,
        DateQuery,
        DateAnswer,
        TimeAnswer,
        SetClock,
        SetClockTime,
        Paused,
        MeasurementStart,
        Measuring,
    };
    static constexpr std::uint32_t kAnswerWindowMs = 100;
    static constexpr std::uint32_t kMeasuringWindowMs = 10;

    // `measurementStart` runs the start step, `measuring` one measuring step.
    HandheldCycle(DeviceLink& link, const hhcmd::Family& family, CZynOnlineDeviceObserverInterface* observer,
                  TickSource tick, std::function<void()> measurementStart, std::function<void()> measuring);

    int state() const { return m_state; }
    void setState(int state) { m_state = state; }
    // The next round begins with the first query of the family.
    void restart() { m_state = Start; }
    // One tick of the machine.
    void step();
    const HandheldStatus& status() const { return m_status; }
    HandheldStatus& status() { return m_status; }
    void setObserver(CZynOnlineDeviceObserverInterface* observer) { m_observer = observer; }
    // The local time sent by the last clock synchronisation (OLE date).
    double sentClock() const { return m_pcTime; }

private:
    void countDown();
    std::string awaitAnswer(const char* prefix);
    bool endOfWait();

    DeviceLink& m_link;
    const hhcmd::Family& m_family;
    CZynOnlineDeviceObserverInterface* m_observer;
    TickSource m_tick;
    std::function<void()> m_measurementStart;
    std::function<void()> m_measuring;
    HandheldStatus m_status;
    hhcmd::Triple m_date;
    int m_state = Start;
    int m_countdown = 0;
    std::uint32_t m_clockMark = 0;
    double m_pcTime = 0.0;
};
