// WAV files written by other programs, as users bring them: sox's extensible
// headers and fact chunks, its float files with an 18-byte format chunk, and
// Python's wave module. Without the program a test skips, visibly; in CI,
// where every program is installed, it fails instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "meter/wav/wav_stream.h"
#include "support/process.h"
#include "support/wav_files.h"

namespace vorelspin::meter::testing {
namespace {

using vorelspin::testing::ChildRun;
using vorelspin::testing::runChild;
using vorelspin::testing::splitWords;

// Runs a program to its end; the test fails, with its output, unless it succeeds.
void run(const std::vector<std::string>& arguments) {
    const ChildRun child = runChild(arguments);
    ASSERT_EQ(child.exitStatus, 0) << child.console;
}

constexpr double kToneHz = 3150.0;
constexpr double kRate = 48000.0;
constexpr double kAmplitude = 0.5;  // below full scale: nothing clips

struct SoxCase {
    std::string options;  // sox's output options
    int channels;
    std::string description;
    // sox rounds to the nearest code (dither off) after computing the sine
    // in its 32-bit pipeline: half a step of the output, and float's own
    // rounding, bound the difference from the exact sine.
    double tolerance;
};

TEST(WavWriters, SoxFilesReadAsTheSineTheyHold) {
    VORELSPIN_REQUIRE_PROGRAM("sox");
    const SoxCase cases[] = {
        {"-b 24", 1, "PCM 24-bit, 1 channel, 48000 Hz (extensible)", std::ldexp(0.5, -23)},
        {"-b 16 -c 6", 6, "PCM 16-bit, 6 channels, 48000 Hz (extensible)", std::ldexp(0.5, -15)},
        {"-b 16 -c 2", 2, "PCM 16-bit, 2 channels, 48000 Hz", std::ldexp(0.5, -15)},
        {"-b 8 -e unsigned", 1, "PCM 8-bit, 1 channel, 48000 Hz", std::ldexp(0.5, -7)},
        {"-b 32 -e signed", 1, "PCM 32-bit, 1 channel, 48000 Hz (extensible)",
         std::ldexp(1.0, -30)},
        {"-e floating-point -b 32 -c 2", 2, "IEEE float 32-bit, 2 channels, 48000 Hz",
         std::ldexp(1.0, -25)},
        {"-e floating-point -b 64", 1, "IEEE float 64-bit, 1 channel, 48000 Hz",
         std::ldexp(1.0, -30)},
    };
    for (const SoxCase& c : cases) {
        SCOPED_TRACE(c.options);
        const TempFile file("sox.wav");
        std::vector<std::string> command = {"sox", "-D", "-n", "-r", "48000"};
        for (const std::string& option : splitWords(c.options)) {
            command.push_back(option);
        }
        for (const std::string& word :
             {file.path(), std::string("synth"), std::string("0.5"), std::string("sine"),
              std::string("3150"), std::string("vol"), std::to_string(kAmplitude)}) {
            command.push_back(word);
        }
        run(command);
        const WholeFile whole = readWholeFile(file.path());
        EXPECT_EQ(whole.format.description, c.description);
        ASSERT_EQ(whole.format.frameCount, 24000U);
        ASSERT_EQ(whole.samples.size(), 24000U * static_cast<std::size_t>(c.channels));
        double worst = 0.0;
        for (std::size_t frame = 0; frame < 24000; ++frame) {
            const double exact =
                kAmplitude * std::sin(2.0 * M_PI * kToneHz * static_cast<double>(frame) / kRate);
            for (int channel = 0; channel < c.channels; ++channel) {
                const double sample = whole.samples[frame * static_cast<std::size_t>(c.channels) +
                                                    static_cast<std::size_t>(channel)];
                worst = std::max(worst, std::abs(sample - exact));
            }
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

// Python's wave module writes the canonical 44-byte header of plain PCM for
// any sample width, 8-bit unsigned: the codes of a formula both sides know,
// read back exactly.
std::int64_t pythonCode(std::size_t frame, int channel, int bits) {
    const std::uint64_t span = std::uint64_t{1} << bits;
    return static_cast<std::int64_t>((frame * 7919 + static_cast<std::size_t>(channel) * 104729) %
                                     span) -
           static_cast<std::int64_t>(span / 2);
}

TEST(WavWriters, PythonWaveFilesReadToTheirExactCodes) {
    VORELSPIN_REQUIRE_PROGRAM("python3");
    constexpr std::size_t kFrames = 1000;
    const std::string_view script =
        "import sys, wave\n"
        "path, width, channels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
        "bits = 8 * width\n"
        "out = bytearray()\n"
        "for frame in range(1000):\n"
        "    for channel in range(channels):\n"
        "        code = (frame * 7919 + channel * 104729) % (1 << bits) - (1 << (bits - 1))\n"
        "        out += (code + 128 if width == 1 else code).to_bytes(width, 'little', "
        "signed=width > 1)\n"
        "w = wave.open(path, 'wb')\n"
        "w.setnchannels(channels); w.setsampwidth(width); w.setframerate(44100)\n"
        "w.writeframes(bytes(out)); w.close()\n";
    const TempFile program("write.py");
    program.write(Bytes(script.begin(), script.end()));
    struct Case {
        int width;
        int channels;
        std::string description;
    };
    const Case cases[] = {
        {1, 1, "PCM 8-bit, 1 channel, 44100 Hz"},
        {2, 2, "PCM 16-bit, 2 channels, 44100 Hz"},
        {3, 2, "PCM 24-bit, 2 channels, 44100 Hz"},
        {4, 6, "PCM 32-bit, 6 channels, 44100 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const TempFile file("python.wav");
        run({"python3", program.path(), file.path(), std::to_string(c.width),
             std::to_string(c.channels)});
        const WholeFile whole = readWholeFile(file.path());
        EXPECT_EQ(whole.format.description, c.description);
        std::vector<std::int64_t> codes;
        for (std::size_t frame = 0; frame < kFrames; ++frame) {
            for (int channel = 0; channel < c.channels; ++channel) {
                codes.push_back(pythonCode(frame, channel, 8 * c.width));
            }
        }
        EXPECT_EQ(whole.samples, pcmValues(codes, c.width));
    }
}

}  // namespace
}  // namespace vorelspin::meter::testing
