// The upward zero-crossing scan that both the reference frequency and every
// chunk measurement rest on.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "analysis/crossings.h"

namespace vorelspin {
namespace {

struct ScanCase {
    const char* name;
    std::vector<double> samples;
    std::int32_t from;
    std::int32_t to;
    std::int32_t first;
    std::int32_t last;
    std::int32_t cycles;
};

// A crossing is named by its first positive sample and needs the sample
// before it to be at or below zero; both comparisons are ordered, so a
// not-a-number sample never takes part in a crossing.
TEST(Crossings, UpwardCrossingRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ScanCase cases[] = {
        {"zero then positive", {0.0, 0.3}, 1, 2, 1, 1, 0},
        {"negative zero then positive", {-0.0, 0.3}, 1, 2, 1, 1, 0},
        {"negative then zero", {-0.3, 0.0}, 1, 2, -10, -10, 0},
        {"negative, zero, then positive", {-0.3, 0.0, 0.2}, 1, 3, 2, 2, 0},
        {"two zeros", {0.0, 0.0}, 1, 2, -10, -10, 0},
        {"a run of zeros is crossed at its first positive",
         {-0.3, 0.0, 0.0, 0.0, 0.5},
         1,
         5,
         4,
         4,
         0},
        {"downward and flat positive changes", {0.3, -0.3, -0.3, 0.3, 0.3, 0.1}, 1, 6, 3, 3, 0},
        {"not-a-number on either side", {nan, 0.5, -0.5, nan}, 1, 4, -10, -10, 0},
        {"crossings two apart are both found", {-1.0, 1.0, -1.0, 1.0, -1.0, 1.0}, 1, 6, 1, 5, 2},
        {"crossing into the first examined index", {-1.0, 1.0, 1.0, 1.0}, 1, 4, 1, 1, 0},
        {"crossing into the end index is not examined", {-1.0, -1.0, -1.0, 1.0}, 1, 3, -10, -10, 0},
        {"crossing into the last examined index", {-1.0, -1.0, -1.0, 1.0}, 1, 4, 3, 3, 0},
        {"a crossing before from is outside", {-1.0, 1.0, -1.0, 1.0}, 2, 4, 3, 3, 0},
        {"from compares with the sample before it", {5.0, -1.0, 1.0, -1.0}, 2, 4, 2, 2, 0},
        {"empty range", {-1.0, 1.0, -1.0, 1.0}, 3, 3, -10, -10, 0},
        {"reversed range", {-1.0, 1.0, -1.0, 1.0}, 3, 1, -10, -10, 0},
        {"cycles count the periods between first and last",
         {-0.5, 0.5, 0.5, -0.5, 0.5, 0.5, -0.5, 0.5, -0.5, 0.0, 0.5, 0.5},
         1,
         12,
         1,
         10,
         3},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CrossingTally tally = scanUpwardCrossings(c.samples.data(), c.from, c.to);
        EXPECT_EQ(tally.firstCrossing, c.first);
        EXPECT_EQ(tally.lastCrossing, c.last);
        EXPECT_EQ(tally.cycles, c.cycles);
    }
}

// The scan looks at several indices at once; whatever the range's length and
// where its crossings fall among them, the tally must be that of examining
// every index in turn. Samples come from a small alphabet so that zeros,
// signed zeros, not-a-number and crossings two apart all occur often.
TEST(Crossings, AnyRangeGivesTheTallyOfAnIndexByIndexScan) {
    const double alphabet[] = {
        -1.0, -0.25, -0.0, 0.0, 0.25, 1.0, std::numeric_limits<double>::quiet_NaN()};
    std::mt19937 random(20261221);
    std::uniform_int_distribution<int> pick(0, 6);
    for (int trial = 0; trial < 20000; ++trial) {
        // Lengths up to three spans of 64 indices and their remainders.
        std::vector<double> samples(static_cast<std::size_t>(2 + trial % 211));
        for (double& sample : samples) {
            sample = alphabet[pick(random)];
        }
        const auto size = static_cast<std::int32_t>(samples.size());
        const std::int32_t from = 1 + trial % 3;
        const std::int32_t to = size - (trial / 3) % 3;
        CrossingTally expected;
        for (std::int32_t i = from; i < to; ++i) {
            if (samples[static_cast<std::size_t>(i - 1)] <= 0.0 &&
                samples[static_cast<std::size_t>(i)] > 0.0) {
                expected.cycles += expected.firstCrossing < 0 ? 0 : 1;
                expected.firstCrossing = expected.firstCrossing < 0 ? i : expected.firstCrossing;
                expected.lastCrossing = i;
            }
        }
        const CrossingTally tally = scanUpwardCrossings(samples.data(), from, to);
        ASSERT_EQ(tally.firstCrossing, expected.firstCrossing) << "trial " << trial;
        ASSERT_EQ(tally.lastCrossing, expected.lastCrossing) << "trial " << trial;
        ASSERT_EQ(tally.cycles, expected.cycles) << "trial " << trial;
    }
}

}  // namespace
}  // namespace vorelspin
