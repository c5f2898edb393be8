// The same figures: recordings made by vorelspin-tone, in three layouts, are
// piped into the built vorelspin-meter --live - at full speed and at the
// audio's own rate, as a recorder's pipe sends them (size fields unset); the
// session's JSON must be the file mode's over the same file, byte for byte
// but for the recording's name, and the recording it keeps the same audio.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/meter_test_folder.h"
#include "support/process.h"
#include "support/wav_files.h"

namespace vorelspin::meter::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kBinaryDir = VORELSPIN_BINARY_DIR;

struct Layout {
    const char* name;
    int rate;
    int bits;  // of the tone generator's file
    enum class Kind { asWritten, monoLeft, float32 } kind;
};

// The tone generator writes stereo integer PCM; the other layouts are made
// from its samples exactly: the left channel alone, or each 24-bit sample
// as a float (whose 24-bit mantissa holds it exactly).
Bytes relaid(const Bytes& file, const Layout& layout) {
    constexpr std::size_t kHeader = 44;
    const Bytes data(file.begin() + kHeader, file.end());
    FormatFields fields;
    fields.sampleRate = static_cast<std::uint32_t>(layout.rate);
    Bytes samples;
    switch (layout.kind) {
        case Layout::Kind::asWritten:
            return file;
        case Layout::Kind::monoLeft:
            fields.channels = 1;
            fields.bitsPerSample = static_cast<std::uint16_t>(layout.bits);
            for (std::size_t at = 0; at + 6 <= data.size(); at += 6) {
                samples.insert(samples.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                               data.begin() + static_cast<std::ptrdiff_t>(at + 3));
            }
            break;
        case Layout::Kind::float32: {
            fields.tag = kTagFloat;
            fields.channels = 2;
            fields.bitsPerSample = 32;
            fields.chunkSize = 18;
            std::vector<float> levels;
            for (std::size_t at = 0; at + 3 <= data.size(); at += 3) {
                std::int32_t code = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16);
                if (code & 0x800000) {
                    code -= 0x1000000;
                }
                levels.push_back(static_cast<float>(code) / 8388608.0f);
            }
            samples = float32Bytes(levels);
            break;
        }
    }
    return wavFile({formatChunk(fields), dataChunk(std::move(samples))});
}

// Where the data chunk's size field is (its audio follows it).
std::size_t dataSizeField(const Bytes& file) {
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::string id(file.begin() + static_cast<std::ptrdiff_t>(at),
                             file.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::uint32_t size = file[at + 4] | (file[at + 5] << 8) | (file[at + 6] << 16) |
                                   (static_cast<std::uint32_t>(file[at + 7]) << 24);
        if (id == "data") {
            return at + 4;
        }
        at += 8 + size + (size % 2);
    }
    ADD_FAILURE() << "no data chunk";
    return file.size();
}

// What a recorder's pipe carries: the same bytes with both sizes unset.
Bytes asPiped(Bytes file) {
    for (const std::size_t at : {std::size_t{4}, dataSizeField(file)}) {
        for (std::size_t i = 0; i < 4; ++i) {
            file[at + i] = 0xFF;
        }
    }
    return file;
}

// The JSON with the recording's path taken out, and that path.
std::pair<std::string, std::string> withoutPath(const std::string& json) {
    const std::string key = "\"path\": \"";
    const std::size_t start = json.find(key);
    if (start == std::string::npos) {
        return {json, ""};
    }
    const std::size_t value = start + key.size();
    const std::size_t end = json.find('"', value);
    return {json.substr(0, value) + json.substr(end), json.substr(value, end - value)};
}

struct SameFiguresCase {
    Layout layout;
    bool paced;
};

void PrintTo(const SameFiguresCase& c, std::ostream* out) {
    *out << c.layout.name << (c.paced ? ", paced" : ", at full speed");
}

class LiveSameFigures : public ::testing::TestWithParam<SameFiguresCase> {};

