#pragma once
// The cleaning unit (a piston in the measuring cell) and the sample pump of an online
// analyser, commanded on the control's link. The cleaning unit queues its commands, sends the
// head one and reads the "505 <n>" answer when asked for its status; the pump only switches.

#include <cstdint>
#include <deque>
#include <string>

#include "devices/frame/DeviceControlInterfaces.h"  // CCleaningDeviceInterface
#include "services/Timer.h"

class DeviceLink;

class CCleaningDevice : public CCleaningDeviceInterface {
public:
    static constexpr int kPending = -1;

    CCleaningDevice(DeviceLink* link, std::uint32_t timeoutMs, int retries, TickSource tick = nullptr);
    bool raisePiston() override;
    bool lowerPiston(bool now) override;
    int getStatus() override;
    std::uint32_t getLastDuration() override { return m_lastDuration; }
    // The caller gave up waiting: the pending commands are dropped and the status becomes 4
    // (time-out), so that a lost answer does not hold the piston for good.
    void abandon();
    bool isPending() const { return m_status == kPending; }
    // An answer line that another reader of the link came upon: true when it was this unit's
    // answer (a pending command took it; a "505 4" with a retry left sends the command again).
    bool takeAnswer(const std::string& line);

private:
    bool enqueueCommand(const std::string& command, std::uint32_t timeoutMs);
    void readAnswers();

    DeviceLink* m_link;
    int m_status = 1;  // taken to be up
    CTimer m_timer;
    std::uint32_t m_lastDuration = 0;
    std::uint32_t m_timeoutMs;
    int m_retries;
    int m_retriesLeft = 0;
    std::deque<std::string> m_queue;
};

class CPumpDeviceInterface {
public:
    virtual ~CPumpDeviceInterface() = default;
    virtual bool switchOn() = 0;
    virtual bool switchOff() = 0;
    // Milliseconds between the last switchOn and switchOff.
    virtual std::uint32_t getLastRunTime() = 0;
};

class CPumpDevice : public CPumpDeviceInterface {
public:
    explicit CPumpDevice(DeviceLink* link, TickSource tick = nullptr);
    bool switchOn() override;
    bool switchOff() override;
    std::uint32_t getLastRunTime() override { return m_lastRunTime; }

private:
    DeviceLink* m_link;
    CTimer m_timer;
    std::uint32_t m_lastRunTime = 0;
};
