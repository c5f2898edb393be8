// Where the pass cuts a recording into spans changes nothing that is found or
// read: the same events (a dropout, a glide into the tone, a level step, a
// change of tone) at offsets around a span's edge, read in spans of 30 s,
// 120 s and as one span, on one thread and on four, find the same segments
// and read the same figures; and a long recording reads bit for bit the same
// on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "meter/measure/measurement.h"
#include "support/fm_tone_file.h"
#include "support/measured_tone_file.h"

namespace vorelspin::meter {
namespace {

using testing::Modulation;
using testing::ToneFile;
using testing::ToneStretch;

// Longer than any recording here: the whole file in one span.
constexpr double kWholeFileSpan = 1.0e6;

// Two readings of the same recording: the same segments to the frame, and
// every figure, timeline row and plot point within `relative` of the other
// (0: bit for bit).
class SameReading {
  public:
    explicit SameReading(double relative) : relative_(relative) {}

    void expect(const RecordingMeasurement& a, const RecordingMeasurement& b) const {
        ASSERT_EQ(a.channels.size(), b.channels.size());
        for (std::size_t c = 0; c < a.channels.size(); ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            expectChannel(a.channels[c], b.channels[c]);
        }
        ASSERT_EQ(a.refusals.size(), b.refusals.size());
        for (std::size_t i = 0; i < a.refusals.size(); ++i) {
            EXPECT_EQ(a.refusals[i].message, b.refusals[i].message);
        }
    }

    // The segments alone, their figures and the short ones.
    void expectSegments(const RecordingMeasurement& a, const RecordingMeasurement& b) const {
        ASSERT_EQ(a.channels.size(), b.channels.size());
        for (std::size_t c = 0; c < a.channels.size(); ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            expectSegmentsOf(a.channels[c], b.channels[c]);
        }
    }

  private:
    void expectSegmentsOf(const ChannelMeasurement& a, const ChannelMeasurement& b) const {
        EXPECT_EQ(a.channel, b.channel);
        ASSERT_EQ(a.segments.size(), b.segments.size());
        for (std::size_t i = 0; i < a.segments.size(); ++i) {
            SCOPED_TRACE("segment " + std::to_string(i));
            // Segment edges come from the survey's blocks: exact.
            EXPECT_EQ(a.segments[i].startSeconds, b.segments[i].startSeconds);
            EXPECT_EQ(a.segments[i].endSeconds, b.segments[i].endSeconds);
            expectFigures(a.segments[i], b.segments[i]);
        }
        ASSERT_EQ(a.shortSegments.size(), b.shortSegments.size());
        for (std::size_t i = 0; i < a.shortSegments.size(); ++i) {
            EXPECT_EQ(a.shortSegments[i].startSeconds, b.shortSegments[i].startSeconds);
            EXPECT_EQ(a.shortSegments[i].endSeconds, b.shortSegments[i].endSeconds);
        }
    }

    void expectChannel(const ChannelMeasurement& a, const ChannelMeasurement& b) const {
        expectSegmentsOf(a, b);
        ASSERT_EQ(a.timeline.size(), b.timeline.size());
        for (std::size_t i = 0; i < a.timeline.size(); ++i) {
            SCOPED_TRACE("window " + std::to_string(i));
            expectFigures(a.timeline[i], b.timeline[i]);
        }
        ASSERT_EQ(a.plot.has_value(), b.plot.has_value());
        if (a.plot) {
            expectSeries("time", a.plot->trace.timeSeconds, b.plot->trace.timeSeconds);
            expectSeries("unweighted", a.plot->trace.unweightedPercent, b.plot->trace.unweightedPercent);
            expectSeries("weighted", a.plot->trace.weightedPercent, b.plot->trace.weightedPercent);
            // An interval a span's edge cuts has one range, from both spans.
            expectSeries("unweighted low", a.plot->trace.unweightedLowPercent,
                         b.plot->trace.unweightedLowPercent);
            expectSeries("unweighted high", a.plot->trace.unweightedHighPercent,
                         b.plot->trace.unweightedHighPercent);
            expectSeries("weighted low", a.plot->trace.weightedLowPercent,
                         b.plot->trace.weightedLowPercent);
            expectSeries("weighted high", a.plot->trace.weightedHighPercent,
                         b.plot->trace.weightedHighPercent);
            expectSeries("spectrum Hz", a.plot->spectrumFrequencyHz, b.plot->spectrumFrequencyHz);
            expectSeries("spectrum", a.plot->spectrumAmplitudePercent,
                         b.plot->spectrumAmplitudePercent);
        }
    }

