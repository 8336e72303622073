/*
 * Messages and device infos renew the time stamp before they are passed on, while connection
 * states pass without renewing it, so checkSilence measures the silence of the device's data
 * alone.
 */
#include "devices/frame/TimedOnlineDeviceObserver.h"

#include "platform/Tick.h"

CTimedOnlineDeviceObserver::CTimedOnlineDeviceObserver(CZynOnlineDeviceObserverInterface* inner, TickSource tick)
    : m_inner(inner), m_tick(tick ? tick : &platform::tickCount), m_lastEvent(m_tick()) {}

void CTimedOnlineDeviceObserver::onDeviceMessage(int device, const std::string& unitType, const std::string& text) {
    m_lastEvent = m_tick();
    if (m_inner) m_inner->onDeviceMessage(device, unitType, text);
}

void CTimedOnlineDeviceObserver::onDeviceInfo(DeviceInfo* info) {
    m_lastEvent = m_tick();
    if (m_inner) m_inner->onDeviceInfo(info);
}

void CTimedOnlineDeviceObserver::onConnectionState(CZynMFCOnlineDeviceInterface* sender, int state,
                                                   const std::string& unitType, const std::string& unitText) {
    if (m_inner) m_inner->onConnectionState(sender, state, unitType, unitText);
}

void CTimedOnlineDeviceObserver::checkSilence() {
    if (!m_inner) return;
    std::uint32_t now = m_tick();
    if (platform::ticksSince(m_lastEvent, now) <= 3000) return;
    DeviceInfo empty;
    m_inner->onDeviceInfo(&empty);
    // Starts the count anew, so lasting silence brings one empty DeviceInfo about every 3 s and
    // not one per timer call.
    m_lastEvent = now;
}
