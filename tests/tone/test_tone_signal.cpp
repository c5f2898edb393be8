// Synthesis: sample values, frequency and speed variation as measured from
// the samples, independently of how the tool computes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <vector>

#include "tone/tone_settings.h"
#include "tone/tone_signal.h"
#include "support/tone_test_support.h"

namespace vorelspin::tone::testing {
namespace {

ToneSettings settingsFrom(const std::vector<std::string>& arguments) {
    const ParseOutcome parsed = parseToneArguments(arguments);
    // The fatal ASSERT macros need a function returning void, so a failed parse is recorded here
    // and the settings are returned all the same.
    EXPECT_EQ(parsed.status, ParseStatus::run) << parsed.error;
    return parsed.settings;
}

std::vector<std::int32_t> synthesize(const ToneSettings& settings) {
    const ToneSynthesizer synthesizer{settings};
    std::vector<std::int32_t> samples;
    // One channel is held in memory: 2 s at 768000 Hz is 1536000 samples. Settings for which
    // frameCount gives 0 yield an empty vector.
    for (std::int64_t n = 0; n < frameCount(settings); ++n) {
        samples.push_back(synthesizer.sampleAt(n));
    }
    return samples;
}

TEST(ToneSignal, QuarterRateToneHitsExactPeaksAtTheRequestedLevel) {
    // At a quarter of the sample rate the phase steps by exactly 90 degrees.
    struct Case {
        const char* bits;
        const char* level;
        std::int32_t peak;
    };
    // The peaks are full scale times 10^(level / 20), rounded: 32767 x 0.501187 = 16422.4 gives
    // 16422.
    for (const Case& c : {Case{"16", "0", 32767}, Case{"24", "0", 8388607}, Case{"16", "-6", 16422},
                          Case{"24", "-6", 4204263}}) {
        const ToneSynthesizer synthesizer{
            settingsFrom({"--bits", c.bits, "--level", c.level, "--frequency", "12000", "x.wav"})};
        // 12000 Hz is a quarter of the default 48000 Hz, so four samples make a cycle and frames 4
        // and 5 repeat frames 0 and 1.
        const std::vector<std::int32_t> expected{0, c.peak, 0, -c.peak, 0, c.peak};
        std::vector<std::int32_t> actual;
        for (std::int64_t n = 0; n < 6; ++n) {
            actual.push_back(synthesizer.sampleAt(n));
        }
        EXPECT_EQ(actual, expected) << c.bits << "-bit at " << c.level << " dBFS";
    }
}

TEST(ToneSignal, FramesAreStereoLittleEndianTwosComplement) {
    const ToneSynthesizer synthesizer{
        settingsFrom({"--bits", "24", "--level", "0", "--frequency", "12000", "x.wav"})};
    std::vector<unsigned char> bytes;
    // The arguments are the first frame and the number of frames: two frames of two 3-byte samples
    // make the 12 bytes below.
    synthesizer.appendFrames(2, 2, bytes);
    // Frame 2 is 0, frame 3 is -8388607 = 0x800001 in 24-bit two's complement.
    const std::vector<unsigned char> expected{0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x80, 0x01, 0x00, 0x80};
    EXPECT_EQ(bytes, expected);

    const ToneSynthesizer synthesizer16{
        settingsFrom({"--bits", "16", "--level", "0", "--frequency", "12000", "x.wav"})};
    // appendFrames adds to the vector, so the bytes of the 24-bit case have to go first. Frame 1
    // is then 32767 = 0x7FFF, stored as FF 7F for both channels, and frame 2 is 0.
    bytes.clear();
    synthesizer16.appendFrames(1, 2, bytes);
    const std::vector<unsigned char> expected16{0xFF, 0x7F, 0xFF, 0x7F, 0, 0, 0, 0};
    EXPECT_EQ(bytes, expected16);
}

TEST(ToneSignal, SamplesFollowTheAnalyticPhaseFarIntoALongFile) {
    const ToneSettings settings =
        settingsFrom({"--rate", "44100", "--frequency", "3150", "--level", "-1", "--variation",
                      "0.55:0.08", "--variation", "6:0.03", "--seconds", "7000", "x.wav"});
    const ToneSynthesizer synthesizer{settings};
    // Extended precision and the unreduced phase, as an independent reference.
    const auto reference = [](std::int64_t n) {
        // A speed of 1 + a sin(2 pi f t), integrated from time 0, gives t + a (1 - cos(2 pi f t))
        // / (2 pi f), and the tone is a sine of that warped time. A deviation of 0.08 % enters as
        // a = 0.0008.
        const long double pi = std::numbers::pi_v<long double>;
        const long double t = static_cast<long double>(n) / 44100.0L;
        const long double warped =
            t + 0.0008L * (1.0L - std::cos(2.0L * pi * 0.55L * t)) / (2.0L * pi * 0.55L) +
            0.0003L * (1.0L - std::cos(2.0L * pi * 6.0L * t)) / (2.0L * pi * 6.0L);
        const long double amplitude = std::pow(10.0L, -1.0L / 20.0L) * 8388607.0L;
        return static_cast<double>(amplitude * std::sin(2.0L * pi * 3150.0L * warped));
    };
    // 7000 s x 44100 Hz = 308700000 frames, so 308699999 is the last one, where a phase error that
    // grew with n would be largest.
    for (const std::int64_t n :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{7}, std::int64_t{12345},
          std::int64_t{44100 * 600 + 3}, std::int64_t{308699999}}) {
        // sampleAt gives a whole number and the reference is not rounded, so rounding alone
        // accounts for up to half a step of difference.
        EXPECT_NEAR(synthesizer.sampleAt(n), reference(n), 1.0) << "frame " << n;
    }
}

struct ToneCase {
    const char* rate;
    const char* bits;
    const char* frequency;
};

void PrintTo(const ToneCase& c, std::ostream* out) {
    *out << c.rate << " Hz " << c.bits << "-bit " << c.frequency << " Hz";
}

class ToneFrequency : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneFrequency, ZeroCrossingsGiveTheRequestedFrequency) {
    const ToneSettings settings =
        settingsFrom({"--rate", GetParam().rate, "--bits", GetParam().bits, "--frequency",
                      GetParam().frequency, "--seconds", "2", "x.wav"});
    const std::vector<double> crossings =
        risingCrossings(synthesize(settings), static_cast<double>(settings.sampleRate));
    // With no crossings the fit below would divide zero by zero. The lowest tone in the table, 997
    // Hz for 2 s, gives nearly 2000.
    ASSERT_GT(crossings.size(), 100u);
    // Slope of crossing time against cycle number, so the interpolation error
    // of single crossings (large at 2.5 samples per cycle) averages out.
    const double count = static_cast<double>(crossings.size());
    const double meanIndex = (count - 1.0) / 2.0;
    double meanTime = 0.0;
    for (const double t : crossings) {
        meanTime += t / count;
    }
    double covariance = 0.0;
    double variance = 0.0;
    for (std::size_t i = 0; i < crossings.size(); ++i) {
        const double di = static_cast<double>(i) - meanIndex;
        covariance += di * (crossings[i] - meanTime);
        variance += di * di;
    }
    // covariance / variance is the slope in seconds per cycle, the period, so the inverse ratio is
    // the frequency. Both sums lack a division by count, which would cancel.
    const double measured = variance / covariance;
    EXPECT_NEAR(measured, settings.frequency, 1e-4);
}

