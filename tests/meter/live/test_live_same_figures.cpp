// The same figures: recordings made by vorelspin-tone, in three layouts, are
// piped into the built vorelspin-meter --live - at full speed and at the
// audio's own rate, as a recorder's pipe sends them (size fields unset); the
// session's JSON must be the file mode's over the same file, byte for byte
// but for the recording's name, and the recording it keeps the same audio.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "meter/wav/wav_stream.h"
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

// The tone generator's header: the RIFF, "fmt " and "data" chunks' heads.
constexpr std::size_t kToneHeaderBytes = 44;

// The tone generator writes stereo integer PCM; the other layouts are made
// from its samples exactly: the left channel alone, or each 24-bit sample
// as a float (whose 24-bit mantissa holds it exactly).
Bytes relaid(const Bytes& file, const Layout& layout) {
    const Bytes data(file.begin() + kToneHeaderBytes, file.end());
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

struct Recording {
    Bytes file;         // as the file mode reads it
    std::string audio;  // its data chunk's bytes
};

// vorelspin-tone's 9 s of 0.1 % at 4 Hz and 0.05 % at 0.55 Hz, in `layout`.
Recording toneRecording(const ScratchFolder& folder, const Layout& layout) {
    const std::string written = folder.file("tone.wav");
    const vorelspin::testing::ChildRun tone = vorelspin::testing::runChild(
        {(kBinaryDir / "vorelspin-tone").string(), "--rate", std::to_string(layout.rate), "--bits",
         std::to_string(layout.bits), "--seconds", "9", "--variation", "4:0.1", "--variation",
         "0.55:0.05", written});
    EXPECT_EQ(tone.exitStatus, 0) << tone.console;
    const std::string toneText = readWholeFile(fs::path(written));
    Recording recording;
    recording.file = relaid(Bytes(toneText.begin(), toneText.end()), layout);
    recording.audio.assign(
        recording.file.begin() + static_cast<std::ptrdiff_t>(dataSizeField(recording.file) + 4),
        recording.file.end());
    return recording;
}

// The file mode's JSON of `file`, written to `name` in the folder.
std::string fileModeJson(const ScratchFolder& folder, const Bytes& file, const std::string& name) {
    writeWholeFile(folder.file(name), std::string(file.begin(), file.end()));
    const std::string json = folder.file(name + ".json");
    const vorelspin::testing::ChildRun run = vorelspin::testing::runChild(
        {(kBinaryDir / "vorelspin-meter").string(), "--json", json, folder.file(name)});
    EXPECT_EQ(run.exitStatus, 0) << run.console;
    return readWholeFile(fs::path(json));
}

struct SessionEnd {
    int status = -1;
    std::string errors;
    std::chrono::steady_clock::duration took{};
};

// vorelspin-meter --live - with `options`, its standard input a pipe that
// this writes `stream` into, at full speed or `bytesPerSecond` (10 ms of
// audio every 10 ms, as a sound card's driver hands it over).
SessionEnd pipeSession(const ScratchFolder& folder, const Bytes& stream,
                       std::optional<std::size_t> bytesPerSecond,
                       const std::vector<std::string>& options) {
    int pipeEnds[2];
    SessionEnd end;
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return end;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments = {"vorelspin-meter", "--live", "-"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const pid_t session = vorelspin::testing::startChild(
        (kBinaryDir / "vorelspin-meter").string(), arguments, pipeEnds[0],
        folder.path() / "console.txt", {}, folder.path() / "errors.txt");
    close(pipeEnds[0]);
    const std::size_t piece =
        bytesPerSecond ? std::max<std::size_t>(1, *bytesPerSecond / 100) : 65536;
    const auto start = std::chrono::steady_clock::now();
    bool open = session > 0;
    for (std::size_t at = 0, n = 0; at < stream.size() && open; at += piece, ++n) {
        if (bytesPerSecond) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * n));
        }
        const std::size_t size = std::min(piece, stream.size() - at);
        open = write(pipeEnds[1], stream.data() + at, size) == static_cast<ssize_t>(size);
    }
    close(pipeEnds[1]);
    int status = 0;
    if (session <= 0 || waitpid(session, &status, 0) != session) {
        ADD_FAILURE() << "the session did not run";
        return end;
    }
    end.took = std::chrono::steady_clock::now() - start;
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    end.errors = readWholeFile(folder.path() / "errors.txt");
    return end;
}

class LiveSameFigures : public ::testing::TestWithParam<SameFiguresCase> {};