    void expectFigures(const Figures& a, const Figures& b) const {
        near("start", a.startSeconds, b.startSeconds, relative_);
        near("end", a.endSeconds, b.endSeconds, relative_);
        near("mean", a.meanFrequencyHz, b.meanFrequencyHz, relative_);
        EXPECT_EQ(a.nominalFrequencyHz, b.nominalFrequencyHz);
        near("speed error", a.speedErrorPercent, b.speedErrorPercent, relative_);
        EXPECT_EQ(a.farFromNominal, b.farFromNominal);
        nearOptional("drift span", a.driftSpanPercent, b.driftSpanPercent, relative_);
        nearOptional("drift rms", a.driftRmsPercent, b.driftRmsPercent, relative_);
        near("weighted peak", a.weightedPeak2SigmaPercent, b.weightedPeak2SigmaPercent, relative_);
        near("weighted rms", a.weightedRmsPercent, b.weightedRmsPercent, relative_);
        near("flutter", a.flutterRmsPercent, b.flutterRmsPercent, relative_);
        near("unweighted peak", a.unweightedPeak2SigmaPercent, b.unweightedPeak2SigmaPercent,
             relative_);
        near("wow", a.wowRmsPercent, b.wowRmsPercent, relative_);
        ASSERT_EQ(a.spectrumPeaks.size(), b.spectrumPeaks.size());
        for (std::size_t k = 0; k < a.spectrumPeaks.size(); ++k) {
            near("line Hz", a.spectrumPeaks[k].frequencyHz, b.spectrumPeaks[k].frequencyHz,
                 relative_);
            near("line %", a.spectrumPeaks[k].amplitudePercent, b.spectrumPeaks[k].amplitudePercent,
                 relative_);
        }
        nearOptional("revolution", a.revolutionHz, b.revolutionHz, relative_);
        nearOptional("once per revolution", a.oncePerRevolutionPercent, b.oncePerRevolutionPercent,
                     relative_);
        // A dropout is listed once, by the span that owns its first sample.
        ASSERT_EQ(a.dropouts.size(), b.dropouts.size());
        for (std::size_t k = 0; k < a.dropouts.size(); ++k) {
            near("dropout start", a.dropouts[k].startSeconds, b.dropouts[k].startSeconds,
                 relative_);
            near("dropout length", a.dropouts[k].durationSeconds, b.dropouts[k].durationSeconds,
                 relative_);
        }
    }

    // A trace's points pass through zero: each is held to the trace's own
    // scale, its largest magnitude.
    void expectSeries(const char* name, const std::vector<double>& a,
                      const std::vector<double>& b) const {
        ASSERT_EQ(a.size(), b.size()) << name;
        const double scale = largestOf(a, b);
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (relative_ == 0.0) {
                EXPECT_EQ(a[i], b[i]) << name << " " << i;
            } else {
                EXPECT_LE(std::fabs(a[i] - b[i]), relative_ * scale)
                    << name << " " << i << ": " << a[i] << " and " << b[i];
            }
        }
    }

    // The largest magnitude of two traces of one length.
    static double largestOf(const std::vector<double>& a, const std::vector<double>& b) {
        double largest = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            largest = std::max({largest, std::fabs(a[i]), std::fabs(b[i])});
        }
        return largest;
    }

    static void near(const char* name, double a, double b, double relative) {
        if (relative == 0.0) {
            EXPECT_EQ(a, b) << name;
        } else {
            EXPECT_LE(std::fabs(a - b), relative * std::max(std::fabs(a), std::fabs(b)))
                << name << ": " << a << " and " << b;
        }
    }

    static void nearOptional(const char* name, const std::optional<double>& a,
                             const std::optional<double>& b, double relative) {
        ASSERT_EQ(a.has_value(), b.has_value()) << name;
        if (a) {
            near(name, *a, *b, relative);
        }
    }

    double relative_;
};

