// The detector's pieces: the histogram's percentile against sorted samples,
// the FFT against the direct DFT, line amplitudes read off-bin, and the bands'
// flatness, power complementarity and their gains at the quoted edges; the
// lines named by the parts of the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "meter/statistics/deviation_bands.h"
#include "meter/statistics/deviation_histogram.h"
#include "meter/statistics/deviation_spectrum.h"
#include "meter/statistics/stretch_statistics.h"
#include "support/butterworth_response.h"

namespace vorelspin::meter {
namespace {

constexpr double kPi = std::numbers::pi;

// The far-from-nominal note: over 3 % either way, judged as the report shows
// the error (to 0.001 %), so that a tone 3.000 % fast and one 3.000 % slow are
// judged alike whatever their last binary digits.
TEST(SpeedError, IsFarFromNominalOver3PercentAsShownEitherWay) {
    struct Case {
        double meanHz;  // against 3150 Hz
        bool far;
    };
    const Case cases[] = {
        {3244.5, false},   // +3.000 % (3.0000000000000027)
        {3055.5, false},   // -3.000 % (-2.9999999999999916)
        {3244.51, false},  // +3.0003 %: shown as +3.000 %
        {3055.49, false},  // -3.0003 %
        {3244.52, true},   // +3.0006 %: shown as +3.001 %
        {3055.48, true},   // -3.0006 %
        {2990.5, true},    // -5.064 %
        {3150.0 * 1.02, false},
    };
    for (const Case& c : cases) {
        const double percent = 100.0 * (c.meanHz / 3150.0 - 1.0);
        EXPECT_EQ(isFarFromNominal(percent), c.far) << c.meanHz << " Hz: " << percent << " %";
        EXPECT_EQ(isFarFromNominal(-percent), c.far) << c.meanHz << " Hz, mirrored";
    }
}

TEST(DeviationHistogram, PercentileMatchesTheSortedSamples) {
    std::mt19937 generator(7);
    std::lognormal_distribution<double> spread(std::log(1e-3), 1.5);
    std::vector<double> values(200000);
    DeviationHistogram whole;
    DeviationHistogram first;
    DeviationHistogram second;
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = spread(generator);
        whole.add(values[i]);
        (i % 3 == 0 ? first : second).add(values[i]);
    }
    first.merge(second);
    std::sort(values.begin(), values.end());
    for (const double share : {0.5, 0.95, 0.999}) {
        const double exact =
            values[static_cast<std::size_t>(share * static_cast<double>(values.size())) - 1];
        // Within the bin it falls in: at most 0.1 % wide.
        EXPECT_NEAR(whole.percentile(share), exact, 1e-3 * exact) << share;
        EXPECT_EQ(first.percentile(share), whole.percentile(share));
    }
    EXPECT_EQ(first.count(), values.size());
}

TEST(DeviationHistogram, ExtremesAndNothingAtAll) {
    DeviationHistogram empty;
    EXPECT_EQ(empty.percentile(0.95), 0.0);
    DeviationHistogram extremes;
    extremes.add(0.0);
    extremes.add(std::nan(""));
    extremes.add(5.0);
    extremes.add(1e300);
    EXPECT_LE(extremes.percentile(0.25), 1e-9);
    EXPECT_EQ(extremes.percentile(1.0), 1.0);
}

// Counts are held in 32 bits until one would pass 2^32 - 1. Doubling one
// histogram by merging takes a bin past that (3 x 2^31 values at 1e-3 and
// 2^31 at 2e-3): the counts must carry on, not wrap, or the percentiles
// would move to the other bin.
TEST(DeviationHistogram, CountsCarryOnPastThirtyTwoBits) {
    DeviationHistogram histogram;
    for (int i = 0; i < 3; ++i) {
        histogram.add(1e-3);
    }
    histogram.add(2e-3);
    for (int doubling = 0; doubling < 31; ++doubling) {
        const DeviationHistogram copy = histogram;
        histogram.merge(copy);
    }
    EXPECT_EQ(histogram.count(), std::uint64_t{1} << 33);
    EXPECT_NEAR(histogram.percentile(0.70), 1e-3, 1e-6);
    EXPECT_NEAR(histogram.percentile(0.80), 2e-3, 2e-6);
    // And one more value into the widened bins.
    histogram.add(2e-3);
    EXPECT_EQ(histogram.count(), (std::uint64_t{1} << 33) + 1);
    EXPECT_NEAR(histogram.percentile(0.95), 2e-3, 2e-6);
}

TEST(FourierTransform, EqualsTheDirectSum) {
    std::mt19937 generator(3);
    std::normal_distribution<double> noise;
    for (const std::size_t n : {1u, 2u, 8u, 64u}) {
        std::vector<std::complex<double>> data(n);
        for (auto& x : data) {
            x = {noise(generator), noise(generator)};
        }
        std::vector<std::complex<double>> direct(n);
        for (std::size_t k = 0; k < n; ++k) {
            for (std::size_t j = 0; j < n; ++j) {
                direct[k] += data[j] * std::polar(1.0, -2.0 * kPi * static_cast<double>(j * k) /
                                                           static_cast<double>(n));
            }
        }
        fourierTransform(data);
        for (std::size_t k = 0; k < n; ++k) {
            EXPECT_NEAR(std::abs(data[k] - direct[k]), 0.0, 1e-12) << n << " " << k;
        }
    }
}

// A frame's power spectrum, taken through the half-length transform of its
// even and odd samples, is that of the direct sum over the Hann-windowed
// frame at every bin from 0 to N / 2.
TEST(WelchSpectrum, RealFrameEqualsTheDirectTransform) {
    std::mt19937 generator(5);
    std::normal_distribution<double> noise;
    for (const std::size_t n : {256u, 1024u}) {
        std::vector<double> frame(n);
        for (double& x : frame) {
            x = noise(generator);
        }
        const double rate = static_cast<double>(n);  // 1 Hz bins
        WelchSpectrum spectrum(n, rate);
        spectrum.addFrame(frame.data());
        std::vector<double> frequencies, amplitudes;
        spectrum.amplitudeSpectrum(rate, frequencies, amplitudes);
        ASSERT_EQ(amplitudes.size(), n / 2 + 1);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            std::complex<double> sum = 0.0;
            for (std::size_t j = 0; j < n; ++j) {
                const double hann = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(j) /
                                                         static_cast<double>(n));
                sum += frame[j] * hann *
                       std::polar(1.0,
                                  -2.0 * kPi * static_cast<double>(j * k) / static_cast<double>(n));
            }
            // Amplitudes are scaled so that a line on a bin reads its own.
            const double direct = 2.0 * std::abs(sum) / (0.5 * static_cast<double>(n));
            EXPECT_NEAR(amplitudes[k], direct, 1e-12 * (1.0 + direct)) << n << " " << k;
        }
    }
}

