// A whole session on an ALSA device, through the built program and the real
// library: ALSA's `file` plugin, from an asoundrc of the test's own, plays a
// tone of known FM as a capture device; Ctrl-C ends the session. The
// recording holds the device's samples, and the session's JSON is the file
// mode's over that recording.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "meter/capture/capture_source.h"
#include "support/fm_tone_file.h"
#include "support/meter_test_folder.h"
#include "support/process.h"

namespace vorelspin::meter::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kBinaryDir = VORELSPIN_BINARY_DIR;
constexpr int kRate = 48000;
constexpr double kSeconds = 8.0;

bool alsaBuiltIn() {
    for (const std::string& interface : captureInterfaces()) {
        if (interface == "ALSA") {
            return true;
        }
    }
    return false;
}

// S32_LE stereo of 3150 Hz with 0.1 % at 4 Hz, exact in phase.
std::string toneS32() {
    const ToneStretch tone{0.0, kSeconds, 3150.0, {{4.0, 0.1}}};
    std::vector<unsigned char> bytes;
    const auto frames = static_cast<std::int64_t>(kSeconds * kRate);
    for (std::int64_t n = 0; n < frames; ++n) {
        const double cycles = tone.cyclesAt(static_cast<double>(n) / kRate);
        const double value = 0.5 * std::sin(2.0 * std::numbers::pi * (cycles - std::floor(cycles)));
        const auto code = static_cast<std::uint32_t>(
            static_cast<std::int32_t>(std::lround(value * 2147483647.0)));
        putLittleEndian(bytes, code, 4);
        putLittleEndian(bytes, code, 4);
    }
    return {bytes.begin(), bytes.end()};
}

// The JSON with the recording's path taken out.
std::string withoutPath(const std::string& json) {
    const std::string key = "\"path\": \"";
    const std::size_t value = json.find(key);
    if (value == std::string::npos) {
        return json;
    }
    const std::size_t end = json.find('"', value + key.size());
    return json.substr(0, value + key.size()) + json.substr(end);
}

TEST(LiveAlsa, ASessionOnAnAlsaDeviceGivesTheFileModesFiguresOfItsRecording) {
    if (!alsaBuiltIn()) {
        if (vorelspin::testing::runningInCi()) {
            FAIL() << "ALSA capture was not built in (install libasound2-dev)";
        }
        GTEST_SKIP() << "ALSA capture was not built in: libasound2-dev was not found";
    }
    const ScratchFolder folder;
    const std::string samples = toneS32();
    writeWholeFile(folder.path() / "tone.raw", samples);
    writeWholeFile(folder.path() / ".asoundrc",
                   "pcm.vorelspin_live {\n"
                   "    type file\n"
                   "    slave.pcm \"null\"\n"
                   "    file \"/dev/null\"\n"
                   "    infile \"" +
                       (folder.path() / "tone.raw").string() +
                       "\"\n"
                       "    format \"raw\"\n"
                       "}\n");
    // ALSA finds the asoundrc in HOME; the child inherits it.
    const char* earlierHome = std::getenv("HOME");
    const std::string home = earlierHome ? earlierHome : "";
    ::setenv("HOME", folder.path().c_str(), 1);
    const std::string kept = folder.file("kept.wav");
    const std::string liveJson = folder.file("live.json");
    const pid_t session = vorelspin::testing::startChild(
        (kBinaryDir / "vorelspin-meter").string(),
        {"vorelspin-meter", "--live", "alsa:vorelspin_live", "--rate", "48000", "--record", kept,
         "--json", liveJson},
        STDIN_FILENO, folder.path() / "console.txt", {}, folder.path() / "errors.txt");
    ::setenv("HOME", home.c_str(), 1);
    ASSERT_GT(session, 0);
    // Until the device has given the whole tone (the file plugin goes on
    // with silence after it).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((!fs::exists(kept) || fs::file_size(kept) < samples.size() + 100) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(kill(session, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(session, &status, 0), session);
    const std::string errors = readWholeFile(folder.path() / "errors.txt");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << errors << readWholeFile(folder.path() / "console.txt");
    EXPECT_EQ(errors, "");

    // The recording begins with the device's samples, byte for byte.
    Result<WavStream> recorded = WavStream::open(kept);
    ASSERT_TRUE(recorded) << recorded.failure().message;
    EXPECT_FALSE(recorded.value().format().dataCutShort) << "its header was finished";
    const std::string keptBytes = readWholeFile(fs::path(kept));
    EXPECT_NE(keptBytes.find(samples), std::string::npos);

    const std::string fileJson = folder.file("file.json");
    const vorelspin::testing::ChildRun fileMode = vorelspin::testing::runChild(
        {(kBinaryDir / "vorelspin-meter").string(), "--json", fileJson, kept});
    ASSERT_EQ(fileMode.exitStatus, 0) << fileMode.console;
    const std::string live = readWholeFile(fs::path(liveJson));
    EXPECT_NE(live.find("\"path\": \"alsa:vorelspin_live (recorded to " + kept + ")\""),
              std::string::npos)
        << live;
    EXPECT_NE(live.find("weighted_peak_2sigma_percent"), std::string::npos);
    EXPECT_EQ(withoutPath(live), withoutPath(readWholeFile(fs::path(fileJson))));
}

}  // namespace
}  // namespace vorelspin::meter::testing
