// A worn machine whose speed swings by 2 %, four times the histogram's reach:
// both limits lie beyond it and say so, with the number of values that did
// not fit, instead of a 95 % band of what was left.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRateHz = 0.55;
constexpr double kPercent = 2.0;
constexpr double kStartSeconds = 1.0;

// The raw deviations of chunks 100..899 that lie off the histogram, per
// channel. The fixture's speed is 1 + 2 % x sin(2 pi 0.55 t) from the start
// of the file; chunk n reads it at the middle of its window, 0.5 + n x 0.01
// + 0.005 s into the block, against the mean speed over the ten-second block
// (5.5 cycles: not zero). At 0.55 Hz the 10 ms average changes nothing that
// shows in four decimals. A value is off-scale from 0.502 % on.
int modelledRawOffScale() {
    const double omega = 2.0 * kPi * kRateHz;
    const double blockMean =
        kPercent * (std::cos(omega * kStartSeconds) - std::cos(omega * (kStartSeconds + 10.0))) /
        (omega * 10.0);
    int offScale = 0;
    for (int chunk = 100; chunk <= 899; ++chunk) {
        const double t = kStartSeconds + 0.5 + 0.01 * chunk + 0.005;
        const double deviation = kPercent * std::sin(omega * t) - blockMean;
        offScale += std::abs(deviation) >= 0.502 ? 1 : 0;
    }
    return offScale;
}

TEST(WornMachine, TwoPercentVariationPutsBothLimitsBeyondTheHistogram) {
    const TempDir app;
    fs::copy_file(VORELSPIN_BINARY_DIR "/PolarFooter", app / "PolarFooter");
    const fs::path wav = app / "worn.wav";
    writeFile(wav, canonicalWav(44100, 16,
                                tonePayload(44100, 2, 12.0, 3150.0, 0.5, {{kRateHz, kPercent}})));
    const RunResult run = runProgram({(app / "vorelspin").string(), wav.string()}, "1\n5\n");
    EXPECT_EQ(run.exitStatus, 0) << run.console;

    const std::regex beyond(
        R"(\nLimit raw beyond \+/- 0\.502 percent \[(\d+) of 1600 values off-scale\]\n)"
        R"(Limit weighted beyond \+/- 0\.502 percent \[(\d+) of 1600 values off-scale\]\n)"
        R"(\nDone!\n$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.console, match, beyond)) << run.console;
    const int raw = std::stoi(match[1]);
    const int weighted = std::stoi(match[2]);

    // Both channels carry the same tone. A deviation is measured to about
    // 0.001 %, and near the threshold it changes by 0.07 % from one chunk to
    // the next: at most a value or two either side can fall differently.
    EXPECT_NEAR(raw, 2 * modelledRawOffScale(), 4);
    EXPECT_GT(weighted, 80);
    // The combined line and the two kinds' lines count the same values.
    std::string counts = std::to_string(raw + weighted);
    counts += " values offscale for histogram plot.\nHistogram left + right raw count ";
    counts += std::to_string(1600 - raw);
    counts += "\n  weighted count ";
    counts += std::to_string(1600 - weighted);
    EXPECT_NE(run.console.find('\n' + (' ' + counts) + '\n'), std::string::npos) << run.console;
}

}  // namespace
}  // namespace vorelspin::testing
