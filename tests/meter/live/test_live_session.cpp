// A live session on a source made up by the test: the log's readings, the
// recording handed to the final figures, a source that fails mid-way, the
// stop that Ctrl-C asks for, and the refusals before anything is read.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "meter/live/live_session.h"
#include "meter/measure/measurement.h"
#include "support/fifo_reader.h"
#include "support/fm_tone_file.h"
#include "support/temp_dir.h"

namespace vorelspin::meter::testing {
namespace {

namespace fs = std::filesystem;

// Frame counts in these tests are seconds times this rate, so 12 s is 576000 frames. The
// generator, the format and the expected counts all use it.
constexpr int kRate = 48000;
constexpr int kChannels = 2;

// 16-bit frames of a tone of known FM (channel 2 silent when asked), as a
// recorder's pipe gives them.
std::vector<unsigned char> toneBytes(const ToneStretch& tone, double seconds, bool silentRight,
                                     int channels = kChannels) {
    std::vector<unsigned char> bytes;
    // Rounded rather than cut off, so that a product falling just short of a whole number doesn't
    // lose a frame.
    const auto frames = static_cast<std::int64_t>(std::llround(seconds * kRate));
    for (std::int64_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / kRate;
        // Outside the tone's stretch the samples stay exactly zero, which is digital silence
        // rather than a faint tone.
        double value = 0.0;
        if (t >= tone.startSeconds && t < tone.endSeconds) {
            const double cycles = tone.cyclesAt(t);
            // Whole cycles are dropped before the sine. At 3150 Hz a minute holds about 189000 of
            // them, and the sine needs just the fraction; a smaller argument keeps its rounding
            // error small.
            value = tone.level * std::sin(2.0 * std::numbers::pi * (cycles - std::floor(cycles)));
        }
        // The scale of 32767 keeps a level of 1.0 inside 16 bits. Going through a signed integer
        // first makes negative samples two's complement: -1 becomes 0xFFFFFFFF, whose low two
        // bytes, FF FF, are -1 in 16 bits.
        const auto sample =
            static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(value * 32767.0)));
        for (int c = 0; c < channels; ++c) {
            // The channels carry the same sample, except that index 1, the second channel, can be
            // silenced. A ten-channel source is thus ten copies of one tone.
            putLittleEndian(bytes, c == 1 && silentRight ? 0u : sample, 2);
        }
    }
    return bytes;
}

CaptureFormat pcm16(int channels) {
    CaptureFormat format;
    // These fields and the raw chunk body below describe the same format twice, so a change to one
    // has to be made in the other.
    format.format.channelCount = channels;
    format.format.bytesPerSample = 2;
    format.format.validBitsPerSample = 16;
    format.format.sampleRate = kRate;
    std::vector<unsigned char> header;
    // The chunk body is cut from a whole header instead of being spelled out by hand. Four fields
    // of 4 bytes and the chunk's size make 20 bytes before it, and the PCM body is 16 bytes long,
    // hence the range 20 to 36.
    putCanonicalHeader(header, kRate, channels, 16, 0);
    // The format chunk's body: after "RIFF" size "WAVE" "fmt " size.
    format.formatChunk.assign(header.begin() + 20, header.begin() + 36);
    return format;
}

// Hands over its bytes as a pipe would; can fail after `failAfterFrames`,
// and raise SIGINT `interrupts` times once it has given `interruptAtFrames`.
class FakeSource : public CaptureSource {
  public:
    // The channel count must be the one the bytes were made with: it sets the frame size by which
    // read() divides them.
    explicit FakeSource(std::vector<unsigned char> bytes, int channels = kChannels)
        : bytes_(std::move(bytes)), format_(pcm16(channels)) {}

    // Both limits count frames, not bytes, and left unset they cause nothing. They are set on the
    // source before it is moved into the session.
    std::optional<std::uint64_t> failAfterFrames;
    std::optional<std::uint64_t> interruptAtFrames;
    int interrupts = 1;

