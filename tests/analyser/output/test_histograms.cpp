// Histograms.csv and the 95 % limits from deviation series injected into the
// workspace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "output/histograms.h"
#include "run/workspace.h"
#include "support/fixtures.h"

namespace vorelspin {
namespace {

using testing::CapturedConsole;
using testing::readLines;
using testing::splitFields;
using testing::TempDir;

constexpr std::size_t kFirstChunk = 100;
constexpr std::size_t kLastChunk = 899;
constexpr int kCentre = 250;
constexpr int kOffScale = -1;

// A value in ten-thousandths as "%6.4lf" prints it, built from the digits.
std::string fixed4(long long tenThousandths) {
    const bool negative = tenThousandths < 0;
    const long long magnitude = negative ? -tenThousandths : tenThousandths;
    std::string decimals = std::to_string(magnitude % 10000);
    decimals.insert(0, 4 - decimals.size(), '0');
    return std::string(negative ? "-" : "") + std::to_string(magnitude / 10000) + "." + decimals;
}

// Bin b is labelled (b - 250) / 500 percent: 0.002 steps, 20 ten-thousandths.
std::string binLabel(int bin) {
    return fixed4(static_cast<long long>(bin - kCentre) * 20);
}

void fillChunks(Series& series, double value) {
    for (std::size_t i = kFirstChunk; i <= kLastChunk; ++i) {
        series[i] = value;
    }
}

struct HistogramRun {
    TempDir folder;
    CapturedConsole console;
    std::unique_ptr<AnalysisWorkspace> workspace = std::make_unique<AnalysisWorkspace>();
    std::string consoleText;
    // Fields 2 and 3 of each row, by bin.
    std::vector<std::pair<std::string, std::string>> shares;

    HistogramRun() {
        workspace->outputDirectory = folder.path().string();
        console.attach(*workspace);
    }

    // Writes, then checks the table's shape: 501 rows of three fields whose
    // first field is the bin value.
    void write() {
        writeHistogramsAndLimits(*workspace);
        consoleText = console.text();
        const std::vector<std::string> lines = readLines(folder / "Histograms.csv");
        ASSERT_EQ(lines.size(), 501u);
        for (int bin = 0; bin < 501; ++bin) {
            const std::vector<std::string> fields =
                splitFields(lines[static_cast<std::size_t>(bin)]);
            ASSERT_EQ(fields.size(), 3u) << "bin " << bin;
            ASSERT_EQ(fields[0], binLabel(bin)) << "bin " << bin;
            shares.emplace_back(fields[1], fields[2]);
        }
    }

