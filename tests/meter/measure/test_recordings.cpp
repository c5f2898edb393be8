// Whole recordings: where the tone segments are found and what each reads;
// a clean tone's floor; the spectrum's lines and the platter's; channels;
// and a long recording measured in parallel spans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "meter/measure/measurement.h"
#include "support/butterworth_response.h"
#include "support/fm_tone_file.h"
#include "support/measured_tone_file.h"

namespace vorelspin::meter {
namespace {

using testing::Modulation;
using testing::ToneFile;
using testing::ToneStretch;

class Recording : public ::testing::Test {
  protected:
    Result<RecordingMeasurement> measure(const ToneFile& file,
                                         const MeasurementSettings& settings) {
        return testing::measureToneFile(file, settings);
    }
};

// Silence, a 3150 Hz segment, a gap, and a 3000 Hz segment whose speed rises
// steadily by 0.05 % per second.
TEST_F(Recording, FindsSegmentsTheirSpeedErrorsAndDrift) {
    ToneFile file;
    file.seconds = 36.0;
    const ToneStretch first{2.0, 14.0, 3150.0, {{4.0, 0.1}}};
    ToneStretch second{17.0, 35.0, 3000.0, {}};
    second.driftPerSecond = 0.0005;
    file.stretches = {first, second};
    auto measured = measure(file, MeasurementSettings{});
    ASSERT_TRUE(measured.ok()) << measured.failure().message;
    ASSERT_EQ(measured.value().channels.size(), 1u);
    const ChannelMeasurement& channel = measured.value().channels[0];
    ASSERT_EQ(channel.segments.size(), 2u);
    EXPECT_TRUE(channel.shortSegments.empty());

    const Figures& a = channel.segments[0];
    // The measured stretch lies inside the tone, short of it by the edge
    // trim and the filters' settling only.
    EXPECT_GE(a.startSeconds, 2.0);
    EXPECT_LE(a.startSeconds, 4.0);
    EXPECT_LE(a.endSeconds, 14.0);
    EXPECT_GE(a.endSeconds, 13.5);
    EXPECT_NEAR(a.speedErrorPercent, 0.0, 0.001);
    EXPECT_FALSE(a.farFromNominal);
    EXPECT_NEAR(a.weightedPeak2SigmaPercent, 0.0997, 0.0997 * 0.01);
    ASSERT_TRUE(a.driftSpanPercent);
    EXPECT_LT(*a.driftSpanPercent, 0.005);

    const Figures& b = channel.segments[1];
    EXPECT_GE(b.startSeconds, 17.0);
    EXPECT_LE(b.startSeconds, 19.0);
    EXPECT_LE(b.endSeconds, 35.0);
    EXPECT_GE(b.endSeconds, 34.5);
    const double mean = second.meanFrequency(b.startSeconds, b.endSeconds);
    EXPECT_NEAR(b.meanFrequencyHz, mean, mean * 1e-5);
    EXPECT_NEAR(b.speedErrorPercent, 100.0 * (mean / 3150.0 - 1.0), 0.001);
    EXPECT_TRUE(b.farFromNominal);
    // Means over the recording's whole seconds inside the measured stretch,
    // of a steady rise, span (steps - 1) x the rise.
    const double steps = std::floor(b.endSeconds) - std::ceil(b.startSeconds);
    ASSERT_TRUE(b.driftSpanPercent);
    EXPECT_NEAR(*b.driftSpanPercent, 0.05 * (steps - 1.0), 0.05 * 0.02 * (steps - 1.0));
}

// Drift RMS is the 0.05-0.5 Hz band: second-order Butterworth edges, so a
// 0.2 Hz variation of d reads d / sqrt(2) / sqrt(1 + (0.05/0.2)^4) /
// sqrt(1 + (0.2/0.5)^4); the wow band (0.2 Hz third-order edge) reads it at
// d / sqrt(2) / sqrt(2).
TEST_F(Recording, DriftRmsReadsTheDriftBand) {
    ToneFile file;
    file.seconds = 60.0;
    file.stretches = {ToneStretch{0.0, 60.0, 3150.0, {{0.2, 0.1}}}};
    auto measured = measure(file, MeasurementSettings{});
    ASSERT_TRUE(measured.ok()) << measured.failure().message;
    const Figures& f = measured.value().channels.at(0).segments.at(0);
    const double expected = 0.1 / std::sqrt(2.0) / std::sqrt(1.0 + std::pow(0.05 / 0.2, 4.0)) /
                            std::sqrt(1.0 + std::pow(0.2 / 0.5, 4.0));
    ASSERT_TRUE(f.driftRmsPercent);
    EXPECT_NEAR(*f.driftRmsPercent, expected, 0.03 * expected);
    EXPECT_NEAR(f.wowRmsPercent, 0.1 / 2.0, 0.03 * 0.1 / 2.0);
    // The span of the mean speed over the recording's whole seconds inside
    // the measured stretch, each second's mean from the tone's exact phase.
    const ToneStretch& tone = file.stretches[0];
    double lowest = 1e9;
    double highest = -1e9;
    for (double t = std::ceil(f.startSeconds); t + 1.0 <= f.endSeconds; t += 1.0) {
        const double speed = tone.meanFrequency(t, t + 1.0) / f.meanFrequencyHz;
        lowest = std::min(lowest, speed);
        highest = std::max(highest, speed);
    }
    ASSERT_TRUE(f.driftSpanPercent);
    EXPECT_NEAR(*f.driftSpanPercent, 100.0 * (highest - lowest), 0.02 * 100.0 * (highest - lowest));
}

// Drift is the band alone: beside a weak 0.2 Hz variation, a six times
// stronger one at 3 Hz is all but gone from the figure. Each reads through the
// tenths' means (a mean over 0.1 s) and the drift band at ten a second (48 kHz
// is demodulated at 4 kHz, 400 samples a tenth); with no band the figure would
// read 0.19 %, five times the 0.035 % expected.
TEST_F(Recording, DriftRmsLeavesOutTheVariationBeyondTheDriftBand) {
    ToneFile file;
    file.seconds = 60.0;
    file.stretches = {ToneStretch{0.0, 60.0, 3150.0, {{0.2, 0.05}, {3.0, 0.3}}}};
    auto measured = measure(file, MeasurementSettings{});
    ASSERT_TRUE(measured.ok()) << measured.failure().message;
    const Figures& f = measured.value().channels.at(0).segments.at(0);
    const auto through = [](double hz, double depthPercent) {
        return depthPercent / std::sqrt(2.0) * testing::meanOverGain(hz, 0.1) *
               testing::driftBandGain(hz, 10.0);
    };
    const double expected = std::hypot(through(0.2, 0.05), through(3.0, 0.3));
    ASSERT_TRUE(f.driftRmsPercent);
    EXPECT_NEAR(*f.driftRmsPercent, expected, 0.03 * expected);
}

TEST_F(Recording, CleanSixteenBitToneReadsBelowTheFloor) {
    for (const double level : {0.5, 0.05}) {
        ToneFile file;
        file.bitsPerSample = 16;
        file.seconds = 10.0;
        file.stretches = {ToneStretch{0.0, 10.0, 3150.0, {}, 0.0, level}};
        auto measured = measure(file, MeasurementSettings{});
        ASSERT_TRUE(measured.ok()) << measured.failure().message;
        const Figures& f = measured.value().channels.at(0).segments.at(0);
        std::printf(
            "clean 16-bit tone, peak %g of full scale: weighted %.6f %%, unweighted %.6f %%\n",
            level, f.weightedPeak2SigmaPercent, f.unweightedPeak2SigmaPercent);
        EXPECT_LT(f.weightedPeak2SigmaPercent, 0.002) << "level " << level;
        EXPECT_NEAR(f.meanFrequencyHz, 3150.0, 3150.0 * 1e-5);
    }
}

TEST_F(Recording, SpectrumNamesTheStrongestLinesAndThePlatter) {
    ToneFile file;
    file.seconds = 40.0;
    // A 33 1/3 rpm platter's once-around, a motor line and a weak capstan line.
    file.stretches = {
        ToneStretch{0.0, 40.0, 3150.0, {{5.0 / 9.0, 0.08}, {16.0, 0.03}, {47.0, 0.01}}}};
    MeasurementSettings settings;
    auto found = measure(file, settings);
    ASSERT_TRUE(found.ok()) << found.failure().message;
    const Figures& f = found.value().channels.at(0).segments.at(0);
    ASSERT_EQ(f.spectrumPeaks.size(), 3u);
    const double expected[][2] = {{5.0 / 9.0, 0.08}, {16.0, 0.03}, {47.0, 0.01}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(f.spectrumPeaks[i].frequencyHz, expected[i][0], 0.01 * expected[i][0]) << i;
        EXPECT_NEAR(f.spectrumPeaks[i].amplitudePercent, expected[i][1], 0.02 * expected[i][1])
            << i;
    }
    ASSERT_TRUE(f.revolutionHz);
    EXPECT_NEAR(*f.revolutionHz, 5.0 / 9.0, 0.01);
    ASSERT_TRUE(f.oncePerRevolutionPercent);
    EXPECT_NEAR(*f.oncePerRevolutionPercent, 0.08, 0.08 * 0.02);

    settings.rpm = 78;  // asked for: read at 1.3 Hz, where there is no line
    auto asked = measure(file, settings);
    ASSERT_TRUE(asked.ok());
    const Figures& g = asked.value().channels.at(0).segments.at(0);
    ASSERT_TRUE(g.revolutionHz);
    EXPECT_NEAR(*g.revolutionHz, 1.3, 1.3e-3);  // scaled by the measured speed
    ASSERT_TRUE(g.oncePerRevolutionPercent);
    EXPECT_LT(*g.oncePerRevolutionPercent, 0.08 * 0.1);
}

// The once-per-revolution figure is the deviation at the platter's own rate,
// never the strongest line near it; found in the spectrum only when a listed
// line lies within 2 % of a rotation rate.
TEST_F(Recording, OncePerRevolutionIsThePlattersOwnRate) {
    constexpr double kLp = 5.0 / 9.0;  // 33 1/3 rpm
    struct Case {
        const char* name;
        std::vector<Modulation> lines;
        std::optional<int> rpm;
        std::optional<double> percent;  // expected; empty: none found
        double tolerance;               // relative; 0: below `percent`
    };
    const Case cases[] = {
        {"a 45 rpm line read at 33 1/3", {{0.75, 0.1}}, 33, 0.005, 0.0},
        {"the LP's line beside a stronger 45 rpm one", {{kLp, 0.05}, {0.75, 0.1}}, 33, 0.05, 0.05},
        {"its own line at 45 rpm", {{0.75, 0.1}, {4.0, 0.05}}, 45, 0.1, 0.02},
        {"its own line at 78 rpm", {{1.3, 0.08}}, 78, 0.08, 0.02},
        {"found: the LP's line listed", {{kLp, 0.06}}, std::nullopt, 0.06, 0.02},
        {"none: 0.8 Hz is 7 % off 45 rpm", {{0.8, 0.1}}, std::nullopt, std::nullopt, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToneFile file;
        file.seconds = 30.0;
        file.stretches = {ToneStretch{0.0, 30.0, 3150.0, c.lines}};
        MeasurementSettings settings;
        settings.rpm = c.rpm;
        auto measured = measure(file, settings);
        ASSERT_TRUE(measured.ok()) << measured.failure().message;
        const Figures& f = measured.value().channels.at(0).segments.at(0);
        std::printf("%s: once per revolution %s %.5f %%\n", c.name,
                    f.revolutionHz ? std::to_string(*f.revolutionHz).c_str() : "-",
                    f.oncePerRevolutionPercent.value_or(-1.0));
        if (!c.percent) {
            EXPECT_FALSE(f.revolutionHz);
            EXPECT_FALSE(f.oncePerRevolutionPercent);
            continue;
        }
        ASSERT_TRUE(f.oncePerRevolutionPercent);
        if (c.tolerance == 0.0) {
            EXPECT_LT(*f.oncePerRevolutionPercent, *c.percent);
        } else {
            EXPECT_NEAR(*f.oncePerRevolutionPercent, *c.percent, c.tolerance * *c.percent);
        }
    }
}

// A tone too quiet to measure is named with its level and the survey's limit
// (as a sine's level, a full-scale sine at 0 dBFS); a file without any tone
// has no level to name.
TEST_F(Recording, AToneTooQuietIsNamedWithItsLevelAndTheLimit) {
    struct Case {
        double peakDbfs;
        std::string says;  // after the path
    };
    const Case cases[] = {
        {-62.0,
         ": no test tone found: a tone at -62 dBFS is below the -57 dBFS the meter measures"},
        {-70.0,
         ": no test tone found: a tone at -70 dBFS is below the -57 dBFS the meter measures"},
        {-400.0, ": no test tone found"},  // every sample rounds to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peakDbfs);
        ToneFile file;
        file.seconds = 8.0;
        file.stretches = {ToneStretch{0.0, 8.0, 3150.0, {}}};
        file.stretches[0].level = std::pow(10.0, c.peakDbfs / 20.0);
        auto quiet = measure(file, MeasurementSettings{});
        ASSERT_FALSE(quiet.ok());
        EXPECT_EQ(quiet.failure().kind, FailureKind::unmeasurable);
        const std::string& message = quiet.failure().message;
        EXPECT_EQ(message.substr(message.find(": no test tone")), c.says);
    }
}

TEST_F(Recording, ChannelsWithoutToneAreLeftOutAndOneCanBeChosen) {
    ToneFile file;
    file.channels = 2;
    file.silentChannel = 0;
    file.seconds = 8.0;
    file.stretches = {ToneStretch{0.0, 8.0, 3150.0, {{4.0, 0.2}}}};
    auto both = measure(file, MeasurementSettings{});
    ASSERT_TRUE(both.ok()) << both.failure().message;
    ASSERT_EQ(both.value().channels.size(), 1u);
    EXPECT_EQ(both.value().channels[0].channel, 1);

    MeasurementSettings left;
    left.channel = 0;
    auto silent = measure(file, left);
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.failure().kind, FailureKind::unmeasurable);
    EXPECT_NE(silent.failure().message.find("no test tone found"), std::string::npos);

    // The chosen channel alone is surveyed, and measures as it does beside the other.
    MeasurementSettings right;
    right.channel = 1;
    auto chosen = measure(file, right);
    ASSERT_TRUE(chosen.ok()) << chosen.failure().message;
    ASSERT_EQ(chosen.value().channels.size(), 1u);
    const ChannelMeasurement& alone = chosen.value().channels[0];
    const ChannelMeasurement& beside = both.value().channels[0];
    EXPECT_EQ(alone.channel, 1);
    ASSERT_EQ(alone.segments.size(), beside.segments.size());
    for (std::size_t s = 0; s < beside.segments.size(); ++s) {
        EXPECT_EQ(alone.segments[s].startSeconds, beside.segments[s].startSeconds) << s;
        EXPECT_EQ(alone.segments[s].endSeconds, beside.segments[s].endSeconds) << s;
        EXPECT_EQ(alone.segments[s].meanFrequencyHz, beside.segments[s].meanFrequencyHz) << s;
        EXPECT_EQ(alone.segments[s].weightedRmsPercent, beside.segments[s].weightedRmsPercent) << s;
    }

    MeasurementSettings third;
    third.channel = 2;
    auto missing = measure(file, third);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.failure().message.find("channel 3"), std::string::npos);
}

TEST_F(Recording, SettingsOutOfRangeAreRefusedWithTheirValue) {
    ToneFile file;
    file.seconds = 6.0;
    file.stretches = {ToneStretch{0.0, 6.0, 3150.0, {}}};
    struct Case {
        MeasurementSettings settings;
        const char* named;
    };
    std::vector<Case> cases(6);
    cases[0] = {{}, "nominal tone of 0"};
    cases[0].settings.nominalFrequencyHz = 0.0;
    cases[1] = {{}, "window of 0.5"};
    cases[1].settings.windowSeconds = 0.5;
    // The span must be a length the pass can cut into whole windows.
    const double spans[] = {0.0, -30.0, std::nan(""), HUGE_VAL};
    const char* spanNames[] = {"span of 0", "span of -30", "span of nan", "span of inf"};
    for (std::size_t i = 0; i < 4; ++i) {
        cases[2 + i] = {{}, spanNames[i]};
        cases[2 + i].settings.spanSeconds = spans[i];
    }
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.named);
        auto measured = measure(file, refused.settings);
        ASSERT_FALSE(measured.ok());
        EXPECT_EQ(measured.failure().kind, FailureKind::unmeasurable);
        EXPECT_NE(measured.failure().message.find(refused.named), std::string::npos)
            << measured.failure().message;
    }
}

