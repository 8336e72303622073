#pragma once
// The logic of the two test dialogs of an online analyser, without widgets: the cleaning test
// moves the piston up or down and shows the status and the time it took; the pump test
// switches the pump and shows how long it ran. The dialogs call `tick` every 100 ms.

#include <cstdint>
#include <string>

#include "services/Timer.h"

class CCleaningDeviceInterface;
class CPumpDeviceInterface;

class CTestCleaningModel {
public:
    enum class CloseQuestion { None, RaisePiston, StopTest };

    CTestCleaningModel(CCleaningDeviceInterface* unit, TickSource clock = nullptr);
    void up();
    void down();
    void tick();
    // What to ask before closing: the piston is down (raise it?), or it moves (stop anyway?).
    CloseQuestion closeQuestion();

    const std::string& resultText() const { return m_result; }
    const std::string& timeText() const { return m_time; }

private:
    void started(int action);

    CCleaningDeviceInterface* m_unit;
    TickSource m_tick;
    std::uint32_t m_startTick = 0;
    int m_lastAction = -1;  // -1 none, 1 lowering, 2 raising, 0 result shown
    std::string m_result;
    std::string m_time;
};

class CTestPumpModel {
public:
    CTestPumpModel(CPumpDeviceInterface* pump, TickSource clock = nullptr);
    // True when the pump was switched on (focus to "Stop").
    bool start();
    // True when the pump was switched off (focus to "Start").
    bool stop();
    void tick();
    // The pump is always switched off on closing.
    void close();
    bool running() const { return m_startTick != 0; }
    const std::string& timeText() const { return m_time; }

private:
    CPumpDeviceInterface* m_pump;
    TickSource m_tick;
    std::uint32_t m_startTick = 0;
    std::string m_time;
};
