/*
 * Runs the cleaning and pump tests as two small state machines polled by tick. A button method
 * sends the command to the unit and notes the start; tick then rewrites the time text and, for
 * cleaning, adds the outcome. A null unit or pump makes the commands do nothing.
 */
#include "devices/online/UnitTests.h"

#include "devices/online/CleaningDevice.h"
#include "devices/online/OnlineCommands.h"
#include "devices/online/OnlineTexts.h"
#include "platform/Tick.h"

namespace {
constexpr std::uint32_t kMovingDown = 33554, kMovingUp = 33555, kTimeNeeded = 33556, kPumpRunning = 33561,
                        kPumpStopped = 33779;

// Start tick 0 stands for a pump that is not running, so a clock that reads exactly 0 is stored as
// 1, at the cost of one millisecond.
std::uint32_t nonZero(std::uint32_t tick) { return tick ? tick : 1; }
}  // namespace

CTestCleaningModel::CTestCleaningModel(CCleaningDeviceInterface* unit, TickSource clock)
    : m_unit(unit), m_tick(clock ? clock : &platform::tickCount) {}

void CTestCleaningModel::started(int action) {
    m_startTick = nonZero(m_tick());
    m_lastAction = action;
}

void CTestCleaningModel::up() {
    if (!m_unit) return;
    m_result = onlineText(kMovingUp);
    (void)m_unit->raisePiston();
    started(2);
}

void CTestCleaningModel::down() {
    if (!m_unit) return;
    m_result = onlineText(kMovingDown);
    (void)m_unit->lowerPiston(true);
    started(1);
}

void CTestCleaningModel::tick() {
    if (!m_unit || m_lastAction == -1) {
        m_time.clear();
        return;
    }
    const int status = m_unit->getStatus();
    if (status == CCleaningDevice::kPending) {
        m_time = onlineTextWith(kTimeNeeded, platform::ticksSince(m_startTick, m_tick()) / 1000.0);
        return;
    }
    m_time = onlineTextWith(kTimeNeeded, m_unit->getLastDuration() / 1000.0);
    // The dialog keeps ticking after the move ends, so the status line is added once and the
    // action becomes 0; later ticks refresh just the time.
    if (m_lastAction != 0) {
        // Status 1 and anything unexpected read as "upper position".
        const std::uint32_t id = (status == 0 || (status >= 2 && status <= 4)) ? onlinecmd::cleaningStatusTextId(status)
                                                                               : onlinecmd::cleaningStatusTextId(1);
        m_result += "\n" + onlineText(id);
        m_lastAction = 0;
    }
}

CTestCleaningModel::CloseQuestion CTestCleaningModel::closeQuestion() {
    if (!m_unit) return CloseQuestion::None;
    const int status = m_unit->getStatus();
    if (status == 0) return CloseQuestion::RaisePiston;
    if (status == CCleaningDevice::kPending) return CloseQuestion::StopTest;
    return CloseQuestion::None;
}

CTestPumpModel::CTestPumpModel(CPumpDeviceInterface* pump, TickSource clock)
    : m_pump(pump), m_tick(clock ? clock : &platform::tickCount) {
    m_time = onlineTextWith(kPumpRunning, 0.0);
}

bool CTestPumpModel::start() {
    if (!m_pump || running()) return false;
    m_startTick = nonZero(m_tick());
    (void)m_pump->switchOn();
    return true;
}

bool CTestPumpModel::stop() {
    if (!m_pump || !running()) return false;
    (void)m_pump->switchOff();
    // The run time is read after switchOff and replaces the tick-based figure; clearing the start
    // tick then keeps tick from overwriting this text.
    m_time = onlineTextWith(kPumpStopped, m_pump->getLastRunTime() / 1000.0);
    m_startTick = 0;
    return true;
}

void CTestPumpModel::tick() {
    if (running()) m_time = onlineTextWith(kPumpRunning, platform::ticksSince(m_startTick, m_tick()) / 1000.0);
}

void CTestPumpModel::close() {
    // Sent even when this model did not start the pump.
    if (m_pump) (void)m_pump->switchOff();
    m_startTick = 0;
}