// Tones under 5 s are listed: one of 3 s, and one of 4.92 s whose first and
// last survey blocks, part tone, make 5 s of blocks.
TEST_F(Recording, ShortToneIsListedNotMeasured) {
    ToneFile file;
    file.seconds = 30.0;
    file.stretches = {ToneStretch{1.0, 4.0, 3150.0, {}}, ToneStretch{6.0, 19.0, 3150.0, {}},
                      ToneStretch{21.05, 25.97, 3150.0, {}}};
    auto measured = measure(file, MeasurementSettings{});
    ASSERT_TRUE(measured.ok()) << measured.failure().message;
    const ChannelMeasurement& channel = measured.value().channels.at(0);
    EXPECT_EQ(channel.segments.size(), 1u);
    ASSERT_EQ(channel.shortSegments.size(), 2u);
    EXPECT_NEAR(channel.shortSegments[0].startSeconds, 1.0, 0.11);
    EXPECT_NEAR(channel.shortSegments[0].endSeconds, 4.0, 0.11);
    EXPECT_NEAR(channel.shortSegments[1].startSeconds, 21.0, 0.11);
    EXPECT_NEAR(channel.shortSegments[1].endSeconds, 26.0, 0.11);
    file.stretches.pop_back();

    file.stretches.pop_back();
    auto onlyShort = measure(file, MeasurementSettings{});
    ASSERT_FALSE(onlyShort.ok());
    EXPECT_EQ(onlyShort.failure().kind, FailureKind::unmeasurable);
}

