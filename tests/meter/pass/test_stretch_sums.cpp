// The plot trace: a range per plot interval of every sample added, the
// interval a span's edge cuts merged from both pieces exactly as one piece
// would hold it, and the traces of two segments kept apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "meter/pass/stretch_sums.h"

namespace vorelspin::meter {
namespace {

constexpr int kSamples = 60;
constexpr int kPerInterval = 7;

// Sample i of a trace that swings both ways within each interval.
void addSample(PlotTrace& trace, int i) {
    const double seconds = 0.01 * i;
    trace.add(i / kPerInterval, seconds, std::sin(1.3 * i), std::cos(2.1 * i) + 0.5);
}

void expectSame(const PlotTrace& a, const PlotTrace& b, const std::string& name) {
    EXPECT_EQ(a.timeSeconds, b.timeSeconds) << name;
    EXPECT_EQ(a.unweightedPercent, b.unweightedPercent) << name;
    EXPECT_EQ(a.weightedPercent, b.weightedPercent) << name;
    EXPECT_EQ(a.unweightedLowPercent, b.unweightedLowPercent) << name;
    EXPECT_EQ(a.unweightedHighPercent, b.unweightedHighPercent) << name;
    EXPECT_EQ(a.weightedLowPercent, b.weightedLowPercent) << name;
    EXPECT_EQ(a.weightedHighPercent, b.weightedHighPercent) << name;
    EXPECT_EQ(a.firstInterval, b.firstInterval) << name;
    EXPECT_EQ(a.lastInterval, b.lastInterval) << name;
}

TEST(PlotTrace, EachIntervalHoldsItsFirstSampleAndTheRangeOfAll) {
    PlotTrace trace;
    for (const double value : {0.2, -0.3, 0.7, 0.1}) {
        trace.add(4, 1.0, value, -value);
    }
    trace.add(5, 2.0, 0.05, 0.06);
    ASSERT_EQ(trace.timeSeconds.size(), 2u);
    EXPECT_EQ(trace.timeSeconds[0], 1.0);
    EXPECT_EQ(trace.unweightedPercent[0], 0.2);
    EXPECT_EQ(trace.unweightedLowPercent[0], -0.3);
    EXPECT_EQ(trace.unweightedHighPercent[0], 0.7);
    EXPECT_EQ(trace.weightedPercent[0], -0.2);
    EXPECT_EQ(trace.weightedLowPercent[0], -0.7);
    EXPECT_EQ(trace.weightedHighPercent[0], 0.3);
    EXPECT_EQ(trace.unweightedHighPercent[1], 0.05);
    EXPECT_EQ(trace.firstInterval, 4);
    EXPECT_EQ(trace.lastInterval, 5);
}

// Cut after every sample, at an interval's edge or inside it: the two pieces
// merged are the one piece, bit for bit.
TEST(PlotTrace, PiecesCutAnywhereMergeIntoTheWhole) {
    PlotTrace whole;
    for (int i = 0; i < kSamples; ++i) {
        addSample(whole, i);
    }
    ASSERT_EQ(whole.timeSeconds.size(),
              static_cast<std::size_t>((kSamples - 1) / kPerInterval + 1));
    for (int cut = 0; cut <= kSamples; ++cut) {
        PlotTrace earlier, later;
        for (int i = 0; i < kSamples; ++i) {
            addSample(i < cut ? earlier : later, i);
        }
        earlier.merge(later);
        expectSame(whole, earlier, "cut at " + std::to_string(cut));
    }
}

// Two segments that share a plot interval (a short gap inside it) stay two
// entries: each is scaled to its own mean speed.
TEST(PlotTrace, SegmentsAppendedKeepTheirIntervalsApart) {
    PlotTrace first, second;
    first.add(3, 1.0, 0.4, 0.1);
    second.add(3, 1.1, -0.2, 0.3);
    first.append(second);
    ASSERT_EQ(first.timeSeconds.size(), 2u);
    EXPECT_EQ(first.unweightedHighPercent[0], 0.4);
    EXPECT_EQ(first.unweightedLowPercent[1], -0.2);
}

TEST(PlotTrace, ScaledRangesKeepTheirOrder) {
    PlotTrace trace;
    trace.add(0, 0.0, 0.5, -0.25);
    trace.add(0, 0.1, -0.5, 0.25);
    trace.scale(0.5);
    EXPECT_EQ(trace.unweightedPercent[0], 0.25);
    EXPECT_EQ(trace.unweightedLowPercent[0], -0.25);
    EXPECT_EQ(trace.unweightedHighPercent[0], 0.25);
    EXPECT_EQ(trace.weightedLowPercent[0], -0.125);
    EXPECT_EQ(trace.weightedHighPercent[0], 0.125);
}

}  // namespace
}  // namespace vorelspin::meter
