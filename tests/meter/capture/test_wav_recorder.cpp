// The session's recording read back by the file reader: the same format and
// the same samples whether the session finished it, was killed before it
// could, or passed the size at which RIFF gives way to RF64.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "meter/capture/capture_format.h"
#include "meter/capture/capture_source.h"
#include "support/memory_bytes.h"
#include "support/wav_files.h"

namespace vorelspin::meter::testing {
namespace {

// Sends known audio through the recorder into a temporary file, reads the file back and compares
// the samples with the same bytes decoded directly by decodeAll. A round trip keeps one order:
// create, append whole frames, finish, read; the test of an unfinished recording leaves out
// finish. deviceFormat supplies most of the formats, at 48000 Hz. It reports a refused layout with
// EXPECT and hands back an empty format, because gtest's ASSERT macros cannot be used in a
// function that returns a value. The remaining tests cover the format chunk itself, the step to
// RF64 and the handling of a file that already exists.
CaptureFormat deviceFormat(SampleEncoding encoding, int channels, int bytes, int validBits) {
    Result<CaptureFormat> format =
        captureFormatFor("test device", {encoding, channels, bytes, validBits, 48000});
    EXPECT_TRUE(format) << format.failure().message;
    return format ? format.value() : CaptureFormat{};
}

// Integer audio is a byte pattern that repeats after 253 bytes (7, 60, 113, 166, 219, 19, ...), so
// a lost or shifted piece shows up in the comparison. Floats are built from levels instead, since
// arbitrary bits read as a float may be NaN, which compares unequal even to itself. Those levels
// cycle through 11 steps from -1.0 (i = 0) to about 0.82 (i = 10). For floats `bytes` must be a
// multiple of 4, or the remainder is dropped.
Bytes audioBytes(SampleEncoding encoding, std::size_t bytes) {
    Bytes audio(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        audio[i] = static_cast<std::uint8_t>((i * 53 + 7) % 253);
    }
    if (encoding == SampleEncoding::ieeeFloat) {
        std::vector<float> levels;
        for (std::size_t i = 0; i < bytes / 4; ++i) {
            levels.push_back(static_cast<float>(static_cast<double>(i % 11) / 5.5 - 1.0));
        }
        audio = float32Bytes(levels);
    }
    return audio;
}

// Writes `audio` in appends of uneven lengths (whole frames each), as reads
// of a live source come.
void recordInPieces(WavRecorder& recorder, const Bytes& audio, std::size_t frameBytes) {
    std::size_t done = 0;
    // The piece length cycles through 1, 2, 3, 4, 5 frames, 15 in a round. For 500 frames, 33
    // rounds give 495, then come 1 and 2, and the next piece of 3 is cut to the 2 that are left.
    for (std::size_t frames = 1; done < audio.size(); frames = frames % 5 + 1) {
        const std::size_t count = std::min(frames * frameBytes, audio.size() - done);
        // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
        ASSERT_TRUE(recorder.append(std::span(audio).subspan(done, count)));
        done += count;
    }
}

TEST(CaptureFormatFor, TheChunkIsExtensibleForMoreThanTwoChannelsOrSixteenBits) {
    // A layout lists encoding, channels, bytes per sample, valid bits and rate. Bytes and valid
    // bits can differ: 4 bytes with 24 valid bits is the case described as 32-bit containers.
    const struct {
        SampleLayout layout;
        std::size_t chunkBytes;
        std::string description;
    } cases[] = {
        {{SampleEncoding::pcmInteger, 2, 2, 16, 48000}, 16, "PCM 16-bit, 2 channels, 48000 Hz"},
        {{SampleEncoding::pcmInteger, 1, 2, 16, 44100}, 16, "PCM 16-bit, 1 channel, 44100 Hz"},
        {{SampleEncoding::pcmInteger, 2, 3, 24, 96000},
         40,
         "PCM 24-bit, 2 channels, 96000 Hz (extensible)"},
        {{SampleEncoding::pcmInteger, 2, 4, 24, 48000},
         40,
         "PCM 24-bit in 32-bit containers, 2 channels, 48000 Hz (extensible)"},
        {{SampleEncoding::pcmInteger, 8, 2, 16, 192000},
         40,
         "PCM 16-bit, 8 channels, 192000 Hz (extensible)"},
        {{SampleEncoding::ieeeFloat, 2, 4, 32, 48000},
         40,
         "IEEE float 32-bit, 2 channels, 48000 Hz (extensible)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        Result<CaptureFormat> format = captureFormatFor("test device", c.layout);
        ASSERT_TRUE(format) << format.failure().message;
        // The size counts the chunk's body without its 8-byte header: 16 for the plain form, 40
        // for the extensible one.
        EXPECT_EQ(format.value().formatChunk.size(), c.chunkBytes);
        EXPECT_EQ(format.value().format.description, c.description);
    }
    // A layout no WAV holds is refused by the reader's own checks.
    Result<CaptureFormat> refused =
        captureFormatFor("test device", {SampleEncoding::ieeeFloat, 2, 2, 16, 48000});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure().message,
              "test device: IEEE float of 16 bits is not supported (32 or 64)");
}

// One round trip: `name` labels a failure, and `frames` times the format's bytes per frame is the
// length of the audio.
struct RecordingCase {
    const char* name;
    CaptureFormat format;
    std::size_t frames;
};

std::vector<RecordingCase> recordingCases() {
    // This stream holds no audio and is opened only for its format, whose chunk is 18 bytes long,
    // a size that the layouts in the first test do not give. The case below keeps its own copy of
    // the format, so it outlives the stream.
    Result<std::unique_ptr<CaptureSource>> stream =
        openMemoryStream(wavFile({formatChunk([] {
                                      FormatFields fields;
                                      fields.channels = 2;
                                      fields.chunkSize = 18;
                                      return fields;
                                  }()),
                                  dataChunk({})}),
                         64);
    return {
        {"s16 stereo", deviceFormat(SampleEncoding::pcmInteger, 2, 2, 16), 1000},
        {"u8 mono, odd: padded", deviceFormat(SampleEncoding::pcmInteger, 1, 1, 8), 333},
        {"s24 stereo, extensible", deviceFormat(SampleEncoding::pcmInteger, 2, 3, 24), 500},
        {"s32 6 channels", deviceFormat(SampleEncoding::pcmInteger, 6, 4, 32), 200},
        {"f32 stereo", deviceFormat(SampleEncoding::ieeeFloat, 2, 4, 32), 400},
        {"a pipe's 18-byte format chunk", stream.value()->format(), 700},
    };
}

// gtest builds a new fixture for each test, so tests do not share a recording. The path must be
// free at the start: the unfinished recording is created without leave to overwrite.
class Recording : public ::testing::Test {
  protected:
    TempFile file_{"recording.wav"};
};

TEST_F(Recording, AFinishedRecordingReadsBackAsCaptured) {
    for (const RecordingCase& c : recordingCases()) {
        SCOPED_TRACE(c.name);
        const Bytes audio =
            audioBytes(c.format.format.encoding, c.frames * c.format.bytesPerFrame());
        // Every case records to the same path, so from the second one on, create must be allowed
        // to replace the file before it.
        Result<WavRecorder> recorder = WavRecorder::create(file_.path(), c.format, true);
        ASSERT_TRUE(recorder) << recorder.failure().message;
        recordInPieces(recorder.value(), audio, c.format.bytesPerFrame());
        // The recorder is still alive when the file is read, so finish itself, not the destructor,
        // must have put the sizes and the audio on disk.
        ASSERT_TRUE(recorder.value().finish());
        const WholeFile whole = readWholeFile(file_.path());
        EXPECT_EQ(whole.format.description, c.format.format.description);
        // This also shows that the pad is not taken for audio: 333 mono frames of one byte need a
        // pad byte, which would otherwise count as frame 334.
        EXPECT_EQ(whole.format.frameCount, c.frames);
        EXPECT_EQ(whole.samples, decodeAll(c.format.format, audio));
        // The size fields are the true ones: nothing follows the audio but its pad.
        EXPECT_EQ(std::filesystem::file_size(file_.path()) % 2, 0U);
    }
}

TEST_F(Recording, AnUnfinishedRecordingIsReadAsOneWhoseSizesWereLeftUnset) {
    const CaptureFormat format = deviceFormat(SampleEncoding::pcmInteger, 2, 3, 24);
    Result<WavRecorder> recorder = WavRecorder::create(file_.path(), format, false);
    ASSERT_TRUE(recorder) << recorder.failure().message;
    {
        // Nothing appended yet: a recording of no frames.
        const Result<WavStream> empty = WavStream::open(file_.path());
        // The open succeeds only if create has already written a complete header. The inner scope
        // closes this reader before the first append.
        ASSERT_TRUE(empty) << empty.failure().message;
        EXPECT_EQ(empty.value().format().frameCount, 0U);
    }
    const Bytes audio = audioBytes(SampleEncoding::pcmInteger, 300 * format.bytesPerFrame());
    recordInPieces(recorder.value(), audio, format.bytesPerFrame());
    // Read while the recorder still holds the file open, as after a kill:
    // every append is already on disk.
    const WholeFile whole = readWholeFile(file_.path());
    // The reader has to say that it took the length from the end of the file, here 300 frames of 6
    // bytes, instead of presenting the recording as a finished one.
    EXPECT_EQ(whole.format.description,
              format.format.description +
                  "; data size left unset by its writer, read to the end of the file");
    EXPECT_EQ(whole.samples, decodeAll(format.format, audio));
}

TEST_F(Recording, PastTheLargestRiffSizeTheRecordingBecomesRf64) {
    const CaptureFormat format = deviceFormat(SampleEncoding::pcmInteger, 2, 2, 16);
    // RIFF size = the header after its first 8 bytes (4 + 36 + 24 + 8) + data.
    constexpr std::uint64_t kHeaderAfterRiffSize = 72;
    // The limit itself still fits: 100 frames are 400 bytes and give a RIFF size of exactly 472,
    // while 101 frames give 476 and need RF64.
    constexpr std::uint64_t kLargest = kHeaderAfterRiffSize + 400;
    for (const std::size_t frames : {std::size_t{100}, std::size_t{101}}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        const Bytes audio = audioBytes(SampleEncoding::pcmInteger, frames * 4);
        // The last argument lowers the size limit, so the change to RF64 is reached with some 400
        // bytes of audio instead of gigabytes.
        Result<WavRecorder> recorder = WavRecorder::create(file_.path(), format, true, kLargest);
        ASSERT_TRUE(recorder) << recorder.failure().message;
        recordInPieces(recorder.value(), audio, 4);
        ASSERT_TRUE(recorder.value().finish());
        const WholeFile whole = readWholeFile(file_.path());
        // Only the description tells the two forms apart; the samples must match in both.
        EXPECT_EQ(whole.format.description,
                  format.format.description + (frames == 100 ? "" : " (RF64)"));
        EXPECT_EQ(whole.samples, decodeAll(format.format, audio));
    }
}

TEST_F(Recording, AnExistingFileIsReplacedOnlyWhenAsked) {
    file_.write({'k', 'e', 'e', 'p'});
    const CaptureFormat format = deviceFormat(SampleEncoding::pcmInteger, 2, 2, 16);
    Result<WavRecorder> refused = WavRecorder::create(file_.path(), format, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure().kind, FailureKind::unreadable);
    EXPECT_EQ(refused.failure().message,
              file_.path() + " already exists; use --force to overwrite it");
    // The refusal must come before the file is opened for writing, as truncating it would already
    // lose the four bytes.
    EXPECT_EQ(std::filesystem::file_size(file_.path()), 4U);
    Result<WavRecorder> replaced = WavRecorder::create(file_.path(), format, true);
    ASSERT_TRUE(replaced) << replaced.failure().message;
    // Finishing without any append must still leave a WAV file that the reader opens.
    ASSERT_TRUE(replaced.value().finish());
    EXPECT_TRUE(WavStream::open(file_.path()));
}

}  // namespace
}  // namespace vorelspin::meter::testing