    std::string name() const override { return "fake:stereo"; }
    const CaptureFormat& format() const override { return format_; }
    // The order of the checks matters: the interrupt comes first so that the same call sees the
    // stop it asks for, and a stop wins over a failure due at the same frame. The caller's buffer
    // must have room for maxFrames frames.
    Result<std::size_t> read(std::span<unsigned char> bytes, std::size_t maxFrames) override {
        const std::size_t frameBytes = format_.bytesPerFrame();
        // The limit is compared with what earlier reads gave; a read is not shortened to meet it.
        // The exact counts the tests expect, such as 8 * 48000, therefore rely on read sizes that
        // add up to them.
        if (interruptAtFrames && given_ >= *interruptAtFrames) {
            for (int i = 0; i < interrupts; ++i) {
                // raise() returns after the handler has run on this thread, so with two interrupts
                // both have been handled before the stop is looked at below.
                std::raise(SIGINT);
            }
            // Fires once; otherwise a further read would raise SIGINT again and turn one Ctrl-C
            // into two.
            interruptAtFrames.reset();
        }
        if (captureStopRequested()) {
            // Zero frames is also what a source that has run out returns, so a stop looks like an
            // ordinary end of the stream.
            return std::size_t{0};
        }
        if (failAfterFrames && given_ >= *failAfterFrames) {
            return Failure{FailureKind::unreadable,
                           "fake:stereo: the stream ends in the middle of a frame"};
        }
        // Cannot wrap below zero: given_ grows by at most what is left, and at the end this is 0
        // and the read returns no frames.
        const std::size_t left = bytes_.size() / frameBytes - static_cast<std::size_t>(given_);
        const std::size_t frames = std::min(left, maxFrames);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(given_ * frameBytes),
                    frames * frameBytes, bytes.begin());
        given_ += frames;
        return frames;
    }

  private:
    std::vector<unsigned char> bytes_;
    CaptureFormat format_;
    std::uint64_t given_ = 0;
};

// What a test can see of a session. An empty reportedName means the final figures were never asked
// for; an empty measured means that, or that the recording could not be measured.
struct SessionRun {
    int status = -1;
    std::string log;
    std::string errors;
    std::optional<std::string> reportedName;
    std::optional<RecordingMeasurement> measured;  // the recording, measured as a file
    bool recordingExistedAtReport = false;
};

// Runs a session on `source`; the final figures are the recording measured
// in file mode, as the program's run measures it.
SessionRun runSession(std::unique_ptr<FakeSource> source, LiveSessionSettings settings) {
    SessionRun run;
    std::ostringstream log, errors;
    const LiveOutputs outputs{log, false, false, errors};
    // A null source stays null here and makes the opener below fail, which is how a test asks for
    // a source that cannot be opened.
    std::unique_ptr<CaptureSource> held = std::move(source);
    // The requested name and format are ignored: the opener gives whatever source the test
    // supplied. It can do so once, as the source is moved out.
    const auto open = [&](const std::string&,
                          const CaptureRequest&) -> Result<std::unique_ptr<CaptureSource>> {
        if (!held) {
            return Failure{FailureKind::unreadable, "unknown live source 'nowhere'"};
        }
        // The pointer belongs to the enclosing function and is captured by reference, so it has to
        // be moved explicitly to pass ownership to the session.
        return std::move(held);
    };
    run.status = runLiveSession(
        settings, outputs,
        [&](const std::string& path, const std::string& name) {
            run.reportedName = name;
            // Looked up while the session is still running, because a temporary recording is gone
            // once it returns.
            run.recordingExistedAtReport = fs::exists(path);
            MeasurementSettings measurement;
            // Just the first channel is measured, so the tests find one entry in channels however
            // many the source has.
            measurement.channel = 0;
            Result<RecordingMeasurement> measured = measureRecording(path, measurement);
            if (measured) {
                run.measured = std::move(measured).value();
            }
            // Reports success even if the measuring failed; tests see that through the empty
            // measured. A nonzero status in a run therefore comes from the session itself.
            return 0;
        },
        open);
    run.log = log.str();
    run.errors = errors.str();
    return run;
}

