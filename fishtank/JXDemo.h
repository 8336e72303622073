#pragma once
// The simulated fish-tank monitor behind the connection interface, for the port "DEMO": ten
// virtual fish swim through the 8 x 8 light-barrier grid (one step per "710 0"), their cell
// changes are counted until "710 1" reports and restarts the counts; the serial number is 100
// (KZEQ-01-00); flow 378 or 379 and temperature 302 or 303 digits, door closed, level good;
// output and heater commands are acknowledged, unknown codes get the error answer.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/DemoConnection.h"
#include "services/Timer.h"

class CConnectionInterface;

struct JXSimulatedFish {
    double x = 0.0, y = 0.0;
    double targetX = 0.0, targetY = 0.0;
    double stepX = 0.0, stepY = 0.0;
    std::int32_t stepsLeft = 0;
};

// The light-barrier answers: "0 <eight row words>" and "1 <elapsed> <64 counts>".
class JXDemoConnectionLBCommandProcessor : public CKVDemoConnectionSimpleCommandWithPlaceholderProcessor {
public:
    explicit JXDemoConnectionLBCommandProcessor(TickSource tick = nullptr);
    std::string getPlaceholderValue(const TokenList& tokens) override;
    void moveFish();
    const std::vector<JXSimulatedFish>& fish() const { return m_fish; }

private:
    std::vector<JXSimulatedFish> m_fish;
    std::array<std::uint16_t, 8> m_rows;
    std::array<std::uint32_t, 64> m_counts{};
    std::unique_ptr<CTimerInterface> m_timer;
};

class JXDemoConnectionFactory {
public:
    // A new simulated monitor; `tick` times its counting periods (the tick counter when null).
    static std::unique_ptr<CConnectionInterface> create(TickSource tick = nullptr);
};

// The process-wide random numbers of the simulated fish (0 to 1).
double jxDemoRandom();
