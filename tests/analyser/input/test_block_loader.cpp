// The block loader and the conditioning filter: how payload bytes become
// samples, what the console shows while loading, and the high-pass that every
// later measurement sees.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "input/block_loader.h"
#include "input/conditioning_filter.h"
#include "input/wav_header.h"
#include "run/start_time.h"
#include "support/fixtures.h"

namespace vorelspin {
namespace {

using testing::Bytes;
using testing::CapturedConsole;
using testing::TempDir;

constexpr double kScale8 = 1.0 / 128.0;          // 2^-7
constexpr double kScale16 = 1.0 / 32768.0;       // 2^-15
constexpr double kScale24 = 1.0 / 8388608.0;     // 2^-23
constexpr double kScale32 = 1.0 / 2147483648.0;  // 2^-31

std::string formatted(const char* format, double a, double b) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The console lines of a successful load, with the level figures worked out
// from the samples the block should decode to.
std::string expectedLoadTranscript(const std::string& path, const std::string& payload,
                                   int bytesRead, const std::vector<double>& left,
                                   const std::vector<double>& right) {
    auto levels = [](const std::vector<double>& samples) {
        double sum = 0.0;
        double squares = 0.0;
        for (const double sample : samples) {
            sum += sample;
            squares += sample * sample;
        }
        const double count = static_cast<double>(samples.size());
        return std::pair{sum / count, std::sqrt(squares / count)};
    };
    const auto [dcLeft, rmsLeft] = levels(left);
    const auto [dcRight, rmsRight] = levels(right);
    return "reading from " + path + "\n" + "Loading " + payload + " payload\n" +
           "Block size read = " + std::to_string(bytesRead) + "\n" +
           formatted("Left  dc = %6.4lf  rms = %6.4lf\n", dcLeft, rmsLeft) +
           formatted("Right dc = %6.4lf  rms = %6.4lf\n", dcRight, rmsRight);
}

// The header fields that decide how a frame is decoded.
struct SampleFormat {
    int audioFormat;
    int channels;
    int sampleBytes;
};

constexpr SampleFormat kPcm16Stereo{1, 2, 2};

// A workspace that loads `blockSize` frames of the given format from `path`,
// with buffers sized the way a run sizes them (the rate only has to be one
// the analysis accepts: the buffers follow blockSize).
void setUpLoad(AnalysisWorkspace& workspace, const std::filesystem::path& path,
               const SampleFormat& format, int blockSize, int startByteOffset) {
    workspace.inputPath = path.string();
    workspace.header.sampleRate = 8000;
    workspace.header.audioFormat = format.audioFormat;
    workspace.header.numberOfChannels = format.channels;
    workspace.header.blockAlign = format.channels * format.sampleBytes;
    workspace.header.bitsPerSample = 8 * format.sampleBytes;
    workspace.header.bytesPerSample = format.sampleBytes;
    workspace.pairRate = 8000;
    workspace.sampleInterval = 1.0 / 8000.0;
    workspace.blockSize = blockSize;
    workspace.blockBytes = static_cast<std::int64_t>(blockSize) * workspace.header.blockAlign;
    workspace.startByteOffset = startByteOffset;
    prepareBlockBuffers(workspace);
}

// A file whose payload begins with `skipped` bytes that the block must not
// include, followed by the block's bytes.
void writeBlockFile(const std::filesystem::path& path, int skipped, const Bytes& block) {
    Bytes payload(static_cast<std::size_t>(skipped), 0x55);
    payload.insert(payload.end(), block.begin(), block.end());
    testing::writeFile(path, testing::canonicalWav(8000, 16, payload));
}

struct DecodeCase {
    const char* name;
    SampleFormat format;
    const char* payload;  // as the loading line names it
    int startByteOffset;
    int blockSize;
    Bytes block;    // what follows the start in the file
    int bytesRead;  // what the reads can deliver
    std::vector<double> left;
    std::vector<double> right;
};

// A frame is Block Align bytes; its first sample is the left one, its second
// (or, with one channel, its first again) the right one. Bytes that the file
// does not deliver decode as silence.
TEST(BlockLoader, DecodesFramesFromTheStartOffset) {
    const DecodeCase cases[] = {
        {"24-bit extremes and signs",
         {1, 2, 3},
         "24bit",
         0,
         3,
         {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x56, 0x34, 0x12,
          0x00, 0x00, 0x00},
         18,
         {-8388608 * kScale24, -1 * kScale24, 0x123456 * kScale24},
         {8388607 * kScale24, 1 * kScale24, 0.0}},
        {"16-bit extremes and signs",
         kPcm16Stereo,
         "16bit",
         12,
         3,
         {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x01, 0x00, 0x34, 0x12, 0xCC, 0xED},
         12,
         {-32768 * kScale16, -1 * kScale16, 0x1234 * kScale16},
         {32767 * kScale16, 1 * kScale16, -0x1234 * kScale16}},
        {"8-bit samples are unsigned around 128",
         {1, 2, 1},
         "8bit",
         6,
         3,
         {0x00, 0xFF, 0x80, 0x81, 0x7F, 0x40},
         6,
         {-1.0, 0.0, -1 * kScale8},
         {127 * kScale8, 1 * kScale8, -64 * kScale8}},
        {"32-bit extremes and signs",
         {1, 2, 4},
         "32bit",
         8,
         2,
         {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00,
          0x00},
         16,
         {-1.0, -1 * kScale32},
         {2147483647 * kScale32, 256 * kScale32}},
        {"32-bit float used as it is",
         {3, 2, 4},
         "32bit float",
         0,
         2,
         // 0.5, -0.25, 1.5 and the smallest normal float.
         {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBE, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x80,
          0x00},
         16,
         {0.5, 1.5},
         {-0.25, 1.1754943508222875e-38}},
        {"64-bit float used as it is",
         {3, 2, 8},
         "64bit float",
         16,
         1,
         // 0.1 and -2.0.
         {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0xC0},
         16,
         {0.1},
         {-2.0}},
        {"mono: each sample is both channels",
         {1, 1, 2},
         "16bit",
         4,
         3,
         {100, 0, 200, 0, 44, 1},
         6,
         {100 * kScale16, 200 * kScale16, 300 * kScale16},
         {100 * kScale16, 200 * kScale16, 300 * kScale16}},
        {"four channels: the first two are measured",
         {1, 4, 2},
         "16bit",
         8,
         2,
         {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0},
         16,
         {1 * kScale16, 5 * kScale16},
         {2 * kScale16, 6 * kScale16}},
        {"16-bit file ending inside the block",
         kPcm16Stereo,
         "16bit",
         4,
         4,
         {7, 0, 8, 0, 9, 0},
         6,
         {7 * kScale16, 9 * kScale16, 0.0, 0.0},
         {8 * kScale16, 0.0, 0.0, 0.0}},
        {"24-bit file ending inside the block",
         {1, 2, 3},
         "24bit",
         6,
         2,
         {0x10, 0x00, 0x00, 0x20, 0x00, 0x00, 0x30, 0x00, 0x00},
         9,
         {0x10 * kScale24, 0x30 * kScale24},
         {0x20 * kScale24, 0.0}},
        {"8-bit file ending inside the block reads silence, not -1",
         {1, 2, 1},
         "8bit",
         2,
         3,
         {0xC0, 0x40, 0xA0},
         3,
         {64 * kScale8, 32 * kScale8, 0.0},
         {-64 * kScale8, 0.0, 0.0}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const auto path = folder / "block.wav";
        writeBlockFile(path, c.startByteOffset, c.block);
        AnalysisWorkspace workspace;
        CapturedConsole console;
        console.attach(workspace);
        setUpLoad(workspace, path, c.format, c.blockSize, c.startByteOffset);
        ASSERT_EQ(workspace.stop, RunStop::none) << console.text();

        loadBlock(workspace);
        ASSERT_EQ(workspace.stop, RunStop::none);

        EXPECT_EQ(std::vector<double>(workspace.leftSamples.begin(), workspace.leftSamples.end()),
                  c.left);
        EXPECT_EQ(std::vector<double>(workspace.rightSamples.begin(), workspace.rightSamples.end()),
                  c.right);
        EXPECT_EQ(console.text(),
                  expectedLoadTranscript(path.string(), c.payload, c.bytesRead, c.left, c.right));
        EXPECT_EQ(workspace.inputStream.get(), nullptr) << "the input stays open";
    }
}

TEST(BlockLoader, ConstantBlockLevels) {
    TempDir folder;
    const auto path = folder / "constant.wav";
    constexpr int kPairs = 50;
    Bytes block;
    for (int i = 0; i < kPairs; ++i) {
        testing::appendLittleEndian(block, 0x2000, 2);                               // 0.25
        testing::appendLittleEndian(block, static_cast<std::uint32_t>(-0x3000), 2);  // -0.375
    }
    writeBlockFile(path, 0, block);
    AnalysisWorkspace workspace;
    CapturedConsole console;
    console.attach(workspace);
    setUpLoad(workspace, path, kPcm16Stereo, kPairs, 0);
    ASSERT_EQ(workspace.stop, RunStop::none);

    loadBlock(workspace);
    ASSERT_EQ(workspace.stop, RunStop::none);

    EXPECT_DOUBLE_EQ(workspace.dcLeft, 0.25);
    EXPECT_DOUBLE_EQ(workspace.rmsLeft, 0.25);
    EXPECT_DOUBLE_EQ(workspace.dcRight, -0.375);
    EXPECT_DOUBLE_EQ(workspace.rmsRight, 0.375);
    EXPECT_NE(console.text().find("Left  dc = 0.2500  rms = 0.2500\n"
                                  "Right dc = -0.3750  rms = 0.3750\n"),
              std::string::npos)
        << console.text();
}

// Random two-channel frames, odd in number, for each layout the loader
// decodes two samples at a time: every sample is its integer times the
// format's scale, and each level is that of the plain sums in frame order,
// to the last bit (the sums of random squares round, so another order of
// their additions shows).
TEST(BlockLoader, StereoLevelsAreTheSumsInFrameOrder) {
    struct LevelCase {
        const char* name;
        int sampleBytes;
        double scale;
    };
    const LevelCase cases[] = {{"16-bit", 2, kScale16}, {"24-bit", 3, kScale24}};
    std::mt19937 random(4711);
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kFrames = 2001;
        const int bits = 8 * c.sampleBytes;
        std::uniform_int_distribution<std::int32_t> pick(-(1 << (bits - 1)), (1 << (bits - 1)) - 1);
        Bytes block;
        std::vector<double> left;
        std::vector<double> right;
        for (int i = 0; i < 2 * kFrames; ++i) {
            const std::int32_t value = pick(random);
            testing::appendLittleEndian(block, static_cast<std::uint32_t>(value), c.sampleBytes);
            (i % 2 == 0 ? left : right).push_back(value * c.scale);
        }
        TempDir folder;
        const auto path = folder / "random.wav";
        writeBlockFile(path, 0, block);
        AnalysisWorkspace workspace;
        CapturedConsole console;
        console.attach(workspace);
        setUpLoad(workspace, path, {1, 2, c.sampleBytes}, kFrames, 0);
        loadBlock(workspace);
        ASSERT_EQ(workspace.stop, RunStop::none) << console.text();

        EXPECT_EQ(std::vector<double>(workspace.leftSamples.begin(), workspace.leftSamples.end()),
                  left);
        EXPECT_EQ(std::vector<double>(workspace.rightSamples.begin(), workspace.rightSamples.end()),
                  right);
        const auto levels = [](const std::vector<double>& samples) {
            double sum = 0.0;
            double squares = 0.0;
            for (const double sample : samples) {
                sum += sample;
                squares += sample * sample;
            }
            // The loader scales by the reciprocal of the block size.
            const double k = 1.0 / kFrames;
            return std::pair{sum * k, std::sqrt(squares * k)};
        };
        EXPECT_EQ(std::pair(workspace.dcLeft, workspace.rmsLeft), levels(left));
        EXPECT_EQ(std::pair(workspace.dcRight, workspace.rmsRight), levels(right));
    }
}

// The file is read twice: a file that disappears after the header, or an
// offset the system cannot seek to, ends the load with one line naming the
// path and the reason.
TEST(BlockLoader, InputThatCannotBeReadAgain) {
    struct FailureCase {
        const char* name;
        bool removeFile;
        int startByteOffset;
        int expectedErrno;
    };
    const FailureCase cases[] = {
        {"file removed after the header", true, 4, ENOENT},
        {"seek before the start of the file", false, -400, EINVAL},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const auto path = folder / "vanishing.wav";
        testing::writeFile(path, testing::canonicalWav(8000, 16, Bytes(4 * 80000 + 64, 0)));
        AnalysisWorkspace workspace;
        CapturedConsole console;
        console.attach(workspace);
        workspace.inputPath = path.string();
        readWavHeader(workspace);
        deriveBlockParameters(workspace);
        prepareBlockBuffers(workspace);
        ASSERT_EQ(workspace.stop, RunStop::none);
        workspace.startByteOffset = c.startByteOffset;
        if (c.removeFile) {
            std::filesystem::remove(path);
        }
        const std::size_t before = console.text().size();

        loadBlock(workspace);
        EXPECT_EQ(workspace.stop, RunStop::noAnalysis);
        EXPECT_TRUE(workspace.fileOperationFailed);

        const std::string text = console.text().substr(before);
        const std::string first = "reading from " + path.string() + "\n";
        ASSERT_EQ(text.substr(0, first.size()), first);
        const std::string message = text.substr(first.size());
        EXPECT_EQ(message.find('\n'), message.size() - 1) << "not one line: " << message;
        EXPECT_NE(message.find(path.string()), std::string::npos) << message;
        EXPECT_NE(message.find(std::strerror(c.expectedErrno)), std::string::npos) << message;
        EXPECT_EQ(workspace.inputStream.get(), nullptr);
    }
}

// With the state starting at 0.0, a constant c leaves c x (1 - delta)^i at
// index i: the filter has removed the dc after a few time constants.
TEST(ConditioningFilter, ConstantBlockDecaysFromIndexOne) {
    constexpr int kPairs = 400;
    constexpr double kRate = 44100.0;
    AnalysisWorkspace workspace;
    CapturedConsole console;
    console.attach(workspace);
    workspace.pairRate = 44100;
    workspace.sampleInterval = 1.0 / kRate;
    workspace.blockSize = kPairs;
    workspace.leftSamples.assign(kPairs, 0.5);
    workspace.rightSamples.assign(kPairs, -0.25);

    applyConditioningFilter(workspace);

    EXPECT_EQ(console.text(), "Apply 200Hz highpass filter.\ndelta = 0.0281\n");
    const double timeConstant = 1.0 / (2.0 * 3.1415927 * 200.0);
    const double keep = std::exp(-workspace.sampleInterval / timeConstant);  // 1 - delta
    EXPECT_EQ(workspace.leftSamples[0], 0.5);
    EXPECT_EQ(workspace.rightSamples[0], -0.25);
    for (int i = 1; i < kPairs; ++i) {
        const auto at = static_cast<std::size_t>(i);
        ASSERT_NEAR(workspace.leftSamples[at], 0.5 * std::pow(keep, i), 1e-12) << "index " << i;
        ASSERT_NEAR(workspace.rightSamples[at], -0.25 * std::pow(keep, i), 1e-12) << "index " << i;
    }
    EXPECT_LT(std::fabs(workspace.leftSamples[kPairs - 1]), 1e-5);
}

}  // namespace
}  // namespace vorelspin