// Settings as for a recording the user named; tests of a temporary recording set that flag
// themselves.
LiveSessionSettings recordingTo(const std::string& path) {
    LiveSessionSettings settings;
    settings.source = "fake";
    settings.recordingPath = path;
    return settings;
}

// A final newline adds no empty entry, but a blank line does: "a\n\n" gives "a" and "".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Half a second of silence, then a tone with 0.1 % modulation at 4 Hz. It ends at 100 s, beyond
// the longest source here, so it never stops within a test.
const ToneStretch kTone{0.5, 100.0, 3150.0, {{4.0, 0.1}}};

TEST(LiveSession, ALogLineASecondThenTheRecordingMeasuredAsAFile) {
    const std::string path = testFilePath("take.wav");
    fs::remove(path);
    const SessionRun run =
        runSession(std::make_unique<FakeSource>(toneBytes(kTone, 12.0, true)), recordingTo(path));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    std::vector<std::string> lines = linesOf(run.log);
    // Twelve lines for twelve seconds, and the blank one.
    ASSERT_EQ(lines.size(), 13u) << run.log;
    EXPECT_EQ(lines.back(), "") << "a blank line before the final figures";
    lines.pop_back();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with(std::to_string(i + 1) + ".0 s  channel 1  ")) << lines[i];
    }
    // The second channel is silent all along; the first reads from 6.5 s.
    EXPECT_NE(lines.back().find("channel 2  no tone, digital silence"), std::string::npos);
    // Index 6 is the line at 7.0 s, the first after 6.5 s; index 4, at 5.0 s, must still show
    // dashes.
    EXPECT_NE(lines[6].find("2-sigma 5 s / all: weighted 0.100 / "), std::string::npos) << lines[6];
    EXPECT_NE(lines[4].find("2-sigma 5 s / all: weighted -- / "), std::string::npos) << lines[4];

    ASSERT_TRUE(run.reportedName);
    EXPECT_EQ(*run.reportedName, "fake:stereo (recorded to " + path + ")");
    ASSERT_TRUE(run.measured);
    EXPECT_EQ(run.measured->format.frameCount, 12u * kRate) << "every frame was recorded";
    ASSERT_EQ(run.measured->channels.size(), 1u);
    ASSERT_EQ(run.measured->channels[0].segments.size(), 1u);
    const double expected = 0.99692 * 0.1;
    // The tolerance is 1 % of the expected 0.099692, about 0.001 either way.
    EXPECT_NEAR(run.measured->channels[0].segments[0].unweightedPeak2SigmaPercent, expected,
                0.01 * expected);
    EXPECT_TRUE(fs::exists(path)) << "a --record file stays";
    fs::remove(path);
}

TEST(LiveSession, WithoutRecordTheRecordingIsATemporaryFileRemovedAtTheEnd) {
    LiveSessionSettings settings = recordingTo(liveRecordingPath(std::nullopt));
    settings.temporaryRecording = true;
    EXPECT_EQ(fs::path(settings.recordingPath).parent_path(), fs::temp_directory_path());
    const SessionRun run =
        runSession(std::make_unique<FakeSource>(toneBytes(kTone, 3.0, false)), settings);
    EXPECT_EQ(run.status, 0) << run.errors;
    ASSERT_TRUE(run.reportedName);
    EXPECT_EQ(*run.reportedName, "fake:stereo");
    // Together with the check below, this shows that the temporary file outlives the final figures
    // and no longer.
    EXPECT_TRUE(run.recordingExistedAtReport);
    EXPECT_FALSE(fs::exists(settings.recordingPath));
}