// The rows take in both ends of the allowed sample rates, both depths, a tone fairly close to half
// its rate (3150 of 4000 Hz) and one that is not a whole number.
INSTANTIATE_TEST_SUITE_P(Table, ToneFrequency,
                         ::testing::Values(ToneCase{"48000", "24", "3150"},
                                           ToneCase{"44100", "16", "997"},
                                           ToneCase{"8000", "16", "3150"},
                                           ToneCase{"768000", "24", "20000.5"}));

TEST(ToneSignal, InstantaneousFrequencyFollowsEachVariation) {
    // 20 s holds whole cycles of both rates, so their fits do not leak into each other.
    const ToneSettings settings = settingsFrom(
        {"--variation", "0.55:0.08", "--variation", "6:0.03", "--seconds", "20", "x.wav"});
    const std::vector<double> crossings = risingCrossings(synthesize(settings), 48000.0);
    std::vector<double> times;
    std::vector<double> frequencies;
    for (std::size_t i = 1; i < crossings.size(); ++i) {
        // The inverse of a period is the average frequency over that cycle, so it is placed at the
        // middle of the cycle; dating it at either end would shift the phase and leak sine into
        // cosine.
        times.push_back((crossings[i] + crossings[i - 1]) / 2.0);
        frequencies.push_back(1.0 / (crossings[i] - crossings[i - 1]));
    }
    double mean = 0.0;
    for (const double f : frequencies) {
        mean += f;
    }
    mean /= static_cast<double>(frequencies.size());
    // Averaging per cycle rather than per second lifts the mean by about
    // f0 (a1^2 + a2^2) / 2 = 0.0011 Hz.
    EXPECT_NEAR(mean, 3150.0, 0.003);

    // Projections of the frequency deviation onto sine and cosine at a rate:
    // f0 a sin(2 pi f t) gives sine part f0 a and no cosine part.
    const auto project = [&](double rate) {
        double sinePart = 0.0;
        double cosinePart = 0.0;
        for (std::size_t i = 0; i < times.size(); ++i) {
            const double angle = 2.0 * std::numbers::pi * rate * times[i];
            sinePart += (frequencies[i] - mean) * std::sin(angle);
            cosinePart += (frequencies[i] - mean) * std::cos(angle);
        }
        // Sine squared averages 1/2 over whole cycles, so twice the mean of the products gives the
        // amplitude.
        const double scale = 2.0 / static_cast<double>(times.size());
        return std::pair{sinePart * scale, cosinePart * scale};
    };
    const auto [slowSine, slowCosine] = project(0.55);
    // 0.08 % of 3150 Hz is a swing of 2.52 Hz; the 0.03 % tested below is 0.945 Hz.
    EXPECT_NEAR(slowSine, 3150.0 * 0.0008, 0.002);
    EXPECT_NEAR(slowCosine, 0.0, 0.002);
    const auto [fastSine, fastCosine] = project(6.0);
    EXPECT_NEAR(fastSine, 3150.0 * 0.0003, 0.002);
    EXPECT_NEAR(fastCosine, 0.0, 0.002);
    // 2 Hz was not asked for but also fits whole cycles into 20 s, 40 of them, so it shows that
    // the projection finds nothing where nothing was added.
    const auto [otherSine, otherCosine] = project(2.0);
    EXPECT_NEAR(otherSine, 0.0, 0.002);
    EXPECT_NEAR(otherCosine, 0.0, 0.002);
}

}  // namespace
}  // namespace vorelspin::tone::testing
