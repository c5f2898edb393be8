// Whether a block holds a tone to measure, and on which channel: a tone on
// one channel only is measured on both, silence and dither are no tone.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRate = 44100;
constexpr double kSeconds = 12.0;
constexpr double kToneHz = 3150.0;
const std::vector<SpeedVariation> kVariation = {{4.0, 0.1}};

// A run of a 16-bit canonical file holding `payload`.
Analysis analysePayload(const TempDir& app, const Bytes& payload) {
    return analyse(app, canonicalWav(kRate, 16, payload));
}

// The line that follows "Found f0_counter = ...".
std::string afterReferenceLine(const std::string& console) {
    const auto found = console.find("\nFound f0_counter = ");
    if (found == std::string::npos) {
        return "(no reference line)";
    }
    const auto next = console.find('\n', found + 1);
    return console.substr(next + 1, console.find('\n', next + 2) - next);
}

// With the tone on one channel, the other holding silence or crosstalk 50 dB
// down, every result file is that of the tone on both channels; a quiet tone
// at 1/50 of the other is a tone and is measured on its own.
TEST(TonePresence, ChannelWithoutTheToneIsMeasuredFromTheOther) {
    const TempDir app;
    const Analysis both =
        analysePayload(app, tonePayload(kRate, 2, kSeconds, kToneHz, 0.5, kVariation));
    ASSERT_EQ(both.run.exitStatus, 0) << both.run.console;
    ASSERT_EQ(both.results.size(), std::size(kResultNames));
    EXPECT_EQ(afterReferenceLine(both.run.console), "\nNow examine chunks\n");

    struct OneSidedCase {
        const char* name;
        double left;
        double right;
        const char* message;  // "" when both channels are measured as they are
    };
    const OneSidedCase cases[] = {
        {"left only", 0.5, 0.0,
         "\nRight channel carries no tone: Left channel measured for both.\n"},
        {"right only", 0.0, 0.5,
         "\nLeft channel carries no tone: Right channel measured for both.\n"},
        {"right at -50 dB", 0.5, 0.0016,
         "\nRight channel carries no tone: Left channel measured for both.\n"},
    };
    for (const OneSidedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Analysis oneSided = analysePayload(
            app, tonePayload(kRate, 2, kSeconds, kToneHz, c.left, kVariation, c.right));
        EXPECT_EQ(oneSided.run.exitStatus, 0) << oneSided.run.console;
        EXPECT_EQ(afterReferenceLine(oneSided.run.console), c.message);
        EXPECT_EQ(oneSided.results, both.results);
        EXPECT_EQ(oneSided.run.console.find("offscale"), std::string::npos) << oneSided.run.console;
    }

    const Analysis quiet =
        analysePayload(app, tonePayload(kRate, 2, kSeconds, kToneHz, 0.5, kVariation, 0.01));
    EXPECT_EQ(quiet.run.exitStatus, 0) << quiet.run.console;
    EXPECT_EQ(afterReferenceLine(quiet.run.console), "\nNow examine chunks\n");
    EXPECT_EQ(quiet.run.console.find("carries no tone"), std::string::npos);
    EXPECT_NE(quiet.results.at("ratepercentVtime.csv"), both.results.at("ratepercentVtime.csv"));
}

// One LSB of dither crosses zero thousands of times a second and would read
// as a tone of some kHz; below -60 dBFS the block holds no tone. A tone at
// -54 dBFS is still one.
TEST(TonePresence, SilenceAndDitherAreNoTone) {
    const auto frames = static_cast<std::size_t>(kSeconds * kRate);
    Bytes dither;
    std::mt19937 random(12);
    std::uniform_int_distribution<int> lsb(-1, 1);
    for (std::size_t n = 0; n < 2 * frames; ++n) {
        appendLittleEndian(dither, static_cast<std::uint32_t>(lsb(random)), 2);
    }
    struct SilentCase {
        const char* name;
        Bytes payload;
        bool referenceIsZero;
    };
    const SilentCase cases[] = {
        {"digital silence", Bytes(4 * frames, 0), true},
        {"dither of one LSB", dither, false},
        {"a tone at -66 dBFS", tonePayload(kRate, 2, kSeconds, kToneHz, 0.0005), false},
    };
    const TempDir app;
    for (const SilentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Analysis run = analysePayload(app, c.payload);
        const std::string& console = run.run.console;
        EXPECT_EQ(run.run.exitStatus, 2);
        EXPECT_EQ(console.find("Found f0_counter = 0.0000\n") != std::string::npos,
                  c.referenceIsZero)
            << console;
        EXPECT_TRUE(console.ends_with("\nNo test tone found in this block!\n\nDone!\n")) << console;
        EXPECT_FALSE(fs::exists(app / "Results"));
    }

    const Analysis faint = analysePayload(app, tonePayload(kRate, 2, kSeconds, kToneHz, 0.002));
    EXPECT_EQ(faint.run.exitStatus, 0) << faint.run.console;
    EXPECT_EQ(faint.results.size(), std::size(kResultNames));
}

}  // namespace
}  // namespace vorelspin::testing
