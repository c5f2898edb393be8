// The live figures against known answers: tones of exactly known FM, made
// from their phase in closed form, fed as a session feeds them (50 ms
// blocks), read after every block. The standard's table gives the weighted
// figures; the first reading must come within 6 s of the tone's start.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "meter/live/live_meter.h"
#include "meter/statistics/platter.h"
#include "support/fm_tone_file.h"

namespace vorelspin::meter::testing {
namespace {

constexpr double kTwoSigmaOfSine = 0.99692;  // the 95th percentile of |sin|
constexpr double kBlockSeconds = 0.05;

// The tone's samples from `from` to `to` seconds, every channel alike but
// the silent one.
std::vector<double> toneSamples(const ToneStretch& tone, double sampleRate, int channels,
                                double from, double to, int silentChannel = -1) {
    const auto first = static_cast<std::int64_t>(std::llround(from * sampleRate));
    const auto end = static_cast<std::int64_t>(std::llround(to * sampleRate));
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>((end - first) * channels));
    for (std::int64_t n = first; n < end; ++n) {
        const double t = static_cast<double>(n) / sampleRate;
        double value = 0.0;
        if (t >= tone.startSeconds && t < tone.endSeconds) {
            const double cycles = tone.cyclesAt(t);
            value = tone.level * std::sin(2.0 * std::numbers::pi * (cycles - std::floor(cycles)));
        }
        for (int c = 0; c < channels; ++c) {
            samples.push_back(c == silentChannel ? 0.0 : value);
        }
    }
    return samples;
}

// Every reading of a session over `seconds` of the tone, one after each block.
std::vector<LiveReading> readingsOf(const ToneStretch& tone, double seconds,
                                    LiveMeterSettings settings, int silentChannel = -1) {
    LiveMeter meter(settings);
    std::vector<LiveReading> readings;
    const auto blocks = static_cast<int>(std::llround(seconds / kBlockSeconds));
    for (int block = 0; block < blocks; ++block) {
        const std::vector<double> samples =
            toneSamples(tone, settings.sampleRate, settings.channelCount, block * kBlockSeconds,
                        (block + 1) * kBlockSeconds, silentChannel);
        meter.push(samples.data(),
                   samples.size() / static_cast<std::size_t>(settings.channelCount));
        readings.push_back(meter.reading());
    }
    return readings;
}

LiveMeterSettings monoAt(double sampleRate) {
    LiveMeterSettings settings;
    settings.sampleRate = sampleRate;
    settings.channelCount = 1;
    settings.channels = {0};
    return settings;
}

// The first reading that has the 5 s figures.
const LiveReading* firstFullReading(const std::vector<LiveReading>& readings, std::size_t channel) {
    for (const LiveReading& reading : readings) {
        if (reading.channels[channel].weightedRecentPercent) {
            return &reading;
        }
    }
    return nullptr;
}

double weightingGain(double db) {
    return std::pow(10.0, db / 20.0);
}

TEST(LiveMeter, KnownFlutterReadsItsTwoSigmaOverTheLastFiveSecondsAndSinceTheStart) {
    struct Case {
        double rateHz;
        double weightingDb;  // the standard's table
        double sampleRate;
    };
    // 4 Hz is the table's reference; 20 Hz and 0.8 Hz lie 5.9 and 6.0 dB down.
    const Case cases[] = {{4.0, 0.0, 48000.0}, {20.0, -5.9, 44100.0}, {0.8, -6.0, 96000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rateHz);
        const double depth = 0.1;
        const ToneStretch tone{1.0, 40.0, 3150.0, {{c.rateHz, depth}}};
        const std::vector<LiveReading> readings = readingsOf(tone, 40.0, monoAt(c.sampleRate));

        const LiveReading* first = firstFullReading(readings, 0);
        ASSERT_NE(first, nullptr);
        EXPECT_LE(first->audioSeconds - tone.startSeconds, 6.0);

        const double weighted = kTwoSigmaOfSine * depth * weightingGain(c.weightingDb);
        const double unweighted = kTwoSigmaOfSine * depth;
        // The weighting follows the table within 0.186 dB (2.2 %) at worst
        // (docs/meter-weighting.md); the detector adds 0.3 %.
        const double fit = 0.025;
        // The first 5 s reading carries what is left of the filters' start.
        const LiveChannelReading& early = first->channels[0];
        EXPECT_NEAR(*early.weightedRecentPercent, weighted, (fit + 0.01) * weighted);
        const LiveChannelReading& last = readings.back().channels[0];
        EXPECT_NEAR(*last.weightedRecentPercent, weighted, fit * weighted);
        EXPECT_NEAR(last.weightedSinceStartPercent, weighted, fit * weighted);
        EXPECT_NEAR(*last.unweightedRecentPercent, unweighted, 0.01 * unweighted);
        EXPECT_NEAR(last.unweightedSinceStartPercent, unweighted, 0.03 * unweighted);
        const double wrms = depth * weightingGain(c.weightingDb) / std::sqrt(2.0);
        EXPECT_NEAR(*last.weightedRmsRecentPercent, wrms, fit * wrms);
        ASSERT_TRUE(last.strongestLine);
        EXPECT_NEAR(last.strongestLine->frequencyHz, c.rateHz, 0.02 * c.rateHz);
        EXPECT_NEAR(last.strongestLine->amplitudePercent, depth, 0.05 * depth);
    }
}

TEST(LiveMeter, EachReadingRunsToWithinHalfASecondOfTheAudio) {
    const ToneStretch tone{0.5, 20.0, 3150.0, {{4.0, 0.05}}};
    const std::vector<LiveReading> readings = readingsOf(tone, 20.0, monoAt(48000.0));
    int measured = 0;
    for (const LiveReading& reading : readings) {
        const LiveChannelReading& channel = reading.channels[0];
        if (channel.state != LiveChannelReading::State::measuring) {
            continue;
        }
        ++measured;
        // A quarter-second step, the block it ends in and the demodulator's
        // few milliseconds: well within the half second allowed.
        EXPECT_LE(reading.audioSeconds - channel.figuresSeconds,
                  kLiveStepSeconds + kBlockSeconds + 0.01)
            << reading.audioSeconds;
        EXPECT_LE(channel.figuresSeconds, reading.audioSeconds);
    }
    EXPECT_GT(measured, 300);
}

TEST(LiveMeter, TheSpeedErrorFollowsTheLastSecondAndDriftTheLastMinute) {
    // 0.3 % fast and drifting up by 0.001 % a second, at 45 rpm.
    const double drift = 1e-5;
    ToneStretch tone{1.0, 90.0, 3150.0 * 1.003, {}};
    tone.driftPerSecond = drift;
    LiveMeterSettings settings = monoAt(48000.0);
    settings.rpm = 45;
    const std::vector<LiveReading> readings = readingsOf(tone, 90.0, settings);
    const LiveChannelReading& last = readings.back().channels[0];
    ASSERT_EQ(last.state, LiveChannelReading::State::measuring);
    const double expectedHz = tone.meanFrequency(last.figuresSeconds - 1.0, last.figuresSeconds);
    EXPECT_NEAR(last.meanFrequencyHz, expectedHz, 1e-5 * expectedHz);
    EXPECT_NEAR(last.speedErrorPercent, 100.0 * (expectedHz / 3150.0 - 1.0), 1e-3);
    ASSERT_TRUE(last.rpm);
    EXPECT_NEAR(*last.rpm, 45.0 * expectedHz / 3150.0, 1e-4);
    // Sixty one-second means a second apart span 59 s of the drift.
    ASSERT_TRUE(last.driftSpanPercent);
    const double span = 100.0 * 59.0 * drift * 3150.0 * 1.003 / expectedHz;
    EXPECT_NEAR(*last.driftSpanPercent, span, 0.01 * span);
}

TEST(LiveMeter, TheStrongestLineIsNamedByItsPart) {
    // A 33 1/3 rpm platter's turn, 0.08 %, beside a motor's 0.03 % at 6.66 Hz,
    // on a deck 0.5 % fast: the parts turn that much faster too.
    const ToneStretch tone{
        0.5, 40.0, 3150.0 * 1.005, {{100.0 / 3.0 / 60.0 * 1.005, 0.08}, {6.66 * 1.005, 0.03}}};
    LiveMeterSettings settings = monoAt(48000.0);
    settings.rpm = 33;
    settings.parts = {{"motor", 6.66}};
    const LiveChannelReading last = readingsOf(tone, 40.0, settings).back().channels[0];
    ASSERT_TRUE(last.strongestLine);
    EXPECT_NEAR(last.strongestLine->frequencyHz, 100.0 / 3.0 / 60.0 * 1.005, 0.02);
    EXPECT_EQ(last.strongestLine->part, "platter x1");
}

TEST(LiveMeter, AChannelWithoutToneSaysSoWithItsLevel) {
    // Channel 1 a tone too quiet to measure (-66 dBFS), channel 2 silent.
    ToneStretch quiet{0.0, 10.0, 3150.0, {}};
    quiet.level = 0.0005;
    LiveMeterSettings settings = monoAt(48000.0);
    settings.channelCount = 2;
    settings.channels = {0, 1};
    const std::vector<LiveReading> readings = readingsOf(quiet, 3.0, settings, 1);
    const LiveReading& last = readings.back();
    ASSERT_EQ(last.channels.size(), 2u);
    EXPECT_EQ(last.channels[0].state, LiveChannelReading::State::noTone);
    ASSERT_TRUE(last.channels[0].levelDbfs);
    EXPECT_NEAR(*last.channels[0].levelDbfs, 20.0 * std::log10(0.0005), 0.1);
    EXPECT_EQ(last.channels[1].state, LiveChannelReading::State::noTone);
    EXPECT_FALSE(last.channels[1].levelDbfs) << "digital silence has no level";
    EXPECT_EQ(last.channels[1].channel, 1);
}

TEST(LiveMeter, ATonesEndClosesItsReadingAndTheNextToneStartsAfresh) {
    // Two tones, 1 s of silence between: the second's figures are its own.
    const ToneStretch loud{0.5, 12.0, 3150.0, {{4.0, 0.2}}};
    const ToneStretch calm{13.0, 30.0, 3150.0, {{4.0, 0.05}}};
    LiveMeter meter(monoAt(48000.0));
    bool sawGap = false;
    for (int block = 0; block < 600; ++block) {
        const double from = block * kBlockSeconds;
        const ToneStretch& tone = from < 12.5 ? loud : calm;
        const std::vector<double> samples =
            toneSamples(tone, 48000.0, 1, from, from + kBlockSeconds);
        meter.push(samples.data(), samples.size());
        const LiveChannelReading channel = meter.reading().channels[0];
        sawGap = sawGap ||
                 (from > 12.3 && from < 13.0 && channel.state == LiveChannelReading::State::noTone);
    }
    EXPECT_TRUE(sawGap);
    const LiveChannelReading last = meter.reading().channels[0];
    const double expected = kTwoSigmaOfSine * 0.05;
    EXPECT_NEAR(last.weightedSinceStartPercent, expected, 0.015 * expected);
}

TEST(LiveMeter, TheSettlingFollowsFromTheWeightingFilter) {
    const LiveMeter meter(monoAt(48000.0));
    // The weighting's slowest pair, 0.426 Hz with a Q of 0.690, decays as
    // exp(-2 pi 0.426 t / (2 Q)); a quarter of its start is left after
    // ln 4 / 1.939 = 0.715 s.
    const double decay = 2.0 * std::numbers::pi * 0.425641176959 / (2.0 * 0.68963632923);
    EXPECT_NEAR(meter.settlingSeconds(), std::log(4.0) / decay, 0.005);
}

}  // namespace
}  // namespace vorelspin::meter::testing
