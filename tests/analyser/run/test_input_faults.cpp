// The input changing under the run: cut or replaced between the header and
// the block, and 2 GiB sparse files whose headers promise more or less than
// they hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/block_loader.h"
#include "input/wav_header.h"
#include "run/stages.h"
#include "run/start_time.h"
#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

namespace fs = std::filesystem;

// The input is read twice. Between the header and the block it may be cut
// shorter or replaced; the stages run one by one so the change falls exactly
// there. (A file removed in between is shown with the block loader's tests.)

constexpr int kStartByte = 16000;  // 0.5 s into an 8000 Hz 16-bit stereo payload

struct InputChange {
    const char* name;
    std::function<void(const fs::path&)> change;
    int payloadBytesLeft;  // from the start byte on; -1: the load must fail
};

double payloadSample(const Bytes& file, std::size_t byte) {
    auto value = static_cast<std::int32_t>(file[44 + byte] + 256 * file[44 + byte + 1]);
    if (value >= 0x8000) {
        value -= 0x10000;
    }
    return value / 32768.0;
}

TEST(InputChange, BetweenTheHeaderAndTheBlock) {
    const InputChange changes[] = {
        {"cut inside its header: the seek lands past the end and reads nothing",
         [](const fs::path& path) { fs::resize_file(path, 20); }, 0},
        {"cut inside the block: the rest of the block is silence",
         [](const fs::path& path) { fs::resize_file(path, 44 + kStartByte + 1000); }, 1000},
        {"replaced by a folder: it cannot be read",
         [](const fs::path& path) {
             fs::remove(path);
             fs::create_directory(path);
         },
         -1},
    };
    const Bytes recording = flutterRecording(12.0);
    for (const InputChange& c : changes) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const fs::path path = folder / "changing.wav";
        writeFile(path, recording);
        CapturedConsole console("0.5\n");
        auto workspace = std::make_unique<AnalysisWorkspace>();
        console.attach(*workspace);
        workspace->inputPath = path.string();
        ASSERT_TRUE(runStagesThrough(*workspace, prepareBlockBuffers));
        ASSERT_EQ(workspace->startByteOffset, kStartByte);
        c.change(path);
        const std::size_t before = console.text().size();

        loadBlock(*workspace);
        const bool loaded = workspace->stop == RunStop::none;

        const std::string said = console.text().substr(before);
        const std::string reading = "reading from " + path.string() + "\n";
        ASSERT_EQ(said.rfind(reading, 0), 0u) << said;
        EXPECT_EQ(workspace->inputStream, nullptr);
        if (c.payloadBytesLeft < 0) {
            EXPECT_FALSE(loaded);
            // The folder opens and seeks like a file; the read itself fails.
            EXPECT_EQ(said.substr(reading.size()), "Loading 16bit payload\nCannot read " +
                                                       path.string() + ": " +
                                                       std::strerror(EISDIR) + "\n");
            continue;
        }
        ASSERT_TRUE(loaded);
        EXPECT_NE(said.find("Block size read = " + std::to_string(c.payloadBytesLeft) + "\n"),
                  std::string::npos)
            << said;
        const auto pairsLeft = static_cast<std::size_t>(c.payloadBytesLeft / 4);
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < workspace->leftSamples.size(); ++i) {
            const std::size_t byte = static_cast<std::size_t>(kStartByte) + 4 * i;
            const double left = i < pairsLeft ? payloadSample(recording, byte) : 0.0;
            const double right = i < pairsLeft ? payloadSample(recording, byte + 2) : 0.0;
            mismatches += workspace->leftSamples[i] != left || workspace->rightSamples[i] != right;
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

// ---------------------------------------------------------------------------
// 2 GiB sparse files. The header's Subchunk2Size and Byte Rate are the only
// word on how long the payload is; the block is read from the 64-bit offset
// the start gives, and whatever the file does not hold reads as silence.

constexpr std::uintmax_t kTwoGib = std::uintmax_t{1} << 31;

struct SparseFile {
    fs::path path;
    std::string whyNot;  // empty when the file is sparse

    SparseFile(const fs::path& at, const HeaderFields& fields, std::uintmax_t toneAt,
               const Bytes& tone)
        : path(at) {
        writeFile(path, headerBytes(fields));
        fs::resize_file(path, kTwoGib);
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(toneAt));
        file.write(reinterpret_cast<const char*>(tone.data()),
                   static_cast<std::streamsize>(tone.size()));
        file.close();
        struct stat status {};
        if (stat(path.c_str(), &status) != 0 || status.st_blocks * 512 > 64 * 1024 * 1024) {
            whyNot = "the temporary folder does not keep sparse files";
        }
    }
};