    std::string line(const std::string& start) const {
        const std::size_t at = consoleText.find(start);
        if (at == std::string::npos) {
            return "";
        }
        return consoleText.substr(at, consoleText.find('\n', at) - at);
    }
};

// Every row shows 0.0000 except those listed.
void expectShares(const HistogramRun& run,
                  const std::vector<std::pair<int, std::pair<std::string, std::string>>>& rows) {
    for (int bin = 0; bin < 501; ++bin) {
        std::pair<std::string, std::string> expected{"0.0000", "0.0000"};
        for (const auto& row : rows) {
            if (row.first == bin) {
                expected = row.second;
            }
        }
        EXPECT_EQ(run.shares[static_cast<std::size_t>(bin)], expected) << "bin " << bin;
    }
}

TEST(Histograms, ZeroDeviationsFillTheCentreBin) {
    HistogramRun run;
    ASSERT_NO_FATAL_FAILURE(run.write());
    EXPECT_EQ(run.consoleText,
              "Histogram left + right raw count 1600\n"
              "  weighted count 1600\n"
              "Limit raw of 1600 at +/- 1 [ 0.002 percent]\n"
              "Limit weighted 1600 at +/- 1 [ 0.002 percent]\n");
    expectShares(run, {{kCentre, {"100.0000", "100.0000"}}});
    // Seven characters for negative bin values, six for the others.
    const std::vector<std::string> lines = readLines(run.folder / "Histograms.csv");
    EXPECT_EQ(lines.front(), "-0.5000, 0.0000, 0.0000");
    EXPECT_EQ(lines.back(), "0.5000, 0.0000, 0.0000");
}

struct EdgeCase {
    double value;
    int bin;  // kOffScale when outside both histograms
};

// The index is truncated toward zero: the centre bin spans -0.002 < v < 0.002
// and a nonzero multiple of 0.002 starts the bin on its side away from zero.
TEST(Histograms, BinEdgesAndOffScaleValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const EdgeCase cases[] = {
        {0.0019, 250},      {-0.0019, 250},         {0.002, 251},
        {-0.002, 249},      {0.0039, 251},          {0.004, 252},
        {0.5, 500},         {0.5019, 500},          {-0.5, 0},
        {-0.5019, 0},       {0.502, kOffScale},     {-0.502, kOffScale},
        {-100, kOffScale},  {nan, kOffScale},       {1e12, kOffScale},
        {-1e12, kOffScale}, {-infinity, kOffScale},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE("value " + std::to_string(c.value));
        HistogramRun run;
        // 800 values of each kind; the other series of each kind stays 0.0.
        fillChunks(run.workspace->rateLeft, c.value);
        fillChunks(run.workspace->weightedRight, c.value);
        ASSERT_NO_FATAL_FAILURE(run.write());
        if (c.bin == kOffScale) {
            EXPECT_EQ(run.consoleText.substr(0, run.consoleText.find("Limit")),
                      " 1600 values offscale for histogram plot.\n"
                      "Histogram left + right raw count 800\n"
                      "  weighted count 800\n");
            expectShares(run, {{kCentre, {"100.0000", "100.0000"}}});
        } else if (c.bin == kCentre) {
            EXPECT_EQ(run.line("Histogram"), "Histogram left + right raw count 1600");
            expectShares(run, {{kCentre, {"100.0000", "100.0000"}}});
        } else {
            EXPECT_EQ(run.line("Histogram"), "Histogram left + right raw count 1600");
            EXPECT_EQ(run.line("  weighted"), "  weighted count 1600");
            expectShares(run, {{kCentre, {"50.0000", "50.0000"}}, {c.bin, {"50.0000", "50.0000"}}});
        }
    }
}

TEST(Histograms, OffScaleCountPrecedesTheCountLines) {
    HistogramRun run;
    AnalysisWorkspace& w = *run.workspace;
    for (Series* series : {&w.rateLeft, &w.rateRight, &w.weightedLeft, &w.weightedRight}) {
        (*series)[kFirstChunk] = -100.0;
        (*series)[500] = 0.6;
        (*series)[kLastChunk] = -0.75;
    }
    ASSERT_NO_FATAL_FAILURE(run.write());
    EXPECT_EQ(run.consoleText,
              " 12 values offscale for histogram plot.\n"
              "Histogram left + right raw count 1594\n"
              "  weighted count 1594\n"
              "Limit raw of 1594 at +/- 1 [ 0.002 percent]\n"
              "Limit weighted 1594 at +/- 1 [ 0.002 percent]\n");
}

// Two silent channels leave the raw kind empty: its shares print 0.0000
// rather than 0/0, and its search stops at once with the sum 0.
TEST(Histograms, KindWithNoValuesPrintsZeroShares) {
    HistogramRun run;
    fillChunks(run.workspace->rateLeft, -100.0);
    fillChunks(run.workspace->rateRight, -100.0);
    ASSERT_NO_FATAL_FAILURE(run.write());
    EXPECT_EQ(run.consoleText,
              " 1600 values offscale for histogram plot.\n"
              "Histogram left + right raw count 0\n"
              "  weighted count 1600\n"
              "Limit raw beyond +/- 0.502 percent [1600 of 1600 values off-scale]\n"
              "Limit weighted 1600 at +/- 1 [ 0.002 percent]\n");
    expectShares(run, {{kCentre, {"0.0000", "100.0000"}}});
}

struct LimitCase {
    const char* name;
    std::vector<std::pair<double, int>> values;  // value and how many of the 1600
    const char* raw;
    const char* weighted;
};

// The threshold is 95 % of the kind's count, truncated; the band grows one bin
// each side until its sum reaches it, and the sum at that point is printed.
TEST(Histograms, LimitIsTheNarrowestBandHolding95Percent) {
    const LimitCase cases[] = {
        {"threshold met at once",
         {{0.0, 1520}, {0.01, 80}},
         "Limit raw of 1520 at +/- 1 [ 0.002 percent]",
         "Limit weighted 1520 at +/- 1 [ 0.002 percent]"},
        {"one value short",
         {{0.0, 1519}, {0.01, 81}},
         "Limit raw of 1600 at +/- 5 [ 0.010 percent]",
         "Limit weighted 1600 at +/- 5 [ 0.010 percent]"},
        {"1599 in range",
         {{-100.0, 1}, {0.0, 1519}, {0.01, 80}},
         "Limit raw of 1519 at +/- 1 [ 0.002 percent]",
         "Limit weighted 1519 at +/- 1 [ 0.002 percent]"},
        {"both sides",
         {{0.0021, 800}, {-0.0041, 720}, {0.1, 80}},
         "Limit raw of 1520 at +/- 2 [ 0.004 percent]",
         "Limit weighted 1520 at +/- 2 [ 0.004 percent]"},
        {"outermost bin",
         {{0.5, 1600}},
         "Limit raw of 1600 at +/- 250 [ 0.500 percent]",
         "Limit weighted 1600 at +/- 250 [ 0.500 percent]"},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        HistogramRun run;
        AnalysisWorkspace& w = *run.workspace;
        // Left chunks 100..899 first, then right, for both kinds alike.
        std::size_t slot = 0;
        for (const auto& [value, count] : c.values) {
            for (int n = 0; n < count; ++n, ++slot) {
                const std::size_t chunk = kFirstChunk + slot % 800;
                (slot < 800 ? w.rateLeft : w.rateRight)[chunk] = value;
                (slot < 800 ? w.weightedLeft : w.weightedRight)[chunk] = value;
            }
        }
        ASSERT_EQ(slot, 1600u);
        ASSERT_NO_FATAL_FAILURE(run.write());
        EXPECT_EQ(run.line("Limit raw"), c.raw);
        EXPECT_EQ(run.line("Limit weighted"), c.weighted);
    }
}

// A band of 95 % is searched among the values in range only while at most
// 5 % of the kind's 1600 are off-scale (80, leaving 1520); from 81 on, the
// kind's line says its limit lies beyond the histogram. The other kind, and
// the combined off-scale line, are not affected.
TEST(Histograms, MoreThanFivePercentOffScaleOnOneKindOnly) {
    struct BeyondCase {
        int offScale;
        bool onRawKind;
        const char* raw;
        const char* weighted;
    };
    const BeyondCase cases[] = {
        {80, true, "Limit raw of 1520 at +/- 1 [ 0.002 percent]",
         "Limit weighted 1600 at +/- 1 [ 0.002 percent]"},
        {81, true, "Limit raw beyond +/- 0.502 percent [81 of 1600 values off-scale]",
         "Limit weighted 1600 at +/- 1 [ 0.002 percent]"},
        {81, false, "Limit raw of 1600 at +/- 1 [ 0.002 percent]",
         "Limit weighted beyond +/- 0.502 percent [81 of 1600 values off-scale]"},
        {800, false, "Limit raw of 1600 at +/- 1 [ 0.002 percent]",
         "Limit weighted beyond +/- 0.502 percent [800 of 1600 values off-scale]"},
    };
    for (const BeyondCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.offScale) + (c.onRawKind ? " raw" : " weighted"));
        HistogramRun run;
        AnalysisWorkspace& w = *run.workspace;
        Series& left = c.onRawKind ? w.rateLeft : w.weightedLeft;
        // Alternately beyond each end, the way a worn machine's swings are.
        for (int n = 0; n < c.offScale; ++n) {
            left[kFirstChunk + static_cast<std::size_t>(n)] = n % 2 == 0 ? 0.6 : -0.502;
        }
        ASSERT_NO_FATAL_FAILURE(run.write());
        EXPECT_EQ(run.line("Limit raw"), c.raw);
        EXPECT_EQ(run.line("Limit weighted"), c.weighted);
        const std::string offScaleLine =
            std::to_string(c.offScale) + " values offscale for histogram plot.";
        EXPECT_EQ(run.line(" "), ' ' + offScaleLine);
    }
}

// Chunks 0..99 and 900.. would all be off-scale; only 100..899 are binned.
TEST(Histograms, OnlyChunks100To899AreCounted) {
    HistogramRun run;
    AnalysisWorkspace& w = *run.workspace;
    for (Series* series : {&w.rateLeft, &w.rateRight, &w.weightedLeft, &w.weightedRight}) {
        series->fill(-100.0);
        fillChunks(*series, 0.0);
    }
    w.rateLeft[kFirstChunk] = 0.1;
    w.rateRight[kLastChunk] = 0.1;
    w.weightedLeft[kFirstChunk] = -0.1;
    w.weightedRight[kLastChunk] = -0.1;
    ASSERT_NO_FATAL_FAILURE(run.write());
    EXPECT_EQ(run.consoleText.substr(0, run.consoleText.find("Limit")),
              "Histogram left + right raw count 1600\n"
              "  weighted count 1600\n");
    // 2 of 1600 values are 0.125 %.
    expectShares(run, {{kCentre, {"99.8750", "99.8750"}},
                       {kCentre + 50, {"0.1250", "0.0000"}},
                       {kCentre - 50, {"0.0000", "0.1250"}}});
}

}  // namespace
}  // namespace vorelspin
