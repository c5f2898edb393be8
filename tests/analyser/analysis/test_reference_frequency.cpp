// The reference frequency of the whole block: its four console lines, the
// channel it chooses, and what a run does when there is no tone to refer to.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "analysis/reference_frequency.h"
#include "support/fixtures.h"

namespace vorelspin {
namespace {

using testing::CapturedConsole;
using testing::TempDir;

// A channel resting at -0.5 with one positive sample at each listed index, so
// that exactly those indices hold upward crossings.
std::vector<double> channelWithCrossings(std::size_t size, std::initializer_list<int> at) {
    std::vector<double> samples(size, -0.5);
    for (const int index : at) {
        samples[static_cast<std::size_t>(index)] = 0.5;
    }
    return samples;
}

struct Block {
    AnalysisWorkspace workspace;
    CapturedConsole console;

    Block(std::int32_t pairRate, std::int32_t blockSize, std::vector<double> left,
          std::vector<double> right, double rmsLeft, double rmsRight) {
        console.attach(workspace);
        workspace.pairRate = pairRate;
        workspace.sampleInterval = 1.0 / pairRate;
        workspace.blockSize = blockSize;
        workspace.leftSamples.assign(left.begin(), left.end());
        workspace.rightSamples.assign(right.begin(), right.end());
        workspace.rmsLeft = rmsLeft;
        workspace.rmsRight = rmsRight;
    }
};

// Crossings 16 pairs apart at 48,000 pairs per second are a 3000 Hz tone.
TEST(ReferenceFrequency, ReportsBothChannelsAndStoresTheLouder) {
    Block block(48000, 100, channelWithCrossings(100, {10, 26, 42}), std::vector<double>(100, 0.0),
                0.5, 0.0);

    findReferenceFrequency(block.workspace);

    EXPECT_EQ(block.workspace.f0_counter, 3000.0);
    EXPECT_EQ(block.workspace.stop, RunStop::none);
    EXPECT_EQ(block.console.text(),
              "Left  10 to 42 has 2 cycles\n"
              "Right -10 to -10 has 0 cycles\n"
              "Frequencies 3000.0000 Hz Left    0.0000 Right\n"
              "Left chosen\n"
              "Found f0_counter = 3000.0000\n");
}

// The period is the mean spacing of the first and last crossing, so uneven
// spacing in between does not matter and the period need not be whole.
TEST(ReferenceFrequency, MeanPeriodBetweenFirstAndLastCrossing) {
    Block block(44100, 200, channelWithCrossings(200, {3, 11, 36}), channelWithCrossings(200, {7}),
                0.1, 0.2);

    findReferenceFrequency(block.workspace);

    // Left: 33 pairs over 2 cycles; right has a single crossing, so no period.
    EXPECT_EQ(block.console.text(),
              "Left  3 to 36 has 2 cycles\n"
              "Right 7 to 7 has 0 cycles\n"
              "Frequencies 2672.7273 Hz Left    0.0000 Right\n"
              "Right chosen\n"
              "Found f0_counter = 0.0000\n"
              "\nNo test tone found in this block!\n");
    EXPECT_EQ(block.workspace.f0_counter, 0.0)
        << "the louder channel is chosen even without a frequency";
    EXPECT_EQ(block.workspace.stop, RunStop::noTone);
}

// The whole block is scanned: the pair (0, 1) is its first, the pair
// (blockSize - 2, blockSize - 1) its last; a sign change into the sample after
// the block is outside it.
TEST(ReferenceFrequency, ScansExactlyTheBlock) {
    constexpr std::int32_t kBlockSize = 40;
    std::vector<double> left = channelWithCrossings(kBlockSize, {1, kBlockSize - 1});
    // Room for one sample after the block, positive after a negative last one.
    std::vector<double> right = channelWithCrossings(kBlockSize + 1, {5, 21, kBlockSize});
    Block block(8000, kBlockSize, std::move(left), std::move(right), 0.3, 0.2);

    findReferenceFrequency(block.workspace);
    EXPECT_EQ(block.workspace.f0_counter, 8000.0 / 38.0);
    EXPECT_EQ(block.console.text(),
              "Left  1 to 39 has 1 cycles\n"
              "Right 5 to 21 has 1 cycles\n"
              "Frequencies 210.5263 Hz Left  500.0000 Right\n"
              "Left chosen\n"
              "Found f0_counter = 210.5263\n");
}

TEST(ReferenceFrequency, ChoiceFollowsTheLevelsOnly) {
    struct ChoiceCase {
        const char* name;
        double rmsLeft;
        double rmsRight;
        bool silentRight;
        const char* line;
        double f0;
    };
    // Left crossings 16 apart (3000 Hz), right ones 20 apart (2400 Hz).
    const ChoiceCase cases[] = {
        {"left louder", 0.30, 0.29, false, "Left chosen\n", 3000.0},
        {"right louder", 0.29, 0.30, false, "Right chosen\n", 2400.0},
        {"equal levels", 0.30, 0.30, false, "Right chosen\n", 2400.0},
        {"equal levels, right silent", 0.0, 0.0, true, "Right chosen\n", 0.0},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Block block(
            48000, 100, channelWithCrossings(100, {10, 26, 42, 58}),
            c.silentRight ? std::vector<double>(100, 0.0) : channelWithCrossings(100, {20, 40, 60}),
            c.rmsLeft, c.rmsRight);

        findReferenceFrequency(block.workspace);
        EXPECT_EQ(block.workspace.f0_counter, c.f0);
        const std::string text = block.console.text();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
}

// A silent recording has no tone to refer the chunks to: the run says so and
// ends before any chunk is measured or any result file is written.
TEST(ReferenceFrequency, SilentRecordingEndsTheRun) {
    TempDir folder;
    const auto wav = folder / "silence.wav";
    testing::writeFile(wav, testing::canonicalWav(48000, 16, testing::Bytes(48000 * 4 * 12, 0)));

    const testing::RunResult run =
        testing::runProgram({(folder / "vorelspin").string(), wav.string()}, "1\n5\n");

    EXPECT_EQ(run.exitStatus, 2);
    const std::string tail =
        "Frequencies   0.0000 Hz Left    0.0000 Right\n"
        "Right chosen\n"
        "Found f0_counter = 0.0000\n"
        "\nNo test tone found in this block!\n"
        "\nDone!\n";
    ASSERT_GE(run.console.size(), tail.size());
    EXPECT_EQ(run.console.substr(run.console.size() - tail.size()), tail) << run.console;
    EXPECT_NE(run.console.find("Left  -10 to -10 has 0 cycles\nRight -10 to -10 has 0 cycles\n"),
              std::string::npos)
        << run.console;
    EXPECT_FALSE(std::filesystem::exists(folder / "Results"));
}

}  // namespace
}  // namespace vorelspin
