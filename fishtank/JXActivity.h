#pragma once
// The activity of the fish from the light-barrier counts of one measuring period, and the two
// small helpers around it: the moving average (the specific activity, and in the control the
// temperature and flow readings) and the zero-bit count of the top row.

#include <cstdint>
#include <memory>
#include <vector>

#include "DBCommon/Variant.h"

class MovingAverage {
public:
    explicit MovingAverage(std::uint32_t window);
    virtual ~MovingAverage() = default;
    // The mean of the last `window` values pushed (of all of them while fewer); a window of 0
    // passes the value through.
    double push(double x);
    std::uint32_t window() const { return m_window; }

private:
    std::uint32_t m_window = 0;
    std::vector<double> m_values;
    std::uint32_t m_next = 0;
    std::uint32_t m_filled = 0;
};

class BitCount {
public:
    virtual ~BitCount() = default;
    void add(std::uint16_t word);
    // Zero bits per word added (over `divisor` when above 0); the counters start again.
    double getRatio(std::uint32_t divisor);

private:
    std::uint32_t m_words = 0;
    std::uint32_t m_zeroBits = 0;
};

// The process-wide moving average (window 10) of the specific activity of the running
// monitor; held by the fish-tank control while it exists, empty otherwise.
MovingAverage* specificActivityAverage();
void setSpecificActivityAverage(std::unique_ptr<MovingAverage> average);

// The values one measurement is calculated from and its results.
struct JXWorkingRecord {
    // Parameters of the measurement's parameter sets.
    std::uint32_t alarmignoreafterfeeding = 0;
    std::uint32_t alarmleadtime = 0;
    double alarmmaxspecact = 0.0;
    double alarmminact = 0.0;
    double alarmreqflowrate = 0.0;
    std::uint32_t alarmrestrictioninterval = 0;
    double alarmtoplinecov = 0.0;
    std::uint32_t alarmvalidation = 0;
    double alarmvalidationminactivity = 0.0;
    std::uint32_t alarmwarningtime = 0;
    bool autoresetdooralarm = false;
    bool autoresetflowalarm = false;
    bool autoresetlevelalarm = false;
    bool confirmhardwarealarm = false;
    bool enablewaterlevelalarm = false;
    std::uint32_t fishcnt = 0;
    double flowrategrad = 0.0;
    double flowrateoffs = 0.0;
    double tempgrad = 0.0;
    double tempoffs = 0.0;
    // Light barriers and raw values.
    double lb[64] = {};
    double rawTemperature = 0.0, rawFlowrate = 0.0, rawHeating = 0.0, rawHeatingIntegral = 0.0;
    std::int32_t rawOpmode = 0;
    std::int32_t rawHardwarestat = 0;
    bool rawFeeding = false;
    double ticks = 0.0;
    double rawTopRowCoverage = 0.0;
    // Results.
    double dateTime = 0.0;
    double activity = 0.0, specificActivity = 0.0;
    double rows[8] = {};
    double temperature = 0.0, flowrate = 0.0, heating = 0.0, heatingintegral = 0.0, toprowcoverage = 0.0;
    std::int32_t opmode = 0, toxalarm = 0, hardwarestat = 0;
    std::int32_t flowalarm = 0, dooralarm = 0, levelalarm = 0;
    std::int32_t feeding = 0;
};

class ZynResultModelCalculatorJXActivity {
public:
    virtual ~ZynResultModelCalculatorJXActivity() = default;
    // Activity per fish and minute, per row, and the specific activity (smoothed by `average`
    // when given); appends "activity", "specificactivity", "row0" ... "row7". Always true.
    bool calculate(JXWorkingRecord& w, NamedValueList& row, MovingAverage* average) const;
};