// Seven minutes at 11.025 kHz: four spans, each warmed up on the one before.
// The figures read the theory, and do not depend on the thread count.
TEST_F(Recording, LongRecordingInParallelSpans) {
    ToneFile file;
    file.sampleRate = 11025;
    file.bitsPerSample = 16;
    file.seconds = 420.0;
    file.stretches = {ToneStretch{0.0, 420.0, 3150.0, {{2.0, 0.1}, {20.0, 0.05}}}};
    MeasurementSettings settings;
    settings.wantTimeline = true;
    settings.wantPlotSeries = true;
    settings.windowSeconds = 10.0;
    const std::string path = testing::testFilePath("long.wav");
    ASSERT_TRUE(testing::writeToneFile(path, file));
    auto one = measureRecording(path, settings);
    settings.threadCount = 4;
    auto four = measureRecording(path, settings);
    std::remove(path.c_str());
    ASSERT_TRUE(one.ok()) << one.failure().message;
    ASSERT_TRUE(four.ok()) << four.failure().message;
    const ChannelMeasurement& a = one.value().channels.at(0);
    const ChannelMeasurement& b = four.value().channels.at(0);
    const Figures& f = a.segments.at(0);
    // Two sinusoids at 2 and 20 Hz: the RMS adds in power.
    const double rms = std::sqrt(0.1 * 0.1 + 0.05 * 0.05) / std::sqrt(2.0);
    EXPECT_NEAR(f.wowRmsPercent, 0.1 / std::sqrt(2.0), 0.01 * 0.1 / std::sqrt(2.0));
    EXPECT_NEAR(f.flutterRmsPercent, 0.05 / std::sqrt(2.0), 0.01 * 0.05 / std::sqrt(2.0));
    EXPECT_NEAR(std::hypot(f.wowRmsPercent, f.flutterRmsPercent), rms, 0.01 * rms);
    EXPECT_EQ(f.weightedPeak2SigmaPercent, b.segments.at(0).weightedPeak2SigmaPercent);
    EXPECT_EQ(f.unweightedPeak2SigmaPercent, b.segments.at(0).unweightedPeak2SigmaPercent);
    EXPECT_EQ(f.weightedRmsPercent, b.segments.at(0).weightedRmsPercent);
    ASSERT_EQ(a.timeline.size(), b.timeline.size());
    // 418 s measured in 10 s windows, the last one taking the remainder.
    EXPECT_GE(a.timeline.size(), 41u);
    for (const Figures& window : a.timeline) {
        EXPECT_NEAR(window.wowRmsPercent, f.wowRmsPercent, 0.02 * f.wowRmsPercent);
    }
    ASSERT_TRUE(a.plot);
    EXPECT_LE(a.plot->trace.timeSeconds.size(), 20000u);
    EXPECT_GT(a.plot->trace.timeSeconds.size(), 10000u);
    EXPECT_EQ(a.plot->trace.timeSeconds.size(), a.plot->trace.weightedPercent.size());
    EXPECT_FALSE(a.plot->spectrumFrequencyHz.empty());
}