// The timeline and the plot asked for, the whole file read as one span.
MeasurementSettings everythingInOneSpan() {
    MeasurementSettings settings;
    settings.wantTimeline = true;
    settings.wantPlotSeries = true;
    settings.spanSeconds = kWholeFileSpan;
    return settings;
}

Result<RecordingMeasurement> measureFile(const ToneFile& file,
                                         const MeasurementSettings& settings) {
    return testing::measureToneFile(file, settings, "edges.wav");
}

// 8 kHz, 16-bit mono: short enough to read in many layouts in seconds.
ToneFile shortRecording(double seconds, std::vector<ToneStretch> stretches) {
    ToneFile file;
    file.sampleRate = 8000;
    file.bitsPerSample = 16;
    file.seconds = seconds;
    file.stretches = std::move(stretches);
    return file;
}

// Wow and a slow line in every stretch, so that each figure stands well
// above the floor and a difference between readings shows.
const std::vector<Modulation> kWow = {{4.0, 0.1}, {0.55, 0.05}};

// The events, at `at` seconds into a recording of `seconds`. Every event
// time used is a multiple of 20 ms, where both 3150 Hz and 2000 Hz have
// whole cycles from 0: a stretch that starts there goes on in phase.
ToneFile dropoutAt(double at, double seconds) {
    return shortRecording(seconds, {ToneStretch{0.0, at, 3150.0, kWow},
                                    ToneStretch{at + 0.02, seconds, 3150.0, kWow}});
}

// From 1 kHz, beyond the nominal oscillator's reach, up into 3150 Hz over
// 8 s: runs that a survey opens within the glide depend on where it starts.
ToneFile glideInto(double at, double seconds) {
    ToneStretch glide{at - 8.0, at, 1000.0, {}};
    glide.sweepToHz = 3150.0;
    return shortRecording(seconds, {ToneStretch{0.0, at - 8.0, 1000.0, kWow}, glide,
                                    ToneStretch{at, seconds, 3150.0, kWow}});
}

ToneFile levelStepAt(double at, double seconds) {
    ToneStretch quiet{at, seconds, 3150.0, kWow};
    quiet.level = 0.05;
    return shortRecording(seconds, {ToneStretch{0.0, at, 3150.0, kWow}, quiet});
}

// To 2 kHz, a segment of its own read at its own tone.
ToneFile toneChangeAt(double at, double seconds) {
    return shortRecording(
        seconds, {ToneStretch{0.0, at, 3150.0, kWow}, ToneStretch{at, seconds, 2000.0, kWow}});
}

struct EdgeEvent {
    const char* name;
    ToneFile (*write)(double at, double seconds);
    std::size_t dropouts;  // listed in one reading of the whole file
};

void PrintTo(const EdgeEvent& event, std::ostream* out) {
    *out << event.name;
}

class SpanEdges : public ::testing::TestWithParam<EdgeEvent> {};

// The spans' reading agrees with one reading of the whole to rounding: a
// span's band filters, started from rest before its own samples, have
// forgotten that start to 1e-12 of it by then, and the figures that carry it
// longest (the wow, the unweighted band's percentile over a 5 s window, the
// slow lines) carry it at most ten times over. The plot's points, the
// spectrum's among them, are each held to the largest of their trace: below
// the unweighted band's 0.2 Hz edge the spectrum is divided by the band's
// small gain there, and what is left of the start-up shows that much larger
// beside points that are themselves near nothing.
constexpr double kRoundingAgreement = 1e-9;