// --record into a pipe: the pipe's reader gets the audio as it arrives, with
// the sizes left unset as a recorder's pipe leaves them, and the final
// figures come from the temporary recording, which is removed.
TEST(LiveSession, ARecordIntoAPipeGetsACopyAndTheTemporaryRecordingIsMeasured) {
    const vorelspin::testing::TempDir folder;
    const std::string fifo = (folder / "recorder").string();
    // Set up before the session starts: opening a FIFO for writing waits, or fails, while nobody
    // has it open for reading.
    vorelspin::testing::FifoReader reader(fifo);
    LiveSessionSettings settings = recordingTo(liveRecordingPath(std::nullopt));
    settings.temporaryRecording = true;
    settings.recordingCopyPath = fifo;
    const std::vector<unsigned char> audio = toneBytes(kTone, 12.0, false);
    const SessionRun run = runSession(std::make_unique<FakeSource>(audio), settings);
    EXPECT_EQ(run.status, 0) << run.errors;
    ASSERT_TRUE(run.reportedName);
    EXPECT_EQ(*run.reportedName, "fake:stereo (recorded to " + fifo + ")");
    EXPECT_TRUE(run.recordingExistedAtReport);
    EXPECT_FALSE(fs::exists(settings.recordingPath));
    ASSERT_TRUE(run.measured);
    EXPECT_EQ(run.measured->format.frameCount, 12u * kRate);

    const std::string copy = reader.take();
    ASSERT_GT(copy.size(), audio.size());
    EXPECT_EQ(copy.substr(0, 8), std::string("RIFF\xFF\xFF\xFF\xFF", 8));
    // Compared from the end, so the test does not depend on the length of the header in front.
    EXPECT_EQ(copy.substr(copy.size() - audio.size()), std::string(audio.begin(), audio.end()));
    EXPECT_EQ(copy.substr(copy.size() - audio.size() - 8, 8),
              std::string("data\xFF\xFF\xFF\xFF", 8));
    // The pipe must still be a pipe: neither removed with the temporary file nor replaced by a
    // regular one.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(LiveSession, AChannelWithoutToneShowsItsLevel) {
    ToneStretch quiet{0.0, 10.0, 3150.0, {}};
    // At 16 bits this is a peak of 0.0005 * 32767 = 16.4 steps, rounded to 16.
    quiet.level = 0.0005;  // -66 dBFS, below what the meter measures
    const std::string path = testFilePath("quiet.wav");
    fs::remove(path);
    const SessionRun run =
        runSession(std::make_unique<FakeSource>(toneBytes(quiet, 3.0, false)), recordingTo(path));
    const std::vector<std::string> lines = linesOf(run.log);
    ASSERT_EQ(lines.size(), 4u);
    // 16-bit steps take the level a tenth of a dB down.
    EXPECT_NE(lines[2].find("channel 1  no tone, level -66.1 dBFS"), std::string::npos) << lines[2];
    fs::remove(path);
}

TEST(LiveSession, ASourceThatFailsMidWayStillGetsItsFinalFiguresAndExitsWithOne) {
    const std::string path = testFilePath("cut.wav");
    fs::remove(path);
    auto source = std::make_unique<FakeSource>(toneBytes(kTone, 20.0, false));
    source->failAfterFrames = 9 * kRate;
    const SessionRun run = runSession(std::move(source), recordingTo(path));
    // The figures' callback returned 0, so the 1 is the source's failure, kept although the final
    // figures were made.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors,
              "vorelspin-meter: fake:stereo: the stream ends in the middle of a frame\n");
    ASSERT_TRUE(run.measured) << "the final figures of what was read";
    EXPECT_EQ(run.measured->format.frameCount, 9u * kRate);
    EXPECT_EQ(run.measured->channels.size(), 1u);
    fs::remove(path);
}

