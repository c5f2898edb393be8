// Dropouts are bridged and listed: a recording with short losses of its tone
// (zeros, or dips of 25 to 40 dB, 1 to 100 ms, anywhere, across a span's
// edge too) reads one segment over the same frames and the figures of the
// same recording without them, and lists each loss where it was written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "meter/measure/measurement.h"
#include "support/fm_tone_file.h"
#include "support/measured_tone_file.h"

namespace vorelspin::meter {
namespace {

using testing::Dip;
using testing::Modulation;
using testing::ToneFile;
using testing::ToneStretch;

constexpr double kZeros = -INFINITY;
constexpr double kSeconds = 30.0;

// 3150 Hz at -6 dBFS, 48 kHz: wow, the platter's line and flutter.
ToneFile recording(std::vector<Dip> dips) {
    ToneFile file;
    file.sampleRate = 48000;
    file.seconds = kSeconds;
    file.stretches = {
        ToneStretch{0.0, kSeconds, 3150.0, {{4.0, 0.05}, {0.556, 0.03}, {20.0, 0.01}}}};
    file.impairments.dips = std::move(dips);
    return file;
}

struct DropoutCase {
    const char* name;
    std::vector<Dip> dips;
    double spanSeconds;  // where the pass cuts the recording
};

void PrintTo(const DropoutCase& c, std::ostream* out) {
    *out << c.name;
}

// The figures move by this little against the clean recording's: the held
// out samples are a few hundred milliseconds of 20 s of steady variation,
// and the bands carried across them on a line ring out within it. Flutter,
// the smallest figure, feels the line's corners most.
constexpr double kFigureShare = 0.01;
constexpr double kFlutterShare = 0.02;
// The speed error of the clean tone is near zero: it is held to 1 % of the
// wow's depth instead.
constexpr double kSpeedErrorPercent = 0.01 * 0.05;
// A loss's edges are read where the level crosses half: within a deviation
// sample and the low-pass's rounding.
constexpr double kEdgeSeconds = 0.001;

class Dropouts : public ::testing::TestWithParam<DropoutCase> {};

TEST_P(Dropouts, AreBridgedListedAndInNoFigure) {
    const DropoutCase& c = GetParam();
    MeasurementSettings settings;
    settings.spanSeconds = c.spanSeconds;
    settings.wantTimeline = true;
    auto clean = testing::measureToneFile(recording({}), settings, "clean.wav");
    auto lossy = testing::measureToneFile(recording(c.dips), settings, "dropouts.wav");
    ASSERT_TRUE(clean.ok()) << clean.failure().message;
    ASSERT_TRUE(lossy.ok()) << lossy.failure().message;
    const auto& a = clean.value().channels.at(0);
    const auto& b = lossy.value().channels.at(0);
    ASSERT_EQ(a.segments.size(), 1u);
    ASSERT_EQ(b.segments.size(), 1u) << "the dropouts split the segment";
    EXPECT_TRUE(b.shortSegments.empty());
    const Figures& x = a.segments[0];
    const Figures& y = b.segments[0];
    EXPECT_DOUBLE_EQ(y.startSeconds, x.startSeconds);
    EXPECT_DOUBLE_EQ(y.endSeconds, x.endSeconds);
    const auto near = [](double expected, double read, double share, const char* what) {
        EXPECT_NEAR(read, expected, share * std::fabs(expected)) << what;
    };
    near(x.weightedPeak2SigmaPercent, y.weightedPeak2SigmaPercent, kFigureShare, "weighted");
    near(x.unweightedPeak2SigmaPercent, y.unweightedPeak2SigmaPercent, kFigureShare, "unweighted");
    near(x.weightedRmsPercent, y.weightedRmsPercent, kFigureShare, "WRMS");
    near(x.wowRmsPercent, y.wowRmsPercent, kFigureShare, "wow");
    near(x.flutterRmsPercent, y.flutterRmsPercent, kFlutterShare, "flutter");
    ASSERT_TRUE(x.driftRmsPercent && y.driftRmsPercent);
    near(*x.driftRmsPercent, *y.driftRmsPercent, kFigureShare, "drift");
    EXPECT_NEAR(y.speedErrorPercent, x.speedErrorPercent, kSpeedErrorPercent);
    EXPECT_TRUE(x.dropouts.empty());
    ASSERT_EQ(y.dropouts.size(), c.dips.size());
    for (std::size_t i = 0; i < c.dips.size(); ++i) {
        SCOPED_TRACE("dropout " + std::to_string(i));
        EXPECT_NEAR(y.dropouts[i].startSeconds, c.dips[i].startSeconds, kEdgeSeconds);
        EXPECT_NEAR(y.dropouts[i].durationSeconds, c.dips[i].seconds, kEdgeSeconds);
    }
    // Each also in the timeline row of the window it starts in.
    std::size_t inWindows = 0;
    for (const Figures& window : b.timeline) {
        inWindows += window.dropouts.size();
    }
    EXPECT_EQ(inWindows, c.dips.size());
    // A row of docs/known-answers.md: clean / with the dropouts.
    std::printf("| %s | %.5f / %.5f | %.5f / %.5f | %.5f / %.5f | %.5f / %.5f | %.5f / %.5f | "
                "%.5f / %.5f | %.5f / %.5f | %zu |\n",
                c.name, x.weightedPeak2SigmaPercent, y.weightedPeak2SigmaPercent,
                x.unweightedPeak2SigmaPercent, y.unweightedPeak2SigmaPercent,
                x.weightedRmsPercent, y.weightedRmsPercent, x.wowRmsPercent, y.wowRmsPercent,
                x.flutterRmsPercent, y.flutterRmsPercent, *x.driftRmsPercent,
                *y.driftRmsPercent, x.speedErrorPercent, y.speedErrorPercent, y.dropouts.size());
}

// Every dropout lies inside the segment's measured samples (from 1.7 s to
// 29.8 s); 10 s spans put edges at 10 and 20 s.
INSTANTIATE_TEST_SUITE_P(
    Losses, Dropouts,
    ::testing::Values(
        DropoutCase{"zeros", {{3.3, 0.001, kZeros}, {8.71, 0.01, kZeros}, {15.45, 0.1, kZeros}},
                    kSpanSeconds},
        DropoutCase{"dips_25_dB", {{4.1, 0.002, -25.0}, {9.05, 0.02, -25.0}, {17.3, 0.06, -25.0}},
                    kSpanSeconds},
        DropoutCase{"dips_40_dB", {{2.5, 0.005, -40.0}, {11.2, 0.05, -40.0}, {14.0, 0.1, -40.0}},
                    kSpanSeconds},
        DropoutCase{"dips_30_dB", {{7.1, 0.002, -30.0}, {12.55, 0.005, -30.0}, {16.9, 0.02, -30.0}},
                    kSpanSeconds},
        // Across the edge of 10 s spans, on it, and ending on a survey
        // block's edge.
        DropoutCase{"at_span_edges",
                    {{6.28, 0.02, kZeros}, {9.99, 0.02, kZeros}, {14.95, 0.05, kZeros}},
                    10.0},
        DropoutCase{"on_a_span_edge", {{10.0, 0.03, -30.0}, {13.2, 0.1, kZeros}}, 10.0}),
    [](const ::testing::TestParamInfo<DropoutCase>& c) { return std::string(c.param.name); });

// A loss longer than a dropout still ends the segment: 150 ms of zeros make
// two, the time between them in neither, and no dropout is listed.
TEST(LongLoss, StillSplitsTheSegment) {
    MeasurementSettings settings;
    auto read = testing::measureToneFile(recording({{14.3, 0.15, kZeros}}), settings);
    ASSERT_TRUE(read.ok()) << read.failure().message;
    const auto& segments = read.value().channels.at(0).segments;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_LT(segments[0].endSeconds, 14.3);
    EXPECT_GT(segments[1].startSeconds, 14.45);
    EXPECT_TRUE(segments[0].dropouts.empty());
    EXPECT_TRUE(segments[1].dropouts.empty());
}

}  // namespace
}  // namespace vorelspin::meter
