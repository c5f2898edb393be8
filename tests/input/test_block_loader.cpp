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

constexpr double kScale24 = 1.0 / 8388608.0;  // 2^-23
constexpr double kScale16 = 1.0 / 32768.0;    // 2^-15

std::string formatted(const char* format, double a, double b) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The console lines of a successful load, with the level figures worked out
// from the samples the block should decode to.
std::string expectedLoadTranscript(const std::string& path, int bytesPerSample, int bytesRead,
                                   const std::vector<double>& left,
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
    return "reading from " + path + "\n" +
           (bytesPerSample == 3 ? "Loading 24bit payload\n" : "Loading 16bit payload\n") +
           "Block size read = " + std::to_string(bytesRead) + "\n" +
           formatted("Left  dc = %6.4lf  rms = %6.4lf\n", dcLeft, rmsLeft) +
           formatted("Right dc = %6.4lf  rms = %6.4lf\n", dcRight, rmsRight);
}

// A workspace that loads `blockSize` pairs of the given sample size from
// `path`, with buffers sized the way a run sizes them (the rate only has to
// be one the analysis accepts: the buffers follow blockSize).
void setUpLoad(AnalysisWorkspace& workspace, const std::filesystem::path& path, int bytesPerSample,
               int blockSize, int startByteOffset, int channels = 2) {
    workspace.inputPath = path.string();
    workspace.header.sampleRate = 8000;
    workspace.header.numberOfChannels = channels;
    workspace.header.bytesPerSample = bytesPerSample;
    workspace.pairRate = 8000;
    workspace.sampleInterval = 1.0 / 8000.0;
    workspace.blockSize = blockSize;
    workspace.blockBytes = blockSize * bytesPerSample * 2;
    workspace.startByteOffset = startByteOffset;
    prepareBlockBuffers(workspace);
    ASSERT_EQ(workspace.stop, RunStop::none);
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
    int bytesPerSample;
    int channels;
    int startByteOffset;
    int blockSize;
    Bytes block;                     // what follows the start in the file
    int bytesRead;                   // what the single read can deliver
    std::vector<std::int32_t> left;  // integer sample values
    std::vector<std::int32_t> right;
};

// Bytes per sample 3 selects the 24-bit layout; every other size is read as
// 16-bit pairs while the read size still follows the header. Bytes that the
// read does not deliver decode as zero.
TEST(BlockLoader, DecodesPairsFromTheStartOffset) {
    const DecodeCase cases[] = {
        {"24-bit extremes and signs",
         3,
         2,
         0,
         3,
         {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x56, 0x34, 0x12,
          0x00, 0x00, 0x00},
         18,
         {-8388608, -1, 0x123456},
         {8388607, 1, 0}},
        {"16-bit extremes and signs",
         2,
         2,
         12,
         3,
         {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x01, 0x00, 0x34, 0x12, 0xCC, 0xED},
         12,
         {-32768, -1, 0x1234},
         {32767, 1, -0x1234}},
        {"mono samples taken two at a time",
         2,
         1,
         4,
         3,
         {100, 0, 200, 0, 44, 1, 144, 1, 0xF4, 1, 0x58, 2},
         12,
         {100, 300, 500},
         {200, 400, 600}},
        {"1 byte per sample reads half of what the pairs need",
         1,
         2,
         6,
         3,
         {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0},
         6,
         {1, 3, 0},
         {2, 0, 0}},
        {"4 bytes per sample reads twice what the pairs need",
         4,
         2,
         8,
         3,
         {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0, 11, 0, 12, 0},
         24,
         {1, 3, 5},
         {2, 4, 6}},
        {"16-bit file ending inside the block",
         2,
         2,
         4,
         4,
         {7, 0, 8, 0, 9, 0},
         6,
         {7, 9, 0, 0},
         {8, 0, 0, 0}},
        {"24-bit file ending inside the block",
         3,
         2,
         6,
         2,
         {0x10, 0x00, 0x00, 0x20, 0x00, 0x00, 0x30, 0x00, 0x00},
         9,
         {0x10, 0x30},
         {0x20, 0}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const auto path = folder / "block.wav";
        writeBlockFile(path, c.startByteOffset, c.block);
        AnalysisWorkspace workspace;
        CapturedConsole console;
        console.attach(workspace);
        setUpLoad(workspace, path, c.bytesPerSample, c.blockSize, c.startByteOffset, c.channels);

        loadBlock(workspace);
        ASSERT_EQ(workspace.stop, RunStop::none);

        const double scale = c.bytesPerSample == 3 ? kScale24 : kScale16;
        std::vector<double> left;
        std::vector<double> right;
        for (std::size_t i = 0; i < c.left.size(); ++i) {
            left.push_back(c.left[i] * scale);
            right.push_back(c.right[i] * scale);
        }
        EXPECT_EQ(std::vector<double>(workspace.leftSamples.begin(), workspace.leftSamples.end()),
                  left);
        EXPECT_EQ(std::vector<double>(workspace.rightSamples.begin(), workspace.rightSamples.end()),
                  right);
        EXPECT_EQ(console.text(), expectedLoadTranscript(path.string(), c.bytesPerSample,
                                                         c.bytesRead, left, right));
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
    setUpLoad(workspace, path, 2, kPairs, 0);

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