// The bytes this process has read through the system so far (Linux).
std::optional<std::uint64_t> bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return std::nullopt;
}

// One pass: the survey and both channels' measurement read the recording
// together, each two-minute span with the 19 s before it. Seven minutes
// read 1 + 3 x 19 / 420 = 1.14 times, on any number of threads; a survey
// pass and one per channel would read it three times.
TEST_F(Recording, ReadsTheRecordingInOnePass) {
    if (!bytesReadSoFar()) {
        GTEST_SKIP() << "no /proc/self/io here to count the bytes read";
    }
    ToneFile file;
    file.sampleRate = 8000;
    file.bitsPerSample = 16;
    file.channels = 2;
    file.seconds = 420.0;
    file.stretches = {ToneStretch{0.0, 420.0, 3150.0, {{4.0, 0.1}}}};
    const std::string path = testing::testFilePath("one-pass.wav");
    ASSERT_TRUE(testing::writeToneFile(path, file));
    const auto size = static_cast<double>(std::filesystem::file_size(path));
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        MeasurementSettings settings;
        settings.threadCount = threads;
        const std::uint64_t before = *bytesReadSoFar();
        auto measured = measureRecording(path, settings);
        const auto read = static_cast<double>(*bytesReadSoFar() - before);
        ASSERT_TRUE(measured.ok()) << measured.failure().message;
        ASSERT_EQ(measured.value().channels.size(), 2u);
        EXPECT_NEAR(measured.value().channels[1].segments.at(0).weightedPeak2SigmaPercent,
                    0.99692 * 0.1, 0.01 * 0.1);
        EXPECT_GE(read, size);
        EXPECT_LE(read, 1.16 * size);
    }
    std::remove(path.c_str());
}

