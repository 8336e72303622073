/*
 * Drives the piston and the pump by text commands over a link they do not own and which may be
 * null. A piston command sets the status to pending; it is settled when getStatus reads an answer,
 * when another reader passes one to takeAnswer, or when abandon gives up. The pump awaits no
 * answer and only times itself between on and off.
 */
#include "devices/online/CleaningDevice.h"

#include "devices/frame/DeviceLink.h"
#include "devices/online/OnlineCommands.h"

namespace {
constexpr std::uint32_t kReadBudgetMs = 10;
}  // namespace

CCleaningDevice::CCleaningDevice(DeviceLink* link, std::uint32_t timeoutMs, int retries, TickSource tick)
    : m_link(link), m_timer(tick), m_timeoutMs(timeoutMs), m_retries(retries) {}

bool CCleaningDevice::raisePiston() {
    // getStatus reads waiting answers first, so an answer that has just arrived already frees the
    // piston.
    if (!m_link || getStatus() == kPending) return false;
    return enqueueCommand(onlinecmd::kRaisePiston, 0);
}

bool CCleaningDevice::lowerPiston(bool) {
    if (!m_link) return false;
    // Lowering overrides whatever is pending; with the queue empty the command goes out at once.
    m_queue.clear();
    return enqueueCommand(onlinecmd::kLowerPiston, 0);
}

bool CCleaningDevice::enqueueCommand(const std::string& command, std::uint32_t timeoutMs) {
    m_queue.push_back(command);
    if (m_queue.size() != 1) return false;
    m_retriesLeft = m_retries;
    const bool sent = m_link->send(command);
    m_lastDuration = 0;
    // A timeoutMs of 0 stands for the unit's own time-out.
    if (sent) m_timer.startCountdown(timeoutMs ? timeoutMs : m_timeoutMs);
    m_status = kPending;
    return sent;
}

void CCleaningDevice::abandon() {
    if (m_queue.empty() && m_status != kPending) return;
    m_queue.clear();
    m_status = 4;
}

int CCleaningDevice::getStatus() {
    if (m_status == kPending) readAnswers();
    return m_status;
}

void CCleaningDevice::readAnswers() {
    std::uint32_t budget = kReadBudgetMs;
    while (m_link && budget > 0 && !m_queue.empty()) {
        std::string line;
        m_link->getAnswer(line, budget);
        if (takeAnswer(line) && m_status != kPending) return;
    }
}

bool CCleaningDevice::takeAnswer(const std::string& line) {
    if (m_queue.empty() || !line.starts_with(onlinecmd::kCleaningAnswer)) return false;
    if (m_retriesLeft > 0 && line.starts_with(onlinecmd::kCleaningRetry)) {
        --m_retriesLeft;
        if (m_link) (void)m_link->send(m_queue.front());
        return true;
    }
    m_queue.pop_front();
    if (m_queue.empty()) {
        // Elapsed time from the countdown: 5000 ms allowed and 3800 left give 1200.
        m_lastDuration = m_timeoutMs - m_timer.getRemaining();
    } else {
        m_retriesLeft = m_retries;
    }
    m_status = onlinecmd::cleaningStatus(line).value_or(4);
    return true;
}

CPumpDevice::CPumpDevice(DeviceLink* link, TickSource tick) : m_link(link), m_timer(tick) {}

bool CPumpDevice::switchOn() {
    if (!m_link) return false;
    const bool sent = m_link->send(onlinecmd::kPumpOn);
    m_lastRunTime = 0;
    if (sent) m_timer.start();
    return sent;
}

bool CPumpDevice::switchOff() {
    if (!m_link) return false;
    const bool sent = m_link->send(onlinecmd::kPumpOff);
    if (sent) m_lastRunTime = m_timer.stop();
    return sent;
}
