/*
 * Turns an absolute pressure into a depth in three steps: density at the surface, its correction
 * for compression, then the height of a water column of that density. The polynomials are nested
 * in Horner form, so each coefficient's place fixes its power of t.
 */
#include "calc/SeawaterDepth.h"

#include <cmath>

namespace {

constexpr double kDensityTemperature = 15.0;
constexpr double kPascalPerBar = 100000.0;
constexpr double kStandardGravity = 9.80665;

// Secant bulk modulus K(S, t, p) in bar.
double secantBulkModulus(double s, double t, double p) {
    // S to the power 1.5, for example 8 for S = 4. A negative salinity gives NaN, which carries
    // through to the depth.
    const double s15 = s * std::sqrt(s);
    const double kw = 19652.21 + (148.4206 + (-2.327105 + (1.360477e-2 - 5.155288e-5 * t) * t) * t) * t;
    const double k0 = kw + (54.6746 + (-0.603459 + (1.09987e-2 - 6.1670e-5 * t) * t) * t) * s +
                      (7.944e-2 + (1.6483e-2 - 5.3009e-4 * t) * t) * s15;
    const double aw = 3.239908 + (1.43713e-3 + (1.16092e-4 - 5.77905e-7 * t) * t) * t;
    const double a = aw + (2.2838e-3 + (-1.0981e-5 - 1.6078e-6 * t) * t) * s + 1.91075e-4 * s15;
    const double bw = 8.50935e-5 + (-6.12293e-6 + 5.2787e-8 * t) * t;
    const double b = bw + (-9.9348e-7 + (2.0816e-8 + 9.1697e-10 * t) * t) * s;
    return k0 + (a + b * p) * p;
}

}  // namespace

double seawaterDensityAtSurface(double salinity, double temperature) {
    const double s = salinity;
    const double t = temperature;
    const double water =
        999.842594 +
        (6.793952e-2 + (-9.095290e-3 + (1.001685e-4 + (-1.120083e-6 + 6.536332e-9 * t) * t) * t) * t) * t;
    return water + (8.24493e-1 + (-4.0899e-3 + (7.6438e-5 + (-8.2467e-7 + 5.3875e-9 * t) * t) * t) * t) * s +
           (-5.72466e-3 + (1.0227e-4 - 1.6546e-6 * t) * t) * s * std::sqrt(s) + 4.8314e-4 * s * s;
}

double seawaterDensity(double salinity, double temperature, double pressure) {
    // At gauge pressure 0 the divisor is 1 and the surface density remains.
    return seawaterDensityAtSurface(salinity, temperature) /
           (1.0 - pressure / secantBulkModulus(salinity, temperature, pressure));
}

double depthFromPressure(double airPressure, double salinity, double pressure) {
    // Dividing by 1000 turns mbar into bar: 11 bar absolute under 1000 mbar of air leaves 10 bar,
    // about 99 m at S = 35. A pressure below the air's gives a negative depth.
    const double gauge = pressure - airPressure / 1000.0;
    const double rho = seawaterDensity(salinity, kDensityTemperature, gauge);
    return gauge * kPascalPerBar / rho / kStandardGravity;
}