// The event just before, at and just after the edge at 120 s (an edge of
// 30 s spans too), inside the warm-up read again before the span that starts
// there, and at 60 s, the middle of a 120 s span and an edge of 30 s spans;
// read in spans of 30 s and 120 s, on one thread and on four, and of 117.5 s
// and 119.7 s, which cut the timeline window of 115-120 s in two (a run that
// ends 0.3 s past the cut is seen to close by the span before, and keeps
// samples of the next), it finds the segments and reads the figures of the
// whole file read as one span.
TEST_P(SpanEdges, AnEventNearAnEdgeReadsAsInOneSpan) {
    const EdgeEvent& event = GetParam();
    const double seconds = 130.0;
    const SameReading same(kRoundingAgreement);
    struct Cut {
        double spanSeconds;
        unsigned threads;
    };
    const Cut cuts[] = {{30.0, 4}, {120.0, 1}, {120.0, 4}, {117.5, 4}, {119.7, 4}};
    for (const double at : {110.0, 119.98, 120.0, 120.02, 60.0}) {
        SCOPED_TRACE(std::string(event.name) + " at " + std::to_string(at) + " s");
        const ToneFile file = event.write(at, seconds);
        MeasurementSettings settings;
        settings.wantTimeline = true;
        settings.wantPlotSeries = true;
        settings.spanSeconds = kWholeFileSpan;
        auto whole = measureFile(file, settings);
        ASSERT_TRUE(whole.ok()) << whole.failure().message;
        ASSERT_FALSE(whole.value().channels.at(0).segments.empty());
        std::size_t dropouts = 0;
        for (const Figures& segment : whole.value().channels.at(0).segments) {
            dropouts += segment.dropouts.size();
        }
        EXPECT_EQ(dropouts, event.dropouts);
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(std::to_string(cut.spanSeconds) + " s spans on " +
                         std::to_string(cut.threads) + " threads");
            settings.spanSeconds = cut.spanSeconds;
            settings.threadCount = cut.threads;
            auto read = measureFile(file, settings);
            ASSERT_TRUE(read.ok()) << read.failure().message;
            same.expect(whole.value(), read.value());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Events, SpanEdges,
    ::testing::Values(EdgeEvent{"dropout", dropoutAt, 1}, EdgeEvent{"glide", glideInto, 0},
                      EdgeEvent{"level_step", levelStepAt, 0},
                      EdgeEvent{"tone_change", toneChangeAt, 0}),
    [](const ::testing::TestParamInfo<EdgeEvent>& event) { return std::string(event.param.name); });

// The longest spectrum frames, 32768 spectrum samples at half the deviation
// rate, end every 16384 of them, where the frame's last deviation sample is
// 32768 k - 2. A span that starts just before such an end cuts that frame from
// samples it read before its own: it must reach back the frame's length past
// its bands' start-up at that rate.
struct FrameEdge {
    int sampleRate;
    double deviationRate;  // sampleRate over the demodulator's decimation
    double spanSeconds;    // whole 5 s windows
    double seconds;
};

void PrintTo(const FrameEdge& edge, std::ostream* out) {
    *out << edge.sampleRate << " Hz";
}

class FrameEdges : public ::testing::TestWithParam<FrameEdge> {};

// At 11.025 and 22.05 kHz (3675 Hz of deviation, frames of 17.8 s) the frame
// ending at deviation sample 294910 is 910 samples (0.25 s) into the span
// that starts at 80 s; at 8 kHz (4000 Hz, 16.4 s) the frame ending at 360446
// is 446 samples (0.11 s) into the span at 90 s. Read in those spans, the
// segment averages the same frames as one reading of the whole, and so does
// its plot's spectrum.
TEST_P(FrameEdges, AFrameEndingJustAfterASpanStartIsCountedAsInOneReading) {
    const FrameEdge& edge = GetParam();
    ToneFile file = shortRecording(edge.seconds, {ToneStretch{0.0, edge.seconds, 3150.0, kWow}});
    file.sampleRate = edge.sampleRate;
    const double lastOfFrame =
        std::ceil(edge.spanSeconds * edge.deviationRate / 32768.0) * 32768.0 - 2.0;
    ASSERT_LT(lastOfFrame / edge.deviationRate - edge.spanSeconds, 0.5);
    MeasurementSettings settings = everythingInOneSpan();
    auto whole = measureFile(file, settings);
    ASSERT_TRUE(whole.ok()) << whole.failure().message;
    ASSERT_EQ(whole.value().channels.at(0).segments.size(), 1u);
    settings.spanSeconds = edge.spanSeconds;
    auto read = measureFile(file, settings);
    ASSERT_TRUE(read.ok()) << read.failure().message;
    SameReading(kRoundingAgreement).expect(whole.value(), read.value());
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameEdges,
                         ::testing::Values(FrameEdge{11025, 3675.0, 80.0, 100.0},
                                           FrameEdge{22050, 3675.0, 80.0, 100.0},
                                           FrameEdge{8000, 4000.0, 90.0, 110.0}),
                         [](const ::testing::TestParamInfo<FrameEdge>& edge) {
                             return std::to_string(edge.param.sampleRate) + "Hz";
                         });

// Seven minutes with drift, slow wow and lines, in spans of 30 s, 120 s and
// 200 s, and of 77.5 s, which cut timeline windows in two: on 2, 3 and 16
// threads each reads to the bit what one thread reads, and each reads what
// the whole file read as one span reads, to rounding.
TEST(SpanThreads, ALongRecordingReadsTheSameOnAnyThreads) {
    ToneFile file;
    file.sampleRate = 8000;
    file.bitsPerSample = 16;
    file.seconds = 420.0;
    ToneStretch tone{0.0, 420.0, 3150.0, {{0.3, 0.04}, {0.55, 0.03}, {4.0, 0.08}, {12.0, 0.01}}};
    tone.driftPerSecond = 2e-6;
    file.stretches = {tone};
    const std::string path = testing::testFilePath("long.wav");
    ASSERT_TRUE(testing::writeToneFile(path, file));
    MeasurementSettings settings = everythingInOneSpan();
    auto reference = measureRecording(path, settings);
    ASSERT_TRUE(reference.ok()) << reference.failure().message;
    const SameReading bitForBit(0.0);
    const SameReading asOneReading(kRoundingAgreement);
    for (const double span : {30.0, 120.0, 200.0, 77.5}) {
        SCOPED_TRACE(std::to_string(span) + " s spans");
        settings.spanSeconds = span;
        settings.threadCount = 1;
        auto one = measureRecording(path, settings);
        ASSERT_TRUE(one.ok()) << one.failure().message;
        asOneReading.expect(reference.value(), one.value());
        for (const unsigned threads : {2u, 3u, 16u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            settings.threadCount = threads;
            auto many = measureRecording(path, settings);
            ASSERT_TRUE(many.ok()) << many.failure().message;
            bitForBit.expect(one.value(), many.value());
        }
    }
    std::remove(path.c_str());
}

// The timeline's window does not move the spans' cuts: seven minutes read in
// spans of 100 s with windows of 5 s and of 7 s (which do not divide 100 s),
// on one thread and on three, read the same segments to the bit.
TEST(SpanWindows, TheTimelineWindowDoesNotMoveTheSpans) {
    ToneFile file;
    file.sampleRate = 8000;
    file.bitsPerSample = 16;
    file.seconds = 420.0;
    file.stretches = {ToneStretch{0.0, 420.0, 3150.0, {{0.3, 0.04}, {0.55, 0.03}, {4.0, 0.08}}}};
    const std::string path = testing::testFilePath("windows.wav");
    ASSERT_TRUE(testing::writeToneFile(path, file));
    MeasurementSettings settings;
    settings.wantTimeline = true;
    settings.spanSeconds = 100.0;
    auto fives = measureRecording(path, settings);
    ASSERT_TRUE(fives.ok()) << fives.failure().message;
    const SameReading bitForBit(0.0);
    settings.windowSeconds = 7.0;
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        settings.threadCount = threads;
        auto sevens = measureRecording(path, settings);
        ASSERT_TRUE(sevens.ok()) << sevens.failure().message;
        ASSERT_FALSE(sevens.value().channels.at(0).timeline.empty());
        bitForBit.expectSegments(fives.value(), sevens.value());
    }
    std::remove(path.c_str());
}

// A window the spans' cuts fall in is merged from both spans' parts, its
// frames counted from its first sample: read in spans of 100 s with windows
// of 58 s, nearly as long as what a span keeps of its warm-up (58.9 s at 4 kHz
// of deviation), the timeline reads as in one reading of the whole.
TEST(SpanWindows, ALongWindowCutBySpansReadsAsInOneSpan) {
    const ToneFile file = shortRecording(300.0, {ToneStretch{0.0, 300.0, 3150.0, kWow}});
    MeasurementSettings settings = everythingInOneSpan();
    settings.windowSeconds = 58.0;
    auto whole = measureFile(file, settings);
    ASSERT_TRUE(whole.ok()) << whole.failure().message;
    ASSERT_GE(whole.value().channels.at(0).timeline.size(), 4u);
    settings.spanSeconds = 100.0;
    auto read = measureFile(file, settings);
    ASSERT_TRUE(read.ok()) << read.failure().message;
    SameReading(kRoundingAgreement).expect(whole.value(), read.value());
}

}  // namespace
}  // namespace vorelspin::meter
