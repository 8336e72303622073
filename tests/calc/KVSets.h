#pragma once
// Kavrelscope parameter sets and raw data built from known mixtures: the channel values are
// made from chosen concentrations, so the calculators must return those concentrations.

#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"

namespace calctest {

// The LEDs of the fit channels; LED 5 only with dataflags 0x10.
inline constexpr int kKVLeds[6] = {2, 3, 4, 6, 7, 5};

inline double kvFingerprint(int led, int cls) {
    static const auto table = [] {
        std::array<std::array<double, 8>, 8> t{};
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> d(0.1, 1.0);
        for (auto& row : t) {
            for (double& v : row) v = d(rng);
        }
        return t;
    }();
    return table[static_cast<std::size_t>(led)][static_cast<std::size_t>(cls)];
}

inline double kvOffset(int led) { return 0.5 + led; }
inline double kvCellFactor(int cls) { return 1000.0 + 250.0 * cls; }

struct KVSet {
    // "kv_measurement"; none: the set has no values of it
    bool withMeasurement = true;
    bool transCalibration = true;  // "trans_offset" and "trans_gradient" among them
    double transOffset = 10.0;
    double transGradient = 1.5;
    double transCoeff = 0.01;
    double airPressure = 1013.25;
    std::optional<double> salinity = 35.0;
    // "kv_fit"
    unsigned dataFlags = 0x10;
    std::vector<int> used{0, 1, 2, 3};
    std::vector<int> yellow{};
    double globalCorrFac = 1.0;
    bool singular = false;  // class 1 has the fingerprints of class 0
    // "kv_turbidity": the correction on, with a turbidity of 5 at any transmission
    bool turbidity = false;

    NamedValueList values() const {
        NamedValueList v;
        if (withMeasurement) {
            if (transCalibration) {
                v.emplace_back("trans_offset", Variant(transOffset));
                v.emplace_back("trans_gradient", Variant(transGradient));
            }
            v.emplace_back("transcoeff", Variant(transCoeff));
            v.emplace_back("airpressure", Variant(airPressure));
            if (salinity) v.emplace_back("salinity", Variant(*salinity));
        }
        v.emplace_back("dataflags", Variant(static_cast<int>(dataFlags)));
        for (int led : kKVLeds) {
            for (int k = 0; k < 8; ++k) {
                const std::string suffix = std::to_string(led) + "_class" + std::to_string(k);
                v.emplace_back("fingerprint_led" + suffix, Variant(fingerprint(led, k)));
                v.emplace_back("stddev_led" + suffix, Variant(0.05 + 0.01 * k));
            }
        }
        for (int k = 0; k < 8; ++k) {
            v.emplace_back("useforfit" + std::to_string(k), Variant(isUsed(k) ? 1 : 0));
            v.emplace_back("isys" + std::to_string(k), Variant(isYellow(k) ? 1 : 0));
            v.emplace_back("cellfactor_class" + std::to_string(k), Variant(kvCellFactor(k)));
        }
        for (int led = 0; led < 8; ++led) {
            v.emplace_back("offset_led" + std::to_string(led), Variant(kvOffset(led)));
            v.emplace_back("offset_ys_led" + std::to_string(led), Variant(20.0 + led));
        }
        v.emplace_back("global_corrfac", Variant(globalCorrFac));
        v.emplace_back("turbidity_correction", Variant(turbidity ? 1 : 0));
        if (turbidity) {
            v.emplace_back("ftu_poly_c", Variant(5.0));
            for (int led = 0; led < 8; ++led) {
                v.emplace_back("reflection_led" + std::to_string(led), Variant(0.3));
                v.emplace_back("mitigation_led" + std::to_string(led), Variant(0.2));
            }
        }
        return v;
    }

    double fingerprint(int led, int cls) const { return kvFingerprint(led, singular && cls == 1 ? 0 : cls); }
    bool isUsed(int cls) const { return contains(used, cls); }
    bool isYellow(int cls) const { return contains(yellow, cls); }
    int channels() const { return (dataFlags & 0x10) ? 6 : 5; }

    // The raw channel value of `led` for the concentrations at the transmission `trans`.
    double rawLed(int led, const std::array<double, 8>& conc, double trans) const {
        double signal = 0.0;
        for (int k = 0; k < 8; ++k) signal += fingerprint(led, k) * conc[static_cast<std::size_t>(k)];
        const double t = std::min(trans, 100.0);
        const double coeff = withMeasurement ? transCoeff : 0.0;
        return signal / std::exp((100.0 - t) * coeff) + kvOffset(led);
    }
    // The raw transmission channel that gives `trans`.
    double rawForTrans(double trans) const { return trans / transGradient + transOffset; }

private:
    static bool contains(const std::vector<int>& v, int x) {
        for (int e : v) {
            if (e == x) return true;
        }
        return false;
    }
};

}  // namespace calctest
