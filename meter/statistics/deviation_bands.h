// The bands the figures are read in, all applied to the deviation at its own
// rate: the weighting, the unweighted band, wow and flutter, and drift.
#pragma once

#include "meter/weighting/iir_filter.h"

namespace vorelspin::meter {

// The unweighted band is wider than the 0.5-200 Hz it is quoted for, so that
// its edges cost at most 0.21 % anywhere in that range: a third-order
// Butterworth high-pass at 0.2 Hz (-0.20 % at 0.5 Hz) and a fourth-order
// low-pass at 400 Hz (-0.19 % at 200 Hz). Wow and flutter split it at 6 Hz
// with fourth-order Butterworth filters, whose powers add to exactly the
// whole: wow^2 + flutter^2 = unweighted RMS^2.
inline constexpr double kUnweightedHighPassHz = 0.2;
inline constexpr int kUnweightedHighPassOrder = 3;
inline constexpr double kUnweightedLowPassHz = 400.0;
inline constexpr int kUnweightedLowPassOrder = 4;
inline constexpr double kWowFlutterSplitHz = 6.0;
inline constexpr int kWowFlutterOrder = 4;
// Drift is the 0.05-0.5 Hz band itself: second-order edges at both ends,
// taken of the deviation's means over tenths of a second (designDriftBand).
inline constexpr double kDriftLowHz = 0.05;
inline constexpr double kDriftHighHz = 0.5;

struct DeviationBands {
    explicit DeviationBands(double deviationRate);

    struct Sample {
        double weighted = 0.0;
        double unweighted = 0.0;
        double wow = 0.0;
        double flutter = 0.0;
    };
    Sample process(double deviation);

    FilterCascade weighting;
    FilterCascade unweighted;
    FilterCascade wow;      // applied after `unweighted`
    FilterCascade flutter;  // applied after `unweighted`
};

// The drift band at `rate` (about ten per second: the tenths' means).
FilterCascade designDriftBand(double rate);

}  // namespace vorelspin::meter