// Where the spans' edges fall does not change what is found or read: a tone
// gliding up from 100 Hz into a steady 3150 Hz (the runs a glide splits into
// depend on where one starts looking), and the same recording 60 s later in
// the file, half a span further on.
TEST_F(Recording, SpanEdgesDoNotMoveTheSegmentsOrTheirFigures) {
    ToneFile file;
    file.sampleRate = 8000;
    file.bitsPerSample = 16;
    file.seconds = 300.0;
    ToneStretch glide{86.0, 126.0, 100.0, {}};
    glide.sweepToHz = 3150.0;
    file.stretches = {ToneStretch{0.0, 86.0, 100.0, {}}, glide,
                      ToneStretch{126.0, 300.0, 3150.0, {{4.0, 0.1}}}};
    auto early = measure(file, MeasurementSettings{});
    ToneFile later = file;
    later.seconds += 60.0;
    for (ToneStretch& stretch : later.stretches) {
        stretch.startSeconds += 60.0;
        stretch.endSeconds += 60.0;
    }
    auto shifted = measure(later, MeasurementSettings{});
    ASSERT_TRUE(early.ok()) << early.failure().message;
    ASSERT_TRUE(shifted.ok()) << shifted.failure().message;
    const auto& a = early.value().channels.at(0);
    const auto& b = shifted.value().channels.at(0);
    ASSERT_EQ(a.segments.size(), b.segments.size());
    ASSERT_FALSE(a.segments.empty());
    for (std::size_t i = 0; i < a.segments.size(); ++i) {
        SCOPED_TRACE(i);
        const Figures& x = a.segments[i];
        const Figures& y = b.segments[i];
        EXPECT_NEAR(y.startSeconds - 60.0, x.startSeconds, 1e-9);
        EXPECT_NEAR(y.endSeconds - 60.0, x.endSeconds, 1e-9);
        EXPECT_NEAR(y.unweightedPeak2SigmaPercent, x.unweightedPeak2SigmaPercent, 1e-5);
        EXPECT_NEAR(y.weightedPeak2SigmaPercent, x.weightedPeak2SigmaPercent, 1e-5);
        EXPECT_NEAR(y.weightedRmsPercent, x.weightedRmsPercent, 1e-5);
        EXPECT_NEAR(y.meanFrequencyHz, x.meanFrequencyHz, 1e-6);
    }
    ASSERT_EQ(a.shortSegments.size(), b.shortSegments.size());
    for (std::size_t i = 0; i < a.shortSegments.size(); ++i) {
        EXPECT_NEAR(b.shortSegments[i].startSeconds - 60.0, a.shortSegments[i].startSeconds, 1e-9);
    }
}

