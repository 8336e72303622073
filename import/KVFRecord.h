#pragma once
// One measurement of an instrument, as read from a kvf file or from the instrument's memory.

#include <array>
#include <cstdint>
#include <limits>

struct KVFRecord {
    static constexpr double NoPosition = 1000.0;
    static constexpr double Absent = std::numeric_limits<double>::quiet_NaN();

    std::int32_t number = 0;
    double datetime = 0.0;  // OLE date
    double pressure = 0.0;  // bar absolute once the read is complete
    double depth = 0.0;     // metres
    std::array<double, 12> conc{};
    double conctotal = 0.0;
    std::array<double, 12> cellcount{};
    double cellcounttotal = 0.0;
    double transmission = 0.0;  // turbidity or reflection value of the handhelds
    std::array<double, 16> channel{};
    double tempsens = 0.0;
    double templed = 0.0;
    double sampletemp = 0.0;
    double spareValue = 0.0;
    double longitude = NoPosition;
    double latitude = NoPosition;
    double datetime_f0 = Absent;
    double datetime_fm = Absent;
    double datetime_trans = Absent;
    std::array<double, 16> f0det{};
    std::array<double, 16> fm{};
    std::array<double, 16> fmdet{};
    std::array<double, 16> trans{};
    std::int32_t hardwareerror = -1;  // -1: none
    std::int32_t rawchannel = -1;
    std::int32_t airpressurefromfirstdata = -1;  // -1: absent
    // The air pressure measured with the record: mbar in a kvf file, bar in an instrument's line.
    double airpressure = Absent;
    bool airpressureInMbar = false;
    double datetime_shutter = Absent;
    std::array<double, 5> auxdata{Absent, Absent, Absent, Absent, Absent};
};
