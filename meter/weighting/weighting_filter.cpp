// The weighting filter: an analogue prototype fitted to the standard's table,
// taken to the deviation rate by the bilinear transform.
#include "meter/weighting/weighting_filter.h"

#include <numbers>

namespace vorelspin::meter {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The prototype H(s) = s^3 (s + z1)(s + z2) / ((s + p1)(s + p2)(s^2 + s w3/Q3 + w3^2)
// (s^2 + s w4/Q4 + w4^2)), frequencies in Hz below. Its five free corner
// frequencies and two Q were fitted (Nelder-Mead, minimising the largest dB
// error, normalised at 4 Hz) to all 17 points of the standard's table from
// 0.1 to 200 Hz. The three zeros at DC give the 18 dB/octave skirt below
// 0.5 Hz; the excess pole gives the 6 dB/octave slope above 4 Hz. Fitted error
// at the points: -0.180 (0.1 Hz), +0.180 (0.2), +0.016, +0.066, -0.072, -0.149,
// -0.181 (1 Hz), +0.181, +0.138, 0 (4 Hz), +0.173, -0.065, +0.184 (20 Hz),
// -0.186, +0.186 (63 Hz), -0.186, +0.184 (200 Hz) dB: worst 0.186 dB, where
// lower orders (four real poles, or two pairs) reach only 0.57 and 0.79 dB.
// The residue alternates between neighbouring points above 10 Hz by about the
// table's own rounding: no smooth response follows it more closely. The
// bilinear transform at a rate of 4 kHz adds at most -0.07 dB (at 200 Hz).
constexpr double kZero1Hz = 91.5528274045;
constexpr double kZero2Hz = 5.08497056189;
constexpr double kPole1Hz = 1.98307637886;
constexpr double kPole2Hz = 116.761787028;
constexpr double kPair3Hz = 6.56983845879;
constexpr double kPair3Q = 0.412086536299;  // below 1/2: two real poles, 3.46 and 12.49 Hz
constexpr double kPair4Hz = 0.425641176959;
constexpr double kPair4Q = 0.68963632923;

}  // namespace

FilterCascade designWeightingFilter(double sampleRate) {
    const double z1 = kTwoPi * kZero1Hz;
    const double z2 = kTwoPi * kZero2Hz;
    const double p1 = kTwoPi * kPole1Hz;
    const double p2 = kTwoPi * kPole2Hz;
    const double w3 = kTwoPi * kPair3Hz;
    const double w4 = kTwoPi * kPair4Hz;
    // Sections grouped so that each has a modest gain: the low pair with two
    // of the DC zeros, the middle pair with the third and z2, the real poles
    // with z1.
    const AnalogueSection lowSkirt{1.0, 0.0, 0.0, 1.0, w4 / kPair4Q, w4 * w4};
    const AnalogueSection peak{1.0, z2, 0.0, 1.0, w3 / kPair3Q, w3 * w3};
    const AnalogueSection upperSlope{0.0, 1.0, z1, 1.0, p1 + p2, p1 * p2};
    FilterCascade filter({lowSkirt, peak, upperSlope}, sampleRate);
    filter.scale(1.0 / filter.gainAt(kWeightingReferenceHz));
    return filter;
}

}  // namespace vorelspin::meter