// A file of more channels than one pass measures is surveyed first, then its
// channels with tone are measured eight at a time: each reads exactly what
// the same signal reads alone.
TEST_F(Recording, ManyChannelsReadAsTheirMonoTwin) {
    ToneFile file;
    file.sampleRate = 8000;
    file.bitsPerSample = 16;
    file.seconds = 12.0;
    file.stretches = {ToneStretch{0.0, 12.0, 3150.0, {{4.0, 0.1}}}};
    auto mono = measure(file, MeasurementSettings{});
    file.channels = 20;
    file.silentChannel = 13;
    auto many = measure(file, MeasurementSettings{});
    ASSERT_TRUE(mono.ok()) << mono.failure().message;
    ASSERT_TRUE(many.ok()) << many.failure().message;
    const Figures& alone = mono.value().channels.at(0).segments.at(0);
    const auto& channels = many.value().channels;
    ASSERT_EQ(channels.size(), 19u);
    for (const ChannelMeasurement& channel : channels) {
        SCOPED_TRACE(channel.channel);
        EXPECT_NE(channel.channel, 13);
        const Figures& f = channel.segments.at(0);
        EXPECT_EQ(f.weightedPeak2SigmaPercent, alone.weightedPeak2SigmaPercent);
        EXPECT_EQ(f.unweightedPeak2SigmaPercent, alone.unweightedPeak2SigmaPercent);
        EXPECT_EQ(f.meanFrequencyHz, alone.meanFrequencyHz);
        EXPECT_EQ(f.startSeconds, alone.startSeconds);
        EXPECT_EQ(f.endSeconds, alone.endSeconds);
    }
}

