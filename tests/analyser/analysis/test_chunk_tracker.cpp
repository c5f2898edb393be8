// The chunk speed tracker: which pairs each 10 ms window covers, how a window's
// crossings become a deviation, and a whole block of a tone with a known
// speed variation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/chunk_tracker.h"
#include "analysis/reference_frequency.h"
#include "input/block_loader.h"
#include "input/conditioning_filter.h"
#include "input/wav_header.h"
#include "run/stages.h"
#include "run/start_time.h"
#include "support/fixtures.h"

namespace vorelspin {
namespace {

using testing::CapturedConsole;
using testing::TempDir;

constexpr double kPi = 3.14159265358979323846;

// A block at `pairRate` whose channels rest at -0.5, so that only the
// crossings a test places exist.
struct RestingBlock {
    AnalysisWorkspace workspace;
    CapturedConsole console;

    explicit RestingBlock(std::int32_t pairRate) {
        console.attach(workspace);
        workspace.pairRate = pairRate;
        workspace.sampleInterval = 1.0 / pairRate;
        workspace.blockSize = 10 * pairRate;
        workspace.leftSamples.assign(static_cast<std::size_t>(workspace.blockSize), -0.5);
        workspace.rightSamples.assign(static_cast<std::size_t>(workspace.blockSize), -0.5);
    }
};

// A crossing at `index` from -0.5 to 0.5: its fraction is 0.5.
void placeCrossing(BlockBuffer<double>& samples, std::int32_t index) {
    samples[static_cast<std::size_t>(index)] = 0.5;
}

// The start of chunk n the way the loop forms it: 0.5 s plus n additions.
double accumulatedStart(int chunk) {
    double start = 0.5;
    for (int n = 0; n < chunk; ++n) {
        start = start + 0.01;
    }
    return start;
}

std::string fourPlaces(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%6.4lf", value);
    return text;
}

TEST(ChunkTracker, MeasuresChunksWhileTheAccumulatedStartIsBelowTheLimit) {
    RestingBlock block(48000);
    block.workspace.f0_counter = 1000.0;
    block.workspace.rateLeft.fill(7.0);
    block.workspace.rateRight.fill(7.0);

    trackChunks(block.workspace);

    EXPECT_EQ(block.console.text(), "\nNow examine chunks\nEnded with i = 902\n");
    EXPECT_EQ(block.workspace.chunkIndex, 902);
    // A channel without crossings stores -100.0 in every measured chunk, and
    // no chunk after the last is touched.
    for (std::size_t n = 0; n < kSeriesCapacity; ++n) {
        const double expected = n < 902 ? -100.0 : 7.0;
        ASSERT_EQ(block.workspace.rateLeft[n], expected) << "chunk " << n;
        ASSERT_EQ(block.workspace.rateRight[n], expected) << "chunk " << n;
    }
}

// Windows are found by dividing the accumulated start by the sample interval
// and truncating: at 48,000 pairs per second the 158th start lands one pair
// early, at 44,100 the division truncates below the product with the rate.
// The left channel has crossings on the first and the last examined index
// and measures one whole cycle; the right one has crossings on the pair
// before the window and on its end index, with one crossing inside, and so
// must see a single crossing.
TEST(ChunkTracker, WindowFollowsTheAccumulatedStart) {
    struct WindowCase {
        std::int32_t pairRate;
        int chunk;
        std::int32_t start;
        std::int32_t pairs;
    };
    const WindowCase cases[] = {
        {48000, 0, 24000, 480},   {48000, 1, 24480, 480},    {48000, 157, 99360, 480},
        {48000, 158, 99839, 480}, {48000, 901, 456479, 480}, {44100, 0, 22050, 441},
        {44100, 157, 91286, 441}, {44100, 901, 419390, 441},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.pairRate) + " pairs per second, chunk " +
                     std::to_string(c.chunk));
        RestingBlock block(c.pairRate);
        placeCrossing(block.workspace.leftSamples, c.start);
        placeCrossing(block.workspace.leftSamples, c.start + c.pairs - 1);
        placeCrossing(block.workspace.rightSamples, c.start - 1);
        placeCrossing(block.workspace.rightSamples, c.start + c.pairs / 2);
        placeCrossing(block.workspace.rightSamples, c.start + c.pairs);
        // One cycle over pairs - 1 pairs is then exactly the reference.
        block.workspace.f0_counter = c.pairRate / static_cast<double>(c.pairs - 1);