TEST_P(LiveSameFigures, ThePipedSessionsJsonIsTheFileModes) {
    const SameFiguresCase& c = GetParam();
    const ScratchFolder folder;
    const Recording recording = toneRecording(folder, c.layout);
    const std::string fileJson = fileModeJson(folder, recording.file, "recording.wav");

    const std::string liveJson = folder.file("live.json");
    const std::string kept = folder.file("kept.wav");
    const SessionEnd session =
        pipeSession(folder, asPiped(recording.file),
                    c.paced ? std::optional<std::size_t>(recording.audio.size() / 9) : std::nullopt,
                    {"--record", kept, "--json", liveJson});
    ASSERT_EQ(session.status, 0) << session.errors << readWholeFile(folder.path() / "console.txt");
    EXPECT_EQ(session.errors, "");
    if (c.paced) {
        EXPECT_GE(session.took, std::chrono::seconds(8));
    }

    const auto [fileFigures, filePath] = withoutPath(fileJson);
    const auto [liveFigures, livePath] = withoutPath(readWholeFile(fs::path(liveJson)));
    EXPECT_EQ(filePath, folder.file("recording.wav"));
    EXPECT_TRUE(livePath.ends_with(" (recorded to " + kept + ")")) << livePath;
    EXPECT_NE(fileFigures.find("weighted_peak_2sigma_percent"), std::string::npos);
    EXPECT_EQ(liveFigures, fileFigures);
    // The recording kept holds the very bytes of the file's audio.
    const std::string keptText = readWholeFile(fs::path(kept));
    ASSERT_GE(keptText.size(), recording.audio.size());
    EXPECT_EQ(keptText.substr(keptText.size() - recording.audio.size()), recording.audio);
}

