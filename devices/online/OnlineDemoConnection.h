#pragma once
// The simulated online analyser (Yxolind, Wezzit or Brundel): a demo connection that answers
// the identification, the parameter import (its parameter memory, read in blocks), the
// cleaning piston ("504 x", answered "505 x" after the piston's travel time), the pump, and
// the measurement cycle (LED check, F0, Fm with its data block, F, transmission, the
// Brundel's shutter and humidity sensor), whose answers come at once.
// The control makes it for the connection text "name:DEMO".

#include <memory>
#include <string>

#include "services/Timer.h"

class CDemoConnectionInterface;

class COnlineDemoConnectionFactory {
public:
    static constexpr unsigned kSerial = 1234;
    static constexpr int kPistonTravelMs = 3000;

    // `unitType` "yxo", "wz" or "brund" (anything else: "yxo"); `tick` drives the piston's
    // travel. Its answer lines come at the pace of a serial line (on the real clock, or on
    // `paceClock` when given), or with `paced` false all at once (behind a line that paces them
    // itself).
    explicit COnlineDemoConnectionFactory(std::string unitType, TickSource tick = nullptr,
                                          int pistonTravelMs = kPistonTravelMs, bool paced = true,
                                          TickSource paceClock = nullptr)
        : m_unitType(std::move(unitType)),
          m_tick(tick),
          m_pistonTravelMs(pistonTravelMs),
          m_paced(paced),
          m_paceClock(paceClock) {}
    // A new connection owned by the caller; null when it cannot be created.
    CDemoConnectionInterface* create();

    // Feature (476) and variant (704) values of the simulated kind.
    static unsigned featuresOf(const std::string& unitType);
    static unsigned variantOf(const std::string& unitType);

private:
    std::string m_unitType;
    TickSource m_tick;
    int m_pistonTravelMs;
    bool m_paced;
    TickSource m_paceClock;
};