// With no demodulator for the nominal tone (100 Hz is too low), the pass only
// surveys, and every segment is read again at its own tone: the survey still
// keeps every block at its spans' edges, so the segment ends where it does
// when the nominal is read.
TEST_F(Recording, SurveyOnlyPassKeepsEveryBlock) {
    ToneFile file;
    file.sampleRate = 8000;
    file.bitsPerSample = 16;
    file.seconds = 400.0;
    file.stretches = {ToneStretch{0.0, 399.0, 3150.0, {{4.0, 0.1}}}};
    auto nominal = measure(file, MeasurementSettings{});
    MeasurementSettings refused;
    refused.nominalFrequencyHz = 100.0;
    auto surveyed = measure(file, refused);
    ASSERT_TRUE(nominal.ok()) << nominal.failure().message;
    ASSERT_TRUE(surveyed.ok()) << surveyed.failure().message;
    const Figures& a = nominal.value().channels.at(0).segments.at(0);
    const Figures& b = surveyed.value().channels.at(0).segments.at(0);
    EXPECT_NEAR(b.startSeconds, a.startSeconds, 1e-3);
    EXPECT_NEAR(b.endSeconds, a.endSeconds, 1e-3);
    EXPECT_NEAR(b.weightedPeak2SigmaPercent, a.weightedPeak2SigmaPercent, 1e-5);
}

