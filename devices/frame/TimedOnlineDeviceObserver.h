#pragma once
// Passes device events on to an observer and notices a device that has been silent for
// more than 3 s: checkSilence then hands the observer an empty DeviceInfo.

#include <cstdint>

#include "devices/frame/DeviceInfo.h"
#include "services/Timer.h"

class CTimedOnlineDeviceObserver : public CZynOnlineDeviceObserverInterface {
public:
    explicit CTimedOnlineDeviceObserver(CZynOnlineDeviceObserverInterface* inner, TickSource tick = nullptr);

    void onDeviceMessage(int device, const std::string& unitType, const std::string& text) override;
    void onDeviceInfo(DeviceInfo* info) override;
    void onConnectionState(CZynMFCOnlineDeviceInterface* sender, int state, const std::string& unitType,
                           const std::string& unitText) override;
    // Called from the owner's timer.
    void checkSilence();

private:
    CZynOnlineDeviceObserverInterface* m_inner;
    TickSource m_tick;
    std::uint32_t m_lastEvent;
};
