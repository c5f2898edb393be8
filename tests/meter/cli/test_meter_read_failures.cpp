// The built vorelspin-meter on a recording that breaks in the middle: a sample
// the reader refuses, met by a span of the pass long after the file opened
// well, ends the file with the reader's own line and status, on one thread or
// on several.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/wav_files.h"

namespace vorelspin::meter::testing {
namespace {

const std::filesystem::path kMeter =
    std::filesystem::path(VORELSPIN_BINARY_DIR) / "vorelspin-meter";

// 300 s of a clean 3150 Hz tone, 8 kHz mono 32-bit float. The pass cuts it
// into spans of 120 s, each reading the 19 s before its own: 0-120 s, 101-240 s
// and 221-300 s. Frame 2000000 (250 s) is read by the third span alone.
constexpr std::uint32_t kRate = 8000;
constexpr std::size_t kFrames = 300 * kRate;
constexpr std::size_t kBrokenFrame = 250 * kRate;

Bytes floatToneFile(bool broken) {
    std::vector<float> samples(kFrames);
    for (std::size_t n = 0; n < kFrames; ++n) {
        samples[n] = static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * 3150.0 * static_cast<double>(n) / kRate));
    }
    if (broken) {
        samples[kBrokenFrame] = std::numeric_limits<float>::quiet_NaN();
    }
    FormatFields format;
    format.tag = kTagFloat;
    format.sampleRate = kRate;
    format.bitsPerSample = 32;
    return wavFile({formatChunk(format), dataChunk(float32Bytes(samples))});
}

vorelspin::testing::ChildRun runMeter(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {kMeter.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return vorelspin::testing::runChildKeepingErrorsApart(command);
}

TEST(MeterReadFailure, ANanInTheThirdSpanEndsTheFileWithTheReadersLineOnAnyThreads) {
    ASSERT_TRUE(std::filesystem::exists(kMeter)) << "build vorelspin-meter first: " << kMeter;
    // The same file without the NaN is measured: the NaN alone ends it.
    const TempFile clean("clean.wav", floatToneFile(false));
    const auto measured = runMeter({"--threads", "4", clean.path()});
    EXPECT_EQ(measured.exitStatus, 0) << measured.errors;
    EXPECT_EQ(measured.errors, "");
    EXPECT_TRUE(measured.console.starts_with(clean.path() + "\n")) << measured.console;

    const TempFile broken("broken.wav", floatToneFile(true));
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        const auto run = runMeter({"--threads", threads, broken.path()});
        // Nothing to measure in such a file: status 2, one line, and of the
        // report only what the header said, which was shown before the NaN
        // was reached.
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.errors, "vorelspin-meter: " + broken.path() +
                                  ": sample at frame 2000000, channel 1 is NaN: a float "
                                  "recording must hold levels a recorder takes\n");
        EXPECT_EQ(run.console,
                  broken.path() + "\n  IEEE float 32-bit, 1 channel, 8000 Hz, 300.000 s\n");
    }
}

// A NaN in the second channel of a stereo file with the tone in the first:
// only a channel measured may refuse the file, so --channel 1 measures it,
// and the whole file (both channels measured) is refused as before.
TEST(MeterReadFailure, ANanInAChannelNotMeasuredDoesNotRefuseTheFile) {
    constexpr std::size_t kStereoFrames = 20 * kRate;
    std::vector<float> samples(2 * kStereoFrames, 0.0F);
    for (std::size_t n = 0; n < kStereoFrames; ++n) {
        samples[2 * n] = static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * 3150.0 * static_cast<double>(n) / kRate));
    }
    samples[2 * (10 * kRate) + 1] = std::numeric_limits<float>::quiet_NaN();
    FormatFields format;
    format.tag = kTagFloat;
    format.channels = 2;
    format.sampleRate = kRate;
    format.bitsPerSample = 32;
    const TempFile file("nan-right.wav",
                        wavFile({formatChunk(format), dataChunk(float32Bytes(samples))}));
    const auto left = runMeter({"--channel", "1", file.path()});
    EXPECT_EQ(left.exitStatus, 0) << left.errors;
    EXPECT_EQ(left.errors, "");
    EXPECT_NE(left.console.find("channel 1 (left): "), std::string::npos) << left.console;
    const auto both = runMeter({file.path()});
    EXPECT_EQ(both.exitStatus, 2);
    EXPECT_EQ(both.errors, "vorelspin-meter: " + file.path() +
                               ": sample at frame 80000, channel 2 is NaN: a float recording "
                               "must hold levels a recorder takes\n");
}

}  // namespace
}  // namespace vorelspin::meter::testing
