#pragma once
// The image of one kvf file or of one instrument's data memory: records, header, settings,
// calibration, algae classes and the extended parameter area with the values it carries.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "import/KVFRecord.h"

// Instrument families (deviceKind).
enum KvfDeviceKind : std::int32_t {
    KvfKindUnknown = 0,
    KvfKindProbe = 1,
    KvfKindOnlineAnalyser = 2,
    KvfKindWendrik = 4,
    KvfKindLabAnalyser = 8,
    KvfKindGowrin = 16,
};

// Turbidity blocks of the extended parameter area; the member defaults are the blocks' defaults.
struct ProbeTurbidity {
    std::int32_t turbidity_correction = 0;
    double ftu_poly_a = 0.03;
    double ftu_poly_b = -5.9174;
    double ftu_poly_c = 294.1619;
    std::array<double, 8> reflection_led{0, 0, 0.01577, 0.02845, 0.05833, 0.00631, 0.04777, 0.01834};
    std::array<double, 8> mitigation_led{0, 0, 0.0014, 0.0013, 0.0015, 0.0037, 0.0014, 0.0026};
};

struct TwoDetectorTurbidity {
    std::int32_t turbidity_correction = 0;
    std::array<std::array<double, 8>, 2> reflection_led{};  // [detector][LED]
    std::array<std::array<double, 8>, 2> mitigation_led{{
        {0, 0, 0.075, 0.117, 0.137, 0.307, 0.121, 0.093},
        {0, 0, 0.135, 0.207, 0.248, 0.41, 0.203, 0.355},
    }};
};

struct OnlineTurbidity {
    std::int32_t turbidity_correction = 0;
    std::array<double, 8> reflection_a_led{0, 0, 4.732e-5, 0.0001848, 0.0000603, 0.1068, 0.000405,
                                           0.0000263604};
    std::array<double, 8> reflection_b_led{0, 0, -0.00236, 0.01261, 0.0072, 0.46316, 0.0115, 0.00358};
    std::array<double, 8> mitigation_led{0, 0, 0.00129, 0.0004, -0.0008, 0.0044, 0.00074, 0.0019};
};

struct CompensationTurbidity {
    std::int32_t turbidity_correction = 0;
    std::array<std::array<double, 8>, 2> turbidity_compensation_a_led{};  // [detector][LED]
    std::array<std::array<double, 8>, 2> turbidity_compensation_b_led{};
    double turbidity_offset = 0.0;
    double turbidity_gradient = 0.0;
};

// Benthos profiles, indexed by profile, then class.
struct BenthosProfiles {
    std::array<std::string, 8> profileName;
    std::array<std::array<double, 8>, 8> benthos_expfac{};
    std::array<std::array<double, 8>, 8> benthos_lincoeff{};
};

// Everything of the image except the records. Texts are UTF-8.
struct KvfImageSettings {
    static constexpr std::array<std::int32_t, 8> DefaultWavelengths{0, 0, 525, 570, 610, 370, 590, 470};

    std::int32_t dataflags = 0;      // bit 0x1: pressures are absolute in bar
    std::int32_t capabilities = 0;
    std::int32_t capabilities2 = 0;
    std::int32_t deviceKind = KvfKindUnknown;

    // Instrument header (tag 2).
    std::string headerText;
    std::int32_t sversion = 0;
    std::int32_t serial = 0;
    std::int32_t minterval = 0;
    std::int32_t mcount = 0;
    std::uint8_t maxiter = 0;
    std::int32_t ledmtime = 0;
    std::int32_t mtype = 0;
    std::int32_t sendresults = 0;
    std::int32_t mduration = 0;
    std::int32_t powerdown = 0;
    std::int32_t storeresults = 0;
    std::int32_t autostart = 0;
    std::int32_t warmup = 0;
    std::int32_t ledminterval = 0;

    // Sensor calibration (tag 3).
    std::int32_t airpressure = 1000;  // mbar
    std::int32_t pressure_offset = 0;
    std::int32_t templed_offset = 0;
    std::int32_t tempsens_offset = 0;
    double templed_gradient = 0.0;
    double tempsens_gradient = 0.0;
    double trans_offset = 0.0;
    double trans_gradient = 0.0;
    double transcoeff = 0.0;
    double pressure_gradient = 0.0;
    std::array<double, 8> req_led{};
    std::array<std::uint8_t, 8> da_led{};
    std::array<double, 11> led_tempcorr{};
    std::array<double, 11> sens_tempcorr{};
    bool settingsRead = false;  // da_led holds the instrument's values

    std::int32_t sampletemp_offset = 0;
    double sampletemp_gradient = 0.0;

    // Algae classes (tag 4). The tables are indexed by class, then LED; the handheld lists read
    // the first index as the LED.
    std::array<std::string, 8> algaename;
    std::array<std::int32_t, 8> useforfit{};
    std::array<std::array<double, 8>, 8> fingerprint{};
    std::array<std::array<double, 8>, 8> stddev{};
    std::array<double, 8> offset_led{};
    std::array<std::int32_t, 8> isys{};
    std::array<double, 8> offset_ys_led{};

    std::string comment;
    std::int32_t dataerror = 0;
    std::int32_t tag19Value = 0;
    std::array<std::uint8_t, 5920> twoDetectorBlock{};

    // Not carried by a file.
    std::array<std::int32_t, 8> wavelength_led = DefaultWavelengths;  // nm
    std::string calibrationdate;                                     // at most 23 bytes

    // Values of the extended parameter area.
    double global_corrfac = 1.0;
    double salinity = 0.0;
    std::array<double, 8> cellfactor_class{1, 1, 1, 1, 1, 1, 1, 1};
    bool profilesLoaded = false;
    BenthosProfiles benthos;
    ProbeTurbidity probeTurbidity;
    TwoDetectorTurbidity twoDetectorTurbidity;
    OnlineTurbidity onlineTurbidity;
    CompensationTurbidity compensationTurbidity;
    std::array<std::uint8_t, 2048> extParaArea{};
};

struct KvfFileImage : KvfImageSettings {
    std::vector<KVFRecord> records;

    int recordCount() const { return static_cast<int>(records.size()); }
    bool hasRecord(int index) const { return index >= 0 && index < recordCount(); }

    // The reset at the start of every file read: records, flags, computed and not-in-file values.
    // Header, calibration and class values keep what an earlier read left in them.
    void resetForFileRead();
};
