// The taps of a linear-phase low-pass, the one design the meter's decimating
// filters share: the ideal response cut off at `cutoff` (cycles per sample),
// centred on an odd number of taps, shaped by a window and scaled to unit
// gain at dc, so that a level passes unchanged.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace vorelspin::meter {

// window(i) is the window's value at tap i of `length`.
template <typename Window>
std::vector<double> windowedSincTaps(std::size_t length, double cutoff, Window window) {
    constexpr double kPi = std::numbers::pi;
    const double centre = 0.5 * static_cast<double>(length - 1);
    std::vector<double> taps(length);
    double sum = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) - centre;
        const double sinc = t == 0.0 ? 2.0 * cutoff : std::sin(2.0 * kPi * cutoff * t) / (kPi * t);
        taps[i] = sinc * window(i);
        sum += taps[i];
    }
    for (double& tap : taps) {
        tap /= sum;
    }
    return taps;
}

}  // namespace vorelspin::meter