        trackChunks(block.workspace);

        const auto n = static_cast<std::size_t>(c.chunk);
        EXPECT_EQ(block.workspace.rateLeft[n], 0.0);
        EXPECT_EQ(block.workspace.rateRight[n], -100.0);
    }
}

// Chunk 0 at 48,000 pairs per second examines indices 24,000 to 24,479.
// Each case shapes one channel (the other rests without crossings) and gives
// the interpolated span it implies; with a 1000 Hz reference the first case
// is a 1005.2356 Hz chunk.
TEST(ChunkTracker, DeviationFromInterpolatedCrossings) {
    struct Sample {
        std::int32_t index;
        double value;
    };
    struct SpanCase {
        const char* name;
        std::vector<Sample> samples;
        double span;  // pairs from the first to the last crossing; 0 for none
        int cycles;
        const char* printed = nullptr;  // the deviation to four places, where known
    };
    std::vector<Sample> everyFortyEight;
    for (std::int32_t k = 24010; k < 24480; k += 48) {
        everyFortyEight.push_back({k, 0.5});
    }
    const SpanCase cases[] = {
        {"fractions 0.5 and 0.25",
         {{24099, -0.5}, {24100, 0.5}, {24147, -0.25}, {24148, 0.75}},
         48.0 - 0.5 + 0.25,
         1,
         "0.5236"},
        {"crossing on the start index uses the pair before the window",
         {{23999, -0.2}, {24000, 0.6}, {24200, 0.5}},
         200.0 - 0.25 + 0.5,
         1},
        {"crossing from an exact zero lies on that zero",
         {{24099, 0.0}, {24100, 0.5}, {24150, 0.5}},
         50.0 - 0.0 + 0.5,
         1},
        {"many cycles share the span", everyFortyEight, 432.0, 9},
        {"crossing on the end index is outside", {{24100, 0.5}, {24480, 0.5}}, 0.0, 0},
        {"single crossing", {{24300, 0.5}}, 0.0, 0},
        {"no crossing", {}, 0.0, 0},
    };
    for (const SpanCase& c : cases) {
        for (const bool onLeft : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (onLeft ? ", left" : ", right"));
            RestingBlock block(48000);
            BlockBuffer<double>& shaped =
                onLeft ? block.workspace.leftSamples : block.workspace.rightSamples;
            for (const Sample& sample : c.samples) {
                shaped[static_cast<std::size_t>(sample.index)] = sample.value;
            }
            block.workspace.f0_counter = 1000.0;
            block.workspace.chunkIndex = 3;
            block.workspace.chunkStart = 0.5;

            measureChunk(block.workspace, kChunkLength);

            const double expected =
                c.cycles > 0 ? (48000.0 / (c.span / c.cycles) / 1000.0 - 1.0) * 100.0 : -100.0;
            const double shapedRate =
                onLeft ? block.workspace.rateLeft[3] : block.workspace.rateRight[3];
            const double restingRate =
                onLeft ? block.workspace.rateRight[3] : block.workspace.rateLeft[3];
            EXPECT_NEAR(shapedRate, expected, 1e-9);
            if (c.printed != nullptr) {
                EXPECT_EQ(fourPlaces(shapedRate), c.printed);
            }
            EXPECT_EQ(restingRate, -100.0);
            EXPECT_EQ(block.console.text(), "");
        }
    }
}

