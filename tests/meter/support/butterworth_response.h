// The gain of the meter's Butterworth bands in closed form, from how they are
// designed (meter/statistics/deviation_bands.h, docs/meter-weighting.md): the
// analogue prototype |H| = 1 / sqrt(1 + (w / wc)^2n) taken to the rate by the
// bilinear transform with the cutoff prewarped, which maps f to
// tan(pi f / rate) and wc to tan(pi fc / rate) exactly.
#pragma once

#include <cmath>
#include <numbers>

namespace vorelspin::meter::testing {

inline double warpedRatio(double hz, double cutoffHz, double rate) {
    return std::tan(std::numbers::pi * hz / rate) / std::tan(std::numbers::pi * cutoffHz / rate);
}

inline double butterworthLowPassGain(int order, double cutoffHz, double hz, double rate) {
    return 1.0 / std::sqrt(1.0 + std::pow(warpedRatio(hz, cutoffHz, rate), 2.0 * order));
}

inline double butterworthHighPassGain(int order, double cutoffHz, double hz, double rate) {
    return 1.0 / std::sqrt(1.0 + std::pow(warpedRatio(hz, cutoffHz, rate), -2.0 * order));
}

// The drift band as designed: second-order edges at 0.05 and 0.5 Hz.
inline double driftBandGain(double hz, double rate) {
    return butterworthHighPassGain(2, 0.05, hz, rate) * butterworthLowPassGain(2, 0.5, hz, rate);
}

// A mean over `seconds` of a sinusoid at hz is the sinusoid scaled by this.
inline double meanOverGain(double hz, double seconds) {
    const double x = std::numbers::pi * hz * seconds;
    return std::sin(x) / x;
}

}  // namespace vorelspin::meter::testing