TEST(SparseFile, HeaderThatPromisesMoreThanTwoGibibytesHold) {
    const TempDir folder;
    // Byte Rate at half of 8000 x 4 doubles the duration: 2^31 - 1 payload
    // bytes then last 134,218 s, while the file ends after 67,109 s.
    HeaderFields fields = stereoHeader(8000, 16, 0.0);
    fields.byteRate = 16000;
    fields.subchunk2Size = 0x7FFFFFFFu;
    // Pair 536,830,901 starts at byte 2,147,323,604 of the payload, 160,000
    // bytes (5 s) before the end of the file; a tone fills those 5 s.
    const std::uintmax_t startByte = 2147323604;
    const Bytes tone = tonePayload(8000, 2, 5.0, 1000.0, 0.5, {{4.0, 0.1}});
    ASSERT_EQ(44 + startByte + tone.size(), kTwoGib);
    const SparseFile file(folder / "long.wav", fields, 44 + startByte, tone);
    if (!file.whyNot.empty()) {
        GTEST_SKIP() << file.whyNot;
    }
    writeTextFile(folder / "PolarFooter", ProgramFolder::kFooter);

    // Half a pair past the start pair, so that truncation lands on it.
    const RunResult run =
        runProgram({(folder / "vorelspin").string(), file.path.string()}, "67103.8626875\n1\n");

    EXPECT_EQ(run.exitStatus, 0) << run.console;
    expectInOrder(run.console, {"Duration = 134217.7279 sec\n\n",
                                "Start sample pair 536830901 = At Byte 2147323604\n",
                                "Block size read = 160000\n", "Found f0_counter = "});
    const std::size_t found = run.console.find("Found f0_counter = ");
    ASSERT_NE(found, std::string::npos);
    EXPECT_NEAR(std::stod(run.console.substr(found + 19)), 1000.0, 1.0);
    EXPECT_TRUE(run.console.ends_with("\nDone!\n"));
    // Chunk n covers 0.5 + n x 0.01 s of the block: up to chunk 449 the tone,
    // from chunk 451 on silence, which measures as -100 %.
    const std::vector<std::string> rows = readLines(folder / "Results" / "ratepercentVtime.csv");
    ASSERT_EQ(rows.size(), 899u);
    EXPECT_EQ(rows[448].find("-100.0000"), std::string::npos) << rows[448];
    EXPECT_EQ(rows[450].rfind(" 4.510, -100.0000, -100.0000, ", 0), 0u) << rows[450];
    EXPECT_EQ(rows[898].rfind(" 8.990, -100.0000, -100.0000, ", 0), 0u) << rows[898];
}

TEST(SparseFile, HeaderThatPromisesLessThanTwoGibibytesHold) {
    const TempDir folder;
    // 12 s promised, 67,109 s held.
    const SparseFile file(folder / "short.wav", stereoHeader(8000, 16, 12.0), 44, {});
    if (!file.whyNot.empty()) {
        GTEST_SKIP() << file.whyNot;
    }
    struct StartCase {
        const char* answer;
        const char* after;
    };
    const StartCase starts[] = {
        // Held, but not promised: refused.
        {"2\n",
         "\nRequested start time    2.00\n\nTime requested goes beyond end of file!\n"
         "\nDone!\n"},
        {"67000\n",
         "\nRequested start time 67000.00\n\nTime requested goes beyond end of file!\n"
         "\nDone!\n"},
        // Promised: read in full, and silent.
        {"1.9\n", "\nRequested start time    1.90\nStart sample pair 15200 = At Byte 60800\n"},
    };
    for (const StartCase& start : starts) {
        SCOPED_TRACE(start.answer);
        const RunResult run =
            runProgram({(folder / "vorelspin").string(), file.path.string()}, start.answer);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.console.find(start.after), std::string::npos) << run.console;
        if (run.console.find("Start sample pair") != std::string::npos) {
            expectInOrder(run.console, {"Block size read = 320000\n",
                                        "\nNo test tone found in this block!\n\nDone!\n"});
        }
    }
}

}  // namespace
}  // namespace vorelspin::testing