// A sinusoid between bins reads its amplitude and frequency; the weaker of
// two lines comes second.
TEST(WelchSpectrum, ReadsLinesBetweenBins) {
    const double rate = 2000.0;
    const std::size_t length = 4096;
    WelchSpectrum spectrum(length, rate);
    const double binHz = rate / static_cast<double>(length);
    const double strong = 37.3 * binHz;  // 0.3 bin off
    const double weak = 101.5 * binHz;   // half a bin off: the worst case for one bin
    std::vector<double> samples(length * 3);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        samples[n] =
            0.2 * std::sin(2 * kPi * strong * t) + 0.05 * std::cos(2 * kPi * weak * t + 1.0);
    }
    for (std::size_t start = 0; start + length <= samples.size(); start += length / 2) {
        spectrum.addFrame(samples.data() + start);
    }
    const auto lines = spectrum.strongestLines(3, 1.0, 900.0);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NEAR(lines[0].frequencyHz, strong, 0.05 * binHz);
    EXPECT_NEAR(lines[0].amplitude, 0.2, 0.2 * 0.005);
    EXPECT_NEAR(lines[1].frequencyHz, weak, 0.05 * binHz);
    EXPECT_NEAR(lines[1].amplitude, 0.05, 0.05 * 0.005);
    EXPECT_NEAR(spectrum.lineNear(weak).amplitude, 0.05, 0.05 * 0.005);
}

// A weak line counts as a line down to 40 dB below the strongest; weaker
// than that it could be the strong line's leakage, and the report would list
// figures that read 0.000 %.
TEST(WelchSpectrum, ListsNoLineFortyDecibelsBelowTheStrongest) {
    const double rate = 2000.0;
    const std::size_t length = 4096;
    const double binHz = rate / static_cast<double>(length);
    for (const double weakShare : {0.02, 0.005}) {
        SCOPED_TRACE(weakShare);
        WelchSpectrum spectrum(length, rate);
        std::vector<double> samples(length * 3);
        for (std::size_t n = 0; n < samples.size(); ++n) {
            const double t = static_cast<double>(n) / rate;
            samples[n] = 0.2 * std::sin(2 * kPi * 40.0 * binHz * t) +
                         0.2 * weakShare * std::sin(2 * kPi * 300.0 * binHz * t);
        }
        for (std::size_t start = 0; start + length <= samples.size(); start += length / 2) {
            spectrum.addFrame(samples.data() + start);
        }
        const auto lines = spectrum.strongestLines(3, 1.0, 900.0);
        ASSERT_EQ(lines.size(), weakShare > 0.01 ? 2u : 1u);
        EXPECT_NEAR(lines[0].amplitude, 0.2, 0.2 * 0.005);
    }
}

