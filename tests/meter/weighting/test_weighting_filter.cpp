// The weighting filter against the standard's table, at the deviation rates
// the meter uses for the common recording rates, both from its transfer
// function and from sinusoids passed through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

#include "meter/demodulation/frequency_demodulator.h"
#include "meter/weighting/iir_filter.h"
#include "meter/weighting/weighting_filter.h"

namespace vorelspin::meter {
namespace {

struct TablePoint {
    double frequencyHz;
    double weightingDb;
};

// The standard's weighting, normalised to 0 dB at 4 Hz.
constexpr TablePoint kTable[] = {
    {0.1, -48.0}, {0.2, -30.6},  {0.315, -19.7}, {0.4, -15.0},   {0.63, -8.4},  {0.8, -6.0},
    {1.0, -4.2},  {1.6, -1.8},   {2.0, -0.9},    {4.0, 0.0},     {6.3, -0.9},   {10.0, -2.1},
    {20.0, -5.9}, {40.0, -10.4}, {63.0, -14.2},  {100.0, -17.3}, {200.0, -23.0}};

constexpr double kTargetDb = 0.25;

double decibels(double gain) {
    return 20.0 * std::log10(gain);
}

TEST(WeightingFilter, MeetsEveryTablePointWithinAQuarterDecibel) {
    for (const double recordingRate : {44100.0, 48000.0, 96000.0}) {
        const double rate = designDemodulator(recordingRate, 3150.0).value().deviationRate;
        const FilterCascade filter = designWeightingFilter(rate);
        EXPECT_NEAR(decibels(filter.gainAt(kWeightingReferenceHz)), 0.0, 1e-9);
        for (const TablePoint& point : kTable) {
            const double db = decibels(filter.gainAt(point.frequencyHz));
            if (recordingRate == 48000.0) {
                std::printf("| %g | %g | %.3f | %+.3f |\n", point.frequencyHz, point.weightingDb,
                            db, db - point.weightingDb);
            }
            EXPECT_NEAR(db, point.weightingDb, kTargetDb)
                << point.frequencyHz << " Hz at a deviation rate of " << rate;
        }
    }
}

// The gain the filter gives a sinusoid in its steady state, by correlation
// over whole periods, equals its transfer function: the sections run as
// designed, not only their formula.
TEST(WeightingFilter, SinusoidsPassWithTheGainOfItsTransferFunction) {
    const double rate = 4000.0;
    for (const double frequency : {0.4, 4.0, 63.0}) {
        FilterCascade filter = designWeightingFilter(rate);
        const double period = rate / frequency;
        const auto settle = static_cast<long>(30.0 * rate);
        const auto length = static_cast<long>(std::round(4.0 * period));
        double in = 0.0, out = 0.0, cross = 0.0;
        for (long n = 0; n < settle + length; ++n) {
            const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(n) / rate;
            const double y = filter.process(std::sin(phase));
            if (n >= settle) {
                in += 0.5;
                out += y * std::sin(phase);
                cross += y * std::cos(phase);
            }
        }
        const double gain = std::hypot(out, cross) / in;
        EXPECT_NEAR(gain, filter.gainAt(frequency), 1e-3 * filter.gainAt(frequency)) << frequency;
    }
}

// The largest magnitude of a Butterworth filter's poles, each analogue pole
// w e^(i theta) of the prewarped cutoff taken through z = (2 fs + s) / (2 fs -
// s): a third-order high-pass (a pair and a real pole, whose start-up the
// pair outlasts) and a fourth-order low-pass (two pairs).
double slowestButterworthPole(int order, double cutoffHz, double rate) {
    const double w = 2.0 * rate * std::tan(std::numbers::pi * cutoffHz / rate);
    double slowest = 0.0;
    for (int k = 1; k <= order; ++k) {
        const double theta =
            std::numbers::pi / 2.0 + std::numbers::pi * (2.0 * k - 1.0) / (2.0 * order);
        const std::complex<double> s = std::polar(w, theta);
        slowest = std::max(slowest, std::abs((2.0 * rate + s) / (2.0 * rate - s)));
    }
    return slowest;
}

TEST(FilterCascade, ItsSlowestPoleIsTheDesignsSlowest) {
    const double rate = 4000.0;
    const FilterCascade highPass = designButterworthHighPass(3, 0.2, rate);
    EXPECT_NEAR(highPass.slowestPoleMagnitude(), slowestButterworthPole(3, 0.2, rate), 1e-15);
    // The pair's real part, w / 2: exp(-pi 0.2 Hz / 4000 Hz), as in the
    // analogue, to the bilinear map's (s / fs)^3 / 12 = 3e-12.
    EXPECT_NEAR(highPass.slowestPoleMagnitude(), std::exp(-std::numbers::pi * 0.2 / rate), 1e-11);
    const FilterCascade lowPass = designButterworthLowPass(4, 6.0, rate);
    EXPECT_NEAR(lowPass.slowestPoleMagnitude(), slowestButterworthPole(4, 6.0, rate), 1e-15);
}

}  // namespace
}  // namespace vorelspin::meter