// A stream cut in the middle of a frame: one line, exit status 1, and the
// exports complete for the frames that came, as the file mode reads them.
TEST(LiveSameFiguresCut, AStreamCutMidFrameGivesTheFiguresOfWhatCame) {
    const ScratchFolder folder;
    const Layout layout{"s24_stereo_48k", 48000, 24, Layout::Kind::asWritten};
    const Recording recording = toneRecording(folder, layout);
    constexpr std::size_t kFrameBytes = 6;
    const std::size_t wholeFrames = 8 * 48000;
    const std::size_t dataStart = dataSizeField(recording.file) + 4;
    Bytes stream = asPiped(recording.file);
    stream.resize(dataStart + wholeFrames * kFrameBytes + 4);  // and 4 of a frame's 6 bytes
    // The file mode over the whole frames that came.
    Bytes whole(recording.file.begin(),
                recording.file.begin() +
                    static_cast<std::ptrdiff_t>(dataStart + wholeFrames * kFrameBytes));
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(wholeFrames * kFrameBytes);
    const std::uint32_t riffBytes = static_cast<std::uint32_t>(whole.size() - 8);
    for (int i = 0; i < 4; ++i) {
        whole[dataStart - 4 + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(dataBytes >> (8 * i));
        whole[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riffBytes >> (8 * i));
    }
    const std::string fileJson = fileModeJson(folder, whole, "whole-frames.wav");

    const std::string liveJson = folder.file("live.json");
    const SessionEnd session = pipeSession(folder, stream, std::nullopt, {"--json", liveJson});
    EXPECT_EQ(session.status, 1);
    EXPECT_EQ(std::count(session.errors.begin(), session.errors.end(), '\n'), 1) << session.errors;
    EXPECT_NE(session.errors.find("standard input"), std::string::npos) << session.errors;
    EXPECT_EQ(withoutPath(readWholeFile(fs::path(liveJson))).first, withoutPath(fileJson).first);
}

// Ctrl-C on a stream that goes on: the session ends with what it has read,
// its recording's header finished, its figures those of that audio.
TEST(LiveProgram, CtrlCEndsASessionWhoseStreamGoesOn) {
    const ScratchFolder folder;
    const Layout layout{"s16_stereo_48k", 48000, 16, Layout::Kind::asWritten};
    const Recording recording = toneRecording(folder, layout);
    const std::size_t dataStart = dataSizeField(recording.file) + 4;
    const std::size_t sent = dataStart + 7 * 48000 * 4;  // 7 s of the 9
    const Bytes stream = asPiped(recording.file);

    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const std::string kept = folder.file("kept.wav");
    const std::string liveJson = folder.file("live.json");
    const pid_t session = vorelspin::testing::startChild(
        (kBinaryDir / "vorelspin-meter").string(),
        {"vorelspin-meter", "--live", "-", "--record", kept, "--json", liveJson}, pipeEnds[0],
        folder.path() / "console.txt", {}, folder.path() / "errors.txt");
    close(pipeEnds[0]);
    ASSERT_GT(session, 0);
    ASSERT_EQ(write(pipeEnds[1], stream.data(), sent), static_cast<ssize_t>(sent));
    // Until the session has it all: its recording holds the 7 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::exists(kept) && fs::file_size(kept) < sent - dataStart &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(kill(session, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(session, &status, 0), session);
    close(pipeEnds[1]);
    const std::string errors = readWholeFile(folder.path() / "errors.txt");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << errors;
    EXPECT_EQ(errors, "");

    Result<WavStream> recorded = WavStream::open(kept);
    ASSERT_TRUE(recorded) << recorded.failure().message;
    EXPECT_FALSE(recorded.value().format().dataCutShort) << "its header was finished";
    EXPECT_EQ(recorded.value().format().frameCount, 7u * 48000u);
    // The file mode over the very bytes sent, read as a file cut short.
    const std::string fileJson = fileModeJson(
        folder, Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(sent)),
        "seven.wav");
    EXPECT_EQ(withoutPath(readWholeFile(fs::path(liveJson))).first, withoutPath(fileJson).first);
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

// A steady tone of `seconds` at `path`, the session's source.
void writeTone(const std::string& path, const std::string& seconds) {
    const vorelspin::testing::ChildRun tone = vorelspin::testing::runChild(
        {(kBinaryDir / "vorelspin-tone").string(), "--seconds", seconds, path});
    ASSERT_EQ(tone.exitStatus, 0) << tone.console;
}

// A recording redirected into the session with '<' is never its own
// --record: with --force that would empty it before it is read.
TEST(LiveRecordOntoItsSource, IsRefusedAndTheFileKept) {
    const ScratchFolder folder;
    const std::string source = folder.file("take.wav");
    ASSERT_NO_FATAL_FAILURE(writeTone(source, "1"));
    const std::string before = readWholeFile(fs::path(source));
    const vorelspin::testing::ChildRun session = vorelspin::testing::runChild(
        {(kBinaryDir / "vorelspin-meter").string(), "--live", "-", "--record", source, "--force"},
        source);
    EXPECT_EQ(session.exitStatus, 1) << session.console;
    EXPECT_NE(session.console.find("is the file on standard input, which the session reads"),
              std::string::npos)
        << session.console;
    EXPECT_EQ(readWholeFile(fs::path(source)), before);
}

// `--record /dev/stdout | sox ...`: the pipe gets the WAV alone, the
// display and the final figures go to standard error.
TEST(LiveRecordToStandardOutput, CarriesTheAudioAloneAndTheFiguresGoToErrors) {
    const ScratchFolder folder;
    const std::string source = folder.file("take.wav");
    ASSERT_NO_FATAL_FAILURE(writeTone(source, "6"));
    const std::string audio = readWholeFile(fs::path(source)).substr(kToneHeaderBytes);
    const vorelspin::testing::ChildRun session = vorelspin::testing::runChildKeepingErrorsApart(
        {(kBinaryDir / "vorelspin-meter").string(), "--live", "-", "--record", "/dev/stdout"},
        source);
    EXPECT_EQ(session.exitStatus, 0) << session.errors;
    ASSERT_GT(session.console.size(), audio.size());
    EXPECT_EQ(session.console.substr(0, 4), "RIFF");
    EXPECT_EQ(session.console.substr(session.console.size() - audio.size()), audio);
    EXPECT_NE(session.errors.find("mean tone frequency"), std::string::npos) << session.errors;
}

// A reader of the recording's copy that goes away is a write that failed,
// named, not the program ended by the signal with nothing measured.
TEST(LiveRecordToAPipe, AReaderThatLeavesIsNamedAndWhatCameIsMeasured) {
    const ScratchFolder folder;
    const std::string source = folder.file("take.wav");
    ASSERT_NO_FATAL_FAILURE(writeTone(source, "6"));
    const vorelspin::testing::ChildRun session = vorelspin::testing::runChildKeepingErrorsApart(
        {"sh", "-c",
         "mkfifo copy && { head -c 100 copy >/dev/null & } && exec " +
             (kBinaryDir / "vorelspin-meter").string() + " --live - --record copy"},
        source, folder.path());
    EXPECT_EQ(session.exitStatus, 1) << session.errors;
    EXPECT_NE(session.errors.find("copy: cannot be written: Broken pipe"), std::string::npos)
        << session.errors;
    EXPECT_NE(session.console.find("standard input (recorded to copy)"), std::string::npos)
        << session.console;
}

}  // namespace
}  // namespace vorelspin::meter::testing