TEST(DeviationBands, FlatOverTheQuotedBandAndWowPlusFlutterIsTheWhole) {
    for (const double rate : {4000.0, 4009.1, 3675.0}) {
        const DeviationBands bands(rate);
        for (const double f : {0.5, 0.8, 2.0, 6.0, 20.0, 100.0, 200.0}) {
            EXPECT_NEAR(bands.unweighted.gainAt(f), 1.0, 0.0025) << f;
            EXPECT_NEAR(std::hypot(bands.wow.gainAt(f), bands.flutter.gainAt(f)), 1.0, 1e-9) << f;
        }
        EXPECT_NEAR(bands.unweighted.gainAt(kUnweightedHighPassHz), std::sqrt(0.5), 1e-6);
        EXPECT_NEAR(bands.wow.gainAt(kWowFlutterSplitHz), std::sqrt(0.5), 1e-6);
        // Drift is filtered at the rate of the tenths' means.
        const FilterCascade drift = designDriftBand(rate / std::round(rate / 10.0));
        EXPECT_NEAR(drift.gainAt(0.16), 1.0, 0.02);
        // -3 dB at each edge, less the other edge's 1e-4 there.
        EXPECT_NEAR(drift.gainAt(kDriftLowHz), std::sqrt(0.5), 1e-4);
        EXPECT_NEAR(drift.gainAt(kDriftHighHz), std::sqrt(0.5), 1e-4);
        EXPECT_LT(drift.gainAt(2.0), 0.07);
    }
}

// The amplitude of the sinusoid at hz in `samples` (taken at `rate` from sample
// `first` on), by least squares on its sine and cosine: exact for a pure
// sinusoid over any length, whole periods or not.
double amplitudeAt(const std::vector<double>& samples, std::size_t first, double hz, double rate) {
    double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;
    for (std::size_t n = first; n < samples.size(); ++n) {
        const double phase = 2.0 * kPi * hz * static_cast<double>(n) / rate;
        const double s = std::sin(phase);
        const double c = std::cos(phase);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += samples[n] * s;
        yc += samples[n] * c;
    }
    const double determinant = ss * cc - sc * sc;
    return std::hypot((ys * cc - yc * sc) / determinant, (yc * ss - ys * sc) / determinant);
}

enum class Band { unweighted, wow, flutter, drift };

const char* bandName(Band band) {
    constexpr const char* kNames[] = {"unweighted", "wow", "flutter", "drift"};
    return kNames[static_cast<int>(band)];
}

struct BandTone {
    Band band;
    double hz;
    const char* where;
};

// The bands as the standard quotes them (wow 0.5-6 Hz, flutter 6-200 Hz,
// unweighted 0.5-200 Hz, drift 0.05-0.5 Hz): a tone at each edge and one an
// octave beyond it.
constexpr BandTone kBandEdgeTones[] = {
    {Band::unweighted, 0.25, "an octave below 0.5 Hz"},
    {Band::unweighted, 0.5, "the lower edge"},
    {Band::unweighted, 200.0, "the upper edge"},
    {Band::unweighted, 400.0, "an octave above 200 Hz"},
    {Band::wow, 0.25, "an octave below 0.5 Hz"},
    {Band::wow, 0.5, "the lower edge"},
    {Band::wow, 6.0, "the upper edge"},
    {Band::wow, 12.0, "an octave above 6 Hz"},
    {Band::flutter, 3.0, "an octave below 6 Hz"},
    {Band::flutter, 6.0, "the lower edge"},
    {Band::flutter, 200.0, "the upper edge"},
    {Band::flutter, 400.0, "an octave above 200 Hz"},
    {Band::drift, 0.025, "an octave below 0.05 Hz"},
    {Band::drift, 0.05, "the lower edge"},
    {Band::drift, 0.5, "the upper edge"},
    {Band::drift, 1.0, "an octave above 0.5 Hz"},
};

