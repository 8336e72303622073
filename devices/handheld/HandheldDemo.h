#pragma once
// The simulated handheld, behind the same connection interface as a serial line: the family's
// device-type word and serial number ("WD-12-345", "GW-1000-999"), battery, clock (set by
// "106"/"108"), a parameter memory for the block transfer, a data memory of stored data sets
// ("300 count first") and a measurement that answers each "140" with one result line and
// "141" about a second later. Used for the connection text of the port "DEMO".

#include <memory>
#include <string>
#include <vector>

#include "devices/handheld/HandheldCommands.h"
#include "services/Timer.h"

class CConnectionInterface;

namespace handhelddemo {

inline constexpr std::uint32_t kWendrikSerial = 12345;
inline constexpr std::uint32_t kGowrinSerial = 1000999;
inline constexpr unsigned kStoredRecords = 24;
inline constexpr unsigned kMeasurementDelayMs = 1000;

// The stored data sets of the family, oldest first, one hour apart up to an hour ago.
std::vector<std::string> storedRecords(const hhcmd::Family& family, unsigned count = kStoredRecords);
// A new simulated handheld of the family; `tick` drives its timers (the tick counter when null).
std::unique_ptr<CConnectionInterface> create(const hhcmd::Family& family, TickSource tick = nullptr,
                                             unsigned measurementDelayMs = kMeasurementDelayMs,
                                             unsigned storedCount = kStoredRecords);

}  // namespace handhelddemo