TEST(LiveSession, OfManyChannelsTheFirstEightAreFollowedLive) {
    const std::string path = testFilePath("ten.wav");
    fs::remove(path);
    const SessionRun run = runSession(
        std::make_unique<FakeSource>(toneBytes(kTone, 2.0, false, 10), 10), recordingTo(path));
    EXPECT_EQ(run.errors,
              "vorelspin-meter: fake:stereo: 10 channels; the live figures follow channels 1 to 8 "
              "(--channel N follows another), the final figures every one\n");
    const std::vector<std::string> lines = linesOf(run.log);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("channel 8  "), std::string::npos) << lines.front();
    EXPECT_EQ(lines.front().find("channel 9  "), std::string::npos) << lines.front();
    fs::remove(path);
}

// The stop a Ctrl-C asks for lasts as long as the process: ctest runs each
// of these tests in a process of its own.
TEST(LiveSession, CtrlCEndsTheSessionAndItsFiguresAreThoseOfWhatWasRead) {
    ASSERT_FALSE(captureStopRequested()) << "run on its own, as ctest runs it";
    const std::string path = testFilePath("stopped.wav");
    fs::remove(path);
    // Far more audio than is read before the interrupt, so the session cannot end by running out.
    auto source = std::make_unique<FakeSource>(toneBytes(kTone, 60.0, false));
    source->interruptAtFrames = 8 * kRate;
    const SessionRun run = runSession(std::move(source), recordingTo(path));
    EXPECT_EQ(run.status, 0) << run.errors;
    ASSERT_TRUE(run.measured);
    EXPECT_EQ(run.measured->format.frameCount, 8u * kRate);
    EXPECT_FALSE(run.measured->format.dataCutShort) << "the header was finished";
    // The handler is the session's only: afterwards SIGINT is the default's.
    struct sigaction now {};
    // With no new action given, sigaction() just reports the current one.
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    fs::remove(path);
}

TEST(LiveSession, ASecondCtrlCEndsAtOnceOnceTheHeaderIsWritten) {
    ASSERT_FALSE(captureStopRequested()) << "run on its own, as ctest runs it";
    const std::string path = testFilePath("twice.wav");
    fs::remove(path);
    auto source = std::make_unique<FakeSource>(toneBytes(kTone, 60.0, false));
    source->interruptAtFrames = 6 * kRate;
    source->interrupts = 2;
    const SessionRun run = runSession(std::move(source), recordingTo(path));
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(run.reportedName) << "no final figures";
    EXPECT_NE(run.errors.find("ended at once"), std::string::npos) << run.errors;
    Result<WavStream> recorded = WavStream::open(path);
    ASSERT_TRUE(recorded) << recorded.failure().message;
    EXPECT_FALSE(recorded.value().format().dataCutShort) << "its header holds its length";
    // An upper bound, not an exact count: frames read just before the second interrupt need not
    // have reached the file.
    EXPECT_LE(recorded.value().format().frameCount, 6u * kRate);
    fs::remove(path);
}

TEST(LiveSession, NothingIsReadFromASourceThatCannotBeOpenedOrLacksTheChannel) {
    const std::string path = testFilePath("refused.wav");
    fs::remove(path);
    const SessionRun unknown = runSession(nullptr, recordingTo(path));
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.errors, "vorelspin-meter: unknown live source 'nowhere'\n");
    EXPECT_FALSE(unknown.reportedName);

    LiveSessionSettings third = recordingTo(path);
    // Channels count from 0 here and from 1 in messages, so 2 is the "channel 3" that a stereo
    // source lacks.
    third.channel = 2;
    const SessionRun missing =
        runSession(std::make_unique<FakeSource>(toneBytes(kTone, 1.0, false)), third);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.errors,
              "vorelspin-meter: fake:stereo: no channel 3 to measure: the source has 2\n");
    // Both runs were given this path, so one check covers the two refusals.
    EXPECT_FALSE(fs::exists(path)) << "nothing recorded";
}

}  // namespace
}  // namespace vorelspin::meter::testing