// The band's gain in closed form, from its design: the unweighted band a
// third-order high-pass at 0.2 Hz and a fourth-order low-pass at 400 Hz; wow
// and flutter that band, then fourth-order low- or high-pass at 6 Hz; drift
// second-order edges at 0.05 and 0.5 Hz.
double closedFormGain(Band band, double hz, double rate) {
    using testing::butterworthHighPassGain;
    using testing::butterworthLowPassGain;
    const double unweighted =
        butterworthHighPassGain(3, 0.2, hz, rate) * butterworthLowPassGain(4, 400.0, hz, rate);
    switch (band) {
        case Band::unweighted:
            return unweighted;
        case Band::wow:
            return unweighted * butterworthLowPassGain(4, 6.0, hz, rate);
        case Band::flutter:
            return unweighted * butterworthHighPassGain(4, 6.0, hz, rate);
        case Band::drift:
            return testing::driftBandGain(hz, rate);
    }
    return 0.0;
}

// A sinusoid of amplitude 1 through the running band: what comes out once the
// band has settled, by the least-squares amplitude.
double measuredGain(Band band, double hz, double rate) {
    // Settled to far below 1e-6: the slowest poles (0.2 Hz third-order, 0.05 Hz
    // second-order) decay by e^-25 over 40 s and e^-33 over 150 s.
    const double settleSeconds = band == Band::drift ? 150.0 : 40.0;
    const double measureSeconds = 5.0 / hz + 10.0;
    const auto settled = static_cast<std::size_t>(settleSeconds * rate);
    const auto total = settled + static_cast<std::size_t>(measureSeconds * rate);
    std::vector<double> out(total);
    if (band == Band::drift) {
        FilterCascade drift = designDriftBand(rate);
        for (std::size_t n = 0; n < total; ++n) {
            out[n] = drift.process(std::sin(2.0 * kPi * hz * static_cast<double>(n) / rate));
        }
    } else {
        DeviationBands bands(rate);
        for (std::size_t n = 0; n < total; ++n) {
            const auto sample =
                bands.process(std::sin(2.0 * kPi * hz * static_cast<double>(n) / rate));
            out[n] = band == Band::unweighted ? sample.unweighted
                     : band == Band::wow      ? sample.wow
                                              : sample.flutter;
        }
    }
    return amplitudeAt(out, settled, hz, rate);
}

TEST(DeviationBands, GainAtAndBeyondEachQuotedEdgeIsTheDesignsClosedForm) {
    for (const double deviationRate : {4000.0, 4009.1, 3675.0}) {
        // Drift runs on the tenths' means, about ten a second.
        const double tenthRate = deviationRate / std::round(deviationRate / 10.0);
        for (const BandTone& tone : kBandEdgeTones) {
            const double rate = tone.band == Band::drift ? tenthRate : deviationRate;
            const double expected = closedFormGain(tone.band, tone.hz, rate);
            EXPECT_NEAR(measuredGain(tone.band, tone.hz, rate), expected, 0.005 * expected)
                << bandName(tone.band) << " at " << tone.hz << " Hz (" << tone.where
                << "), deviation rate " << deviationRate;
        }
    }
}

// A line takes the name of the part at one, two or three times whose rate
// (scaled by the deck's speed) it lies within 1.5 % of, the nearest of them.
TEST(PartLines, EachLineNamedByTheNearestPartWithinItsTolerance) {
    const std::vector<MachinePart> parts = {{"motor", 6.66}, {"capstan", 13.5}};
    struct Case {
        double lineHz;
        double speed;
        const char* part;
    };
    const Case cases[] = {
        {6.66, 1.0, "motor x1"},
        {6.66 * 1.014, 1.0, "motor x1"},  // inside 1.5 %
        {6.66 * 1.016, 1.0, ""},          // outside
        {13.32, 1.0, "motor x2"},         // nearer the motor's twice than the capstan (1.3 %)
        {13.5, 1.0, "capstan x1"},
        {19.98, 1.0, "motor x3"},
        {33.3, 1.0, ""},  // five times is no line of the motor's
        {40.5, 1.0, "capstan x3"},
        {6.66 * 1.03, 1.03, "motor x1"},  // a deck 3 % fast turns its motor 3 % fast
        {6.66, 1.03, ""},
    };
    for (const Case& c : cases) {
        std::vector<SpectrumPeak> lines = {{c.lineHz, 0.01, ""}};
        labelLines(lines, parts, c.speed);
        EXPECT_EQ(lines[0].part, c.part) << c.lineHz << " Hz at speed " << c.speed;
    }
}

}  // namespace
}  // namespace vorelspin::meter
