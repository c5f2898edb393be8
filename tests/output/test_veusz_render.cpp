// Renders the plot document of a real run with the real Veusz: the built
// program and its PolarFooter run on a generated tone, then every page of
// Results/TwoPolars.vsz is exported to PNG from an unrelated working folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

namespace fs = std::filesystem;

// The footer lays out four pages: polar plots, spectrum, rate against time,
// histograms.
constexpr int kPageCount = 4;

// Every page is 28 cm x 16 cm; Veusz exports PNG at 100 dpi by default, which
// gives 1102 x 629 pixels. The bounds leave room for rounding only.
constexpr std::uint32_t kMinWidth = 1050;
constexpr std::uint32_t kMaxWidth = 1160;
constexpr std::uint32_t kMinHeight = 600;
constexpr std::uint32_t kMaxHeight = 660;

// Measured with Veusz 3.6: an empty 28 cm x 16 cm page exports as 2.8 kB and
// one holding only a bold title line as 7.5 kB; the rendered pages of this run
// are 80 to 310 kB (a frame with axes and grid but no data is already about
// 40 kB). 20 kB lies well clear of both sides.
constexpr std::uintmax_t kMinPngBytes = 20000;

// Single-quoted for the shell, each embedded quote closed, escaped, reopened.
std::string shellQuoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

std::string shellQuoted(const fs::path& path) {
    return shellQuoted(path.string());
}

// Exit status of a shell command, or -1 when it did not exit normally.
int runShell(const std::string& command) {
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool veuszInstalled() {
    return runShell("command -v veusz > /dev/null 2>&1") == 0;
}

struct PngSize {
    bool valid = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

std::uint32_t bigEndian32(const std::array<unsigned char, 24>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 |
           static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 3]);
}

// The signature, then the IHDR chunk, whose data begin with width and height.
PngSize readPngSize(const fs::path& path) {
    std::array<unsigned char, 24> head{};
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    const std::array<unsigned char, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PngSize size;
    size.valid = file.gcount() == static_cast<std::streamsize>(head.size()) &&
                 std::equal(signature.begin(), signature.end(), head.begin()) &&
                 std::string(head.begin() + 12, head.begin() + 16) == "IHDR";
    if (size.valid) {
        size.width = bigEndian32(head, 16);
        size.height = bigEndian32(head, 20);
    }
    return size;
}

TEST(VeuszRender, EveryPageOfARealRunRenders) {
    if (!veuszInstalled()) {
        if (runningInCi()) {
            FAIL() << "veusz is not installed, and CI must render the plot document";
        }
        GTEST_SKIP() << "veusz is not installed (Debian package veusz): plot document not rendered";
    }

    TempDir program;
    const fs::path binaryDir = VORELSPIN_BINARY_DIR;
    fs::copy_file(binaryDir / "vorelspin", program / "vorelspin");
    fs::copy_file(binaryDir / "PolarFooter", program / "PolarFooter");
    writeFile(program / "tone.wav",
              canonicalWav(48000, 16,
                           tonePayload(48000, 2, 12.0, 3150.0, 0.5, {{0.55, 0.08}, {6.0, 0.03}})));
    // Start at 1 s, five turns.
    writeTextFile(program / "answers.txt", "1\n5\n");
    const int runStatus = runShell(
        "cd " + shellQuoted(program.path()) + " && " + shellQuoted(program / "vorelspin") + " " +
        shellQuoted(program / "tone.wav") + " < " + shellQuoted(program / "answers.txt") + " > " +
        shellQuoted(program / "console.txt") + " 2>&1");
    ASSERT_EQ(runStatus, 0) << readTextFile(program / "console.txt");
    const fs::path document = program / "Results" / "TwoPolars.vsz";
    const std::string documentText = readTextFile(document);
    const std::string footer = readTextFile(program / "PolarFooter");
    ASSERT_GT(documentText.size(), footer.size()) << readTextFile(program / "console.txt");
    ASSERT_EQ(documentText.substr(documentText.size() - footer.size()), footer)
        << "the document does not end with the footer";

    // Veusz looks for the CSV files beside the document, so it must not
    // matter that this folder holds none of them.
    TempDir elsewhere;
    for (int page = 0; page < kPageCount; ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        const fs::path png = elsewhere / ("page" + std::to_string(page + 1) + ".png");
        const fs::path errors = elsewhere / ("page" + std::to_string(page + 1) + ".err");
        // A PNG holds one page; page=[k] picks the 0-based page k.
        const int exportStatus = runShell(
            "cd " + shellQuoted(elsewhere.path()) +
            " && QT_QPA_PLATFORM=offscreen timeout 120 veusz --export=" + shellQuoted(png) +
            " --export-option=" + shellQuoted("page=[" + std::to_string(page) + "]") + " " +
            shellQuoted(document) + " > /dev/null 2> " + shellQuoted(errors));
        const std::string errorText = readTextFile(errors);
        EXPECT_EQ(exportStatus, 0) << errorText;
        // Veusz reports a failing document command as a Python traceback on
        // standard error but still exits with 0.
        EXPECT_TRUE(errorText.find("Traceback") == std::string::npos) << errorText;

        ASSERT_TRUE(fs::exists(png)) << errorText;
        const PngSize size = readPngSize(png);
        ASSERT_TRUE(size.valid) << "not a PNG file";
        EXPECT_GE(size.width, kMinWidth);
        EXPECT_LE(size.width, kMaxWidth);
        EXPECT_GE(size.height, kMinHeight);
        EXPECT_LE(size.height, kMaxHeight);
        EXPECT_GT(fs::file_size(png), kMinPngBytes);
    }
}

}  // namespace
}  // namespace vorelspin::testing