// A tone beyond the reach of the oscillator at the nominal tone (a 1 kHz test
// tone with the nominal left at 3150 Hz) is read again at its own tone: it
// reads the figures it reads with the nominal set to it, beside a 3150 Hz
// segment measured in the one pass.
TEST_F(Recording, ToneFarFromTheNominalIsReadAtItsOwnTone) {
    ToneFile file;
    file.seconds = 50.0;
    file.stretches = {ToneStretch{1.0, 21.0, 3150.0, {{4.0, 0.1}}},
                      ToneStretch{25.0, 49.0, 1000.0, {{4.0, 0.2}}}};
    auto nominal = measure(file, MeasurementSettings{});
    ASSERT_TRUE(nominal.ok()) << nominal.failure().message;
    const auto& segments = nominal.value().channels.at(0).segments;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_FALSE(segments[0].farFromNominal);
    EXPECT_NEAR(segments[0].weightedPeak2SigmaPercent, 0.99692 * 0.1, 0.01 * 0.1);
    const Figures& far = segments[1];
    EXPECT_TRUE(far.farFromNominal);
    EXPECT_NEAR(far.meanFrequencyHz, 1000.0, 1000.0 * 1e-5);
    EXPECT_NEAR(far.unweightedPeak2SigmaPercent, 0.99692 * 0.2, 0.01 * 0.2);

    file.stretches.erase(file.stretches.begin());
    MeasurementSettings own;
    own.nominalFrequencyHz = 1000.0;
    auto alone = measure(file, own);
    ASSERT_TRUE(alone.ok()) << alone.failure().message;
    // The oscillators differ in their last digits (the survey's mean tone,
    // the nominal), and so do the figures.
    const Figures& same = alone.value().channels.at(0).segments.at(0);
    EXPECT_NEAR(far.weightedPeak2SigmaPercent, same.weightedPeak2SigmaPercent, 1e-9);
    EXPECT_NEAR(far.weightedRmsPercent, same.weightedRmsPercent, 1e-9);
    EXPECT_NEAR(far.meanFrequencyHz, same.meanFrequencyHz, 1e-6);
}

}  // namespace
}  // namespace vorelspin::meter