// Runs the stages of an accepted start on `wav`, up to the chunk loop.
void analyseUpToChunks(AnalysisWorkspace& workspace, const std::filesystem::path& wav) {
    workspace.inputPath = wav.string();
    ASSERT_TRUE(runStagesThrough(workspace, trackChunks));
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// 12 s of a 3150 Hz tone at 48 kHz, 16-bit, whose speed varies by 0.1 % at
// 4 Hz; the block starts 1 s into the file.
class VariedTone : public ::testing::Test {
  protected:
    static constexpr std::uint32_t kRate = 48000;
    static constexpr double kTone = 3150.0;
    static constexpr double kLeftAmplitude = 0.4;
    static constexpr double kRightAmplitude = 0.3;
    static constexpr double kStart = 1.0;

    void SetUp() override {
        wav_ = folder_ / "tone.wav";
        // The polar document appends this file; without it the run would end
        // with a failed file operation after the chunks.
        testing::writeTextFile(folder_ / "PolarFooter", "# footer\n");
        testing::writeFile(
            wav_, testing::canonicalWav(kRate, 16,
                                        testing::tonePayload(kRate, 2, 12.0, kTone, kLeftAmplitude,
                                                             {{4.0, 0.1}}, kRightAmplitude)));
    }

    // A sine of amplitude a, stored as round(a x 32767 x sin) and read back
    // as a multiple of 2^-15.
    static double expectedRms(double amplitude) {
        return amplitude * 32767.0 / 32768.0 / std::sqrt(2.0);
    }

    TempDir folder_;
    std::filesystem::path wav_;
};

TEST_F(VariedTone, TranscriptFromLoadingToTheLastChunk) {
    const testing::RunResult run =
        testing::runProgram({(folder_ / "vorelspin").string(), wav_.string()}, "1\n5\n");
    ASSERT_EQ(run.exitStatus, 0) << run.console;
    const std::size_t from = run.console.find("reading from ");
    const std::size_t to = run.console.find("Ended with i = 902\n");
    ASSERT_NE(from, std::string::npos) << run.console;
    ASSERT_NE(to, std::string::npos) << run.console;
    const std::vector<std::string> lines =
        linesOf(run.console.substr(from, to + std::string("Ended with i = 902").size() - from));

    // 10 s of 48,000 pairs of two 16-bit samples; a dc below half the last
    // printed place may show either sign.
    const std::string dc = "-?0\\.0000";
    const std::string rmsLeft = fourPlaces(expectedRms(kLeftAmplitude));
    const std::string rmsRight = fourPlaces(expectedRms(kRightAmplitude));
    const std::vector<std::string> expected = {
        "reading from " + wav_.string(),
        "Loading 16bit payload",
        "Block size read = 1920000",
        "Left  dc = " + dc + "  rms = " + rmsLeft,
        "Right dc = " + dc + "  rms = " + rmsRight,
        "Apply 200Hz highpass filter\\.",
        "delta = 0\\.0258",
        "Left  (\\d+) to (\\d+) has (\\d+) cycles",
        "Right (\\d+) to (\\d+) has (\\d+) cycles",
        "Frequencies +([0-9.]+) Hz Left +([0-9.]+) Right",
        "Left chosen",
        "Found f0_counter = ([0-9.]+)",
        "",
        "Now examine chunks",
        "Ended with i = 902",
    };
    ASSERT_EQ(lines.size(), expected.size()) << run.console.substr(from);
    std::vector<std::smatch> matches(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(std::regex_match(lines[i], matches[i], std::regex(expected[i])))
            << "line " << i << ": " << lines[i];
    }

    // Each tally spans the block: the first crossing within the first period
    // (15.2 pairs), the last within the last, 31,500 periods in 10 s less the
    // partial ones at both ends. Its frequency is the rate over the mean
    // period, and the louder left channel's is the reference.
    const double period = kRate / kTone;
    for (const std::size_t i : {7u, 8u}) {
        const int first = std::stoi(matches[i][1].str());
        const int last = std::stoi(matches[i][2].str());
        const int cycles = std::stoi(matches[i][3].str());
        EXPECT_LE(first, period + 1) << lines[i];
        EXPECT_GE(last, 480000 - period - 1) << lines[i];
        EXPECT_NEAR(cycles, 31499, 1) << lines[i];
        const double frequency = kRate / (static_cast<double>(last - first) / cycles);
        EXPECT_EQ(matches[9][i - 6].str(), fourPlaces(frequency)) << lines[9];
        // Whole-pair crossings over ten seconds: within one pair in 480,000.
        EXPECT_NEAR(frequency, kTone, kTone / 480000.0) << lines[i];
    }
    EXPECT_EQ(matches[11][1].str(), matches[9][1].str());
}

// Chunk n covers the pairs from its start index on, taken from the block
// that starts at 1 s in the file; it measures the mean frequency over its
// window, so it is compared with the window mean of 0.1 x sin(2 pi 4 t).
TEST_F(VariedTone, DeviationFollowsTheSpeedVariation) {
    auto workspace = std::make_unique<AnalysisWorkspace>();
    CapturedConsole console("1\n");
    console.attach(*workspace);
    analyseUpToChunks(*workspace, wav_);
    if (HasFatalFailure()) {
        return;
    }
    // The reference is the mean over the whole block; the variation makes
    // whole cycles in 10 s, so it is the tone itself to within the one-pair
    // resolution of the block's crossings.
    EXPECT_NEAR(workspace->f0_counter, kTone, kTone / 480000.0);

    const double w = 2.0 * kPi * 4.0;
    const double length = 480.0 / kRate;
    double largest = 0.0;
    double worstError = 0.0;
    for (int n = 0; n < 902; ++n) {
        const double startIndex = std::trunc(accumulatedStart(n) / (1.0 / kRate));
        const double t0 = kStart + startIndex / kRate;
        const double meanPercent =
            0.1 * (std::cos(w * t0) - std::cos(w * (t0 + length))) / (w * length);
        // Referred to the measured reference rather than to the tone.
        const double expected =
            ((1.0 + meanPercent / 100.0) * kTone / workspace->f0_counter - 1.0) * 100.0;
        const auto at = static_cast<std::size_t>(n);
        worstError = std::max(worstError, std::fabs(workspace->rateLeft[at] - expected));
        worstError = std::max(worstError, std::fabs(workspace->rateRight[at] - expected));
        largest = std::max(largest, std::fabs(workspace->rateLeft[at]));
    }
    // What the chunk cannot resolve, in percent: linear interpolation on a
    // 3150 Hz sine sampled at 48 kHz misplaces a crossing by up to 0.0028
    // pairs, so the ~472-pair span by up to 0.0055 pairs (0.0012 %); the
    // crossings start and end up to 0.75 period (0.24 ms) off the window's
    // ends, moving the measured mean by up to 0.24 ms x 0.1 x 2 pi x 4 %/s
    // (0.0006 %); 16-bit rounding moves a crossing by about 1e-4 pairs
    // (0.00005 %). A chunk placed one 10 ms step off would be wrong by up to
    // 0.025 %, one measured without interpolation by up to 0.2 %.
    EXPECT_LT(worstError, 0.002);
    EXPECT_GT(largest, 0.09) << "the variation is not visible at all";
}

// The smallest and largest supported rates, and the common one, take every
// chunk window inside the block they loaded; the sanitizer build checks each
// access against the buffers' real sizes.
TEST(ChunkTrackerRates, EveryWindowLiesInsideTheBlock) {
    struct RateCase {
        std::uint32_t rate;
        std::uint16_t bits;
        double tone;
    };
    const RateCase cases[] = {{8000, 16, 1000.0}, {44100, 16, 3150.0}, {768000, 24, 3150.0}};
    for (const RateCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " pairs per second");
        TempDir folder;
        const auto wav = folder / "steady.wav";
        const int bytes = c.bits / 8;
        testing::writeFile(
            wav, testing::canonicalWav(c.rate, c.bits,
                                       testing::tonePayload(c.rate, bytes, 10.5, c.tone, 0.5)));
        auto workspace = std::make_unique<AnalysisWorkspace>();
        CapturedConsole console("0.25\n");
        console.attach(*workspace);

        analyseUpToChunks(*workspace, wav);
        if (HasFatalFailure()) {
            return;
        }

        ASSERT_EQ(workspace->leftSamples.size(), static_cast<std::size_t>(10 * c.rate));
        EXPECT_NE(console.text().find("Ended with i = 902\n"), std::string::npos);
        // A steady tone: every chunk measures it at the reference, which the
        // whole-pair crossings of the block fix to within one pair in 80,000
        // at the lowest rate (0.00125 %).
        for (std::size_t n = 0; n < 902; ++n) {
            ASSERT_NEAR(workspace->rateLeft[n], 0.0, 0.01) << "chunk " << n;
            ASSERT_NEAR(workspace->rateRight[n], 0.0, 0.01) << "chunk " << n;
        }
    }
}

}  // namespace
}  // namespace vorelspin