TEST_P(LiveSameFigures, ThePipedSessionsJsonIsTheFileModes) {
    const SameFiguresCase& c = GetParam();
    const ScratchFolder folder;
    const std::string written = folder.file("tone.wav");
    const vorelspin::testing::ChildRun tone = vorelspin::testing::runChild(
        {(kBinaryDir / "vorelspin-tone").string(), "--rate", std::to_string(c.layout.rate),
         "--bits", std::to_string(c.layout.bits), "--seconds", "9", "--variation", "4:0.1",
         "--variation", "0.55:0.05", written});
    ASSERT_EQ(tone.exitStatus, 0) << tone.console;
    const std::string toneText = readWholeFile(fs::path(written));
    const Bytes file = relaid(Bytes(toneText.begin(), toneText.end()), c.layout);
    const std::string recording = folder.file("recording.wav");
    writeWholeFile(recording, std::string(file.begin(), file.end()));

    const std::string fileJson = folder.file("file.json");
    const vorelspin::testing::ChildRun fileMode = vorelspin::testing::runChild(
        {(kBinaryDir / "vorelspin-meter").string(), "--json", fileJson, recording});
    ASSERT_EQ(fileMode.exitStatus, 0) << fileMode.console;

    // The session, its standard input a pipe that a writer here fills.
    const std::string liveJson = folder.file("live.json");
    const std::string kept = folder.file("kept.wav");
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t session = vorelspin::testing::startChild(
        (kBinaryDir / "vorelspin-meter").string(),
        {"vorelspin-meter", "--live", "-", "--record", kept, "--json", liveJson}, pipeEnds[0],
        folder.path() / "console.txt", {}, folder.path() / "errors.txt");
    close(pipeEnds[0]);
    ASSERT_GT(session, 0);
    const Bytes piped = asPiped(file);
    const std::string audio(file.begin() + static_cast<std::ptrdiff_t>(dataSizeField(file) + 4),
                            file.end());
    const std::size_t bytesPerSecond = audio.size() / 9;
    // Paced: 10 ms of audio every 10 ms, as a sound card's driver hands it over.
    const std::size_t piece = c.paced ? std::max<std::size_t>(1, bytesPerSecond / 100) : 65536;
    const auto start = std::chrono::steady_clock::now();
    bool open = true;
    for (std::size_t at = 0, n = 0; at < piped.size() && open; at += piece, ++n) {
        if (c.paced) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * n));
        }
        const std::size_t size = std::min(piece, piped.size() - at);
        open = write(pipeEnds[1], piped.data() + at, size) == static_cast<ssize_t>(size);
    }
    close(pipeEnds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(session, &status, 0), session);
    const std::string errors = readWholeFile(folder.path() / "errors.txt");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << errors << readWholeFile(folder.path() / "console.txt");
    EXPECT_EQ(errors, "");
    if (c.paced) {
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    }

    const auto [fileFigures, filePath] = withoutPath(readWholeFile(fs::path(fileJson)));
    const auto [liveFigures, livePath] = withoutPath(readWholeFile(fs::path(liveJson)));
    EXPECT_EQ(filePath, recording);
    EXPECT_TRUE(livePath.ends_with(" (recorded to " + kept + ")")) << livePath;
    EXPECT_NE(fileFigures.find("weighted_peak_2sigma_percent"), std::string::npos);
    EXPECT_EQ(liveFigures, fileFigures);
    // The recording kept holds the very bytes of the file's audio.
    const std::string keptText = readWholeFile(fs::path(kept));
    ASSERT_GE(keptText.size(), audio.size());
    EXPECT_EQ(keptText.substr(keptText.size() - audio.size()), audio);
}

std::string caseName(const ::testing::TestParamInfo<SameFiguresCase>& info) {
    return std::string(info.param.layout.name) + (info.param.paced ? "_paced" : "_full_speed");
}

constexpr Layout kStereo16{"s16_stereo_48k", 48000, 16, Layout::Kind::asWritten};
constexpr Layout kMono24{"s24_mono_44k1", 44100, 24, Layout::Kind::monoLeft};
constexpr Layout kFloat96{"f32_stereo_96k", 96000, 24, Layout::Kind::float32};

INSTANTIATE_TEST_SUITE_P(
    Layouts, LiveSameFigures,
    ::testing::Values(SameFiguresCase{kStereo16, false}, SameFiguresCase{kStereo16, true},
                      SameFiguresCase{kMono24, false}, SameFiguresCase{kMono24, true},
                      SameFiguresCase{kFloat96, false}, SameFiguresCase{kFloat96, true}),
    caseName);

}  // namespace
}  // namespace vorelspin::meter::testing
