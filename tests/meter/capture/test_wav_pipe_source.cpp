// The WAV stream on standard input against the file reader: every layout a
// recorder's pipe may carry gives, read forward in pieces of any size, the
// very samples WavStream gives for the same bytes as a file; and a stream cut
// short, or one that is no WAV, is refused in the file reader's words.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "meter/capture/capture_source.h"
#include "support/memory_bytes.h"
#include "support/wav_files.h"

namespace vorelspin::meter::testing {
namespace {

// Integer audio whose every byte differs from its neighbours, so that a byte
// lost, doubled or moved changes a sample; float audio of levels a recorder
// takes, bit patterns of every kind (negative, tiny, over full scale).
Bytes integerAudio(std::size_t bytes) {
    Bytes audio(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        // Steps of 37 modulo the prime 251 give 11, 48, 85, 122, 159, 196, 233, 19 and so on,
        // repeating only after 251 bytes. A shift by a power of two therefore does not land on the
        // same pattern.
        audio[i] = static_cast<std::uint8_t>((i * 37 + 11) % 251);
    }
    return audio;
}

Bytes floatAudio(std::size_t samples) {
    std::vector<float> levels;
    for (std::size_t i = 0; i < samples; ++i) {
        // Runs from -8/7.3 to 8/7.3, about -1.096 to 1.096, and passes through 0 at i = 8. The
        // index becomes a double before 8 is taken off, as an unsigned value would wrap below
        // zero. The cycle of 17 does not divide evenly into 2 or 6 channels, so each channel gets
        // changing levels.
        levels.push_back(static_cast<float>((static_cast<double>(i % 17) - 8.0) / 7.3));
    }
    return float32Bytes(levels);
}

// Changes the size the header declares while the audio stays as given. The audio is taken by
// value, so a caller can pass the same bytes to several cases.
Chunk unsetData(Bytes audio, std::uint32_t sizeField) {
    Chunk chunk = dataChunk(std::move(audio));
    chunk.sizeField = sizeField;
    return chunk;
}

struct StreamCase {
    const char* name;
    Bytes stream;
    // The frames the stream's data holds, from the file reader; the
    // description's start, which the file reader extends with what it found
    // of the sizes.
};

std::vector<StreamCase> streamCases() {
    const Chunk stereo16 = formatChunk(plain(kTagPcm, 2, 16));
    // The text is 21 bytes long, the size the ds64 table gives for it in the BW64 case. Being odd,
    // it is followed by a pad byte that a reader must step over to find the next chunk.
    const Chunk list = textChunk("LIST", "INFOISFTLavf60.16.100");  // ffmpeg's tag, odd: padded
    const Chunk fact{"fact", {0, 0, 0, 0}};
    // 404 bytes are 101 frames of 4 bytes, which is where the 101 in the ds64 chunks comes from.
    const Bytes audio16 = integerAudio(4 * 101);
    Bytes withTrailer = wavFile({stereo16, dataChunk(audio16), list});
    // The rows differ in how the end of the audio is known: a true size, a size of 0 or 0xFFFFFFFF
    // that leaves it to the end of the stream, or a size held in ds64. In the first row 13
    // one-byte samples are followed by a pad byte, which must not come out as a fourteenth sample.
    return {
        {"u8 mono, odd data padded",
         wavFile({formatChunk(plain(kTagPcm, 1, 8)), dataChunk(integerAudio(13))})},
        {"s16 stereo, sizes 0 as arecord leaves them",
         wavFile({stereo16, unsetData(audio16, 0)}, "RIFF", 0)},
        {"s16 stereo, sizes 0xFFFFFFFF as sox and ffmpeg write them to a pipe",
         wavFile({stereo16, unsetData(audio16, 0xFFFFFFFF)}, "RIFF", 0xFFFFFFFF)},
        {"s16 stereo, true sizes: what follows the data is not audio", withTrailer},
        {"s24 mono, LIST and fact before the data",
         wavFile(
             {formatChunk(plain(kTagPcm, 1, 24)), list, fact, dataChunk(integerAudio(3 * 77))})},
        {"s32 stereo, 18-byte format chunk",
         wavFile({formatChunk(plain(kTagPcm, 2, 32, 18)), dataChunk(integerAudio(8 * 40))})},
        {"f32 stereo with fact", wavFile({formatChunk(plain(kTagFloat, 2, 32, 18)), fact,
                                          unsetData(floatAudio(2 * 60), 0xFFFFFFFF)},
                                         "RIFF", 0xFFFFFFFF)},
        {"extensible 24 in 32 bits, 6 channels",
         wavFile({formatChunk(extensible(kTagPcm, 6, 32, 24)), dataChunk(integerAudio(24 * 30))})},
        {"extensible float, 6 channels",
         wavFile({formatChunk(extensible(kTagFloat, 6, 32, 32)), dataChunk(floatAudio(6 * 30))})},
        {"extensible 16-bit stereo, JUNK first",
         wavFile({Chunk{"JUNK", Bytes(28, 0)}, formatChunk(extensible(kTagPcm, 2, 16, 16)),
                  dataChunk(audio16)})},
        {"RF64, data size in ds64", wavFile({ds64Chunk(0, audio16.size(), 101), stereo16,
                                             unsetData(audio16, 0xFFFFFFFF), list},
                                            "RF64", 0xFFFFFFFF)},
        {"RF64, data size 0 in ds64: until the end",
         wavFile({ds64Chunk(0, 0, 0), stereo16, unsetData(audio16, 0xFFFFFFFF)}, "RF64",
                 0xFFFFFFFF)},
        {"BW64, a chunk sized by the ds64 table",
         wavFile({ds64Chunk(0, audio16.size(), 101, {{"LIST", 21}}), stereo16,
                  [&] {
                      Chunk sized = list;
                      // The chunk's own field now holds no usable size, so the 21 must come from
                      // the ds64 table. Taking the field at its word would skip past the data
                      // chunk that follows.
                      sized.sizeField = 0xFFFFFFFF;
                      return sized;
                  }(),
                  unsetData(audio16, 0xFFFFFFFF)},
                 "BW64", 0xFFFFFFFF)},
    };
}

TEST(WavPipeSource, EveryLayoutGivesTheFileReadersSamples) {
    // Pieces of 1 byte split every field and frame; 7 bytes split frames of
    // every size unevenly; 1 MiB takes the stream whole.
    for (const StreamCase& c : streamCases()) {
        const TempFile file("stream.wav", c.stream);
        // The file reader's result for the same bytes is the reference, so the cases need no
        // expected samples of their own.
        const WholeFile whole = readWholeFile(file.path());
        // Without this, two readers that both found no audio would agree and the case would pass.
        ASSERT_GT(whole.samples.size(), 0U) << c.name;
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            Result<std::unique_ptr<CaptureSource>> opened = openMemoryStream(c.stream, piece);
            ASSERT_TRUE(opened) << opened.failure().message;
            CaptureSource& source = *opened.value();
            const WavFormat& format = source.format().format;
            EXPECT_EQ(format.channelCount, whole.format.channelCount);
            EXPECT_EQ(format.bytesPerSample, whole.format.bytesPerSample);
            EXPECT_EQ(format.validBitsPerSample, whole.format.validBitsPerSample);
            EXPECT_EQ(format.sampleRate, whole.format.sampleRate);
            EXPECT_EQ(format.encoding, whole.format.encoding);
            // rfind with position 0 looks for a match at the start alone, so this asks that the
            // stream's description begin the file's. The file's may go on with what it found of
            // the sizes.
            EXPECT_EQ(whole.format.description.rfind(format.description, 0), 0U)
                << format.description << " | " << whole.format.description;
            // A failure is checked before the samples, because the data read up to a failure is
            // returned along with it.
            const CapturedBytes captured = readWholeSource(source);
            ASSERT_FALSE(captured.failure) << captured.failure->message;
            // The captured bytes are decoded with the format the stream itself reported, so a
            // wrongly read format would show here as well as wrong audio. The samples must be
            // equal exactly, with no tolerance.
            EXPECT_EQ(decodeAll(format, captured.data), whole.samples);
        }
    }
}

TEST(WavPipeSource, TheFormatChunkIsKeptForTheRecording) {
    const FormatFields fields = extensible(kTagPcm, 6, 32, 24);
    // The 24 bytes are a single frame of 6 channels at 4 bytes each, and pieces of 3 bytes split
    // the format chunk's fields on the way in.
    Result<std::unique_ptr<CaptureSource>> opened =
        openMemoryStream(wavFile({formatChunk(fields), dataChunk(integerAudio(24))}), 3);
    ASSERT_TRUE(opened) << opened.failure().message;
    // The chunk's bytes are compared whole, so what the parsed format does not carry must survive
    // too.
    EXPECT_EQ(opened.value()->format().formatChunk, formatBody(fields));
    EXPECT_EQ(opened.value()->name(), "test stream");
}

// A pipe's stream with its sizes left at 0 and no pad byte after the audio.
Bytes stereoStream(Bytes audio) {
    Chunk data = unsetData(std::move(audio), 0);
    // With the size left at 0 all bytes to the end are audio, so a pad byte would count as well:
    // 15 bytes would become 16, a whole fourth frame, and the cut would vanish.
    data.padded = false;
    return wavFile({formatChunk(plain(kTagPcm, 2, 16)), data}, "RIFF", 0);
}

TEST(WavPipeSource, AStreamCutInsideAFrameFailsAfterItsWholeFrames) {
    // Three whole frames of 4 bytes, then 3 bytes of a fourth.
    Result<std::unique_ptr<CaptureSource>> opened =
        openMemoryStream(stereoStream(integerAudio(15)), 2);
    ASSERT_TRUE(opened) << opened.failure().message;
    // Blocks of 2 frames put the cut in the second block, behind one whole frame that must still
    // be handed over.
    const CapturedBytes captured = readWholeSource(*opened.value(), 2);
    EXPECT_EQ(captured.data, Bytes(integerAudio(12)));
    ASSERT_TRUE(captured.failure);
    EXPECT_EQ(captured.failure->kind, FailureKind::unreadable);
    // Frames are counted from 0 here, so frame 3 is the fourth.
    EXPECT_EQ(captured.failure->message,
              "test stream: the stream ends inside frame 3: 3 of its 4 bytes arrived");
}

TEST(WavPipeSource, ATrueSizeNotOfWholeFramesLeavesThePartialFrameOut) {
    // As the file reader does: the chunk itself ends mid-frame, nothing was cut.
    Result<std::unique_ptr<CaptureSource>> opened = openMemoryStream(
        wavFile({formatChunk(plain(kTagPcm, 2, 16)), dataChunk(integerAudio(15))}), 4);
    ASSERT_TRUE(opened) << opened.failure().message;
    const CapturedBytes captured = readWholeSource(*opened.value());
    // The same 15 bytes as in the cut stream, but here the header declares 15. The chunk is
    // complete, so its last 3 bytes are dropped without a failure, leaving 12 bytes in 3 frames.
    EXPECT_FALSE(captured.failure);
    EXPECT_EQ(captured.data, Bytes(integerAudio(12)));
}

// Streams the file reader refuses too: the stream's message is the file's,
// with the stream's name for the path.
TEST(WavPipeSource, ARefusedStreamIsWordedAsTheFileReaderWordsIt) {
    const Chunk stereo16 = formatChunk(plain(kTagPcm, 2, 16));
    Bytes ogg = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    FormatFields adpcm = plain(2, 2, 4);
    // Replaces the block size that plain() sets, since ADPCM packs many samples into a block and
    // has no frame of whole samples.
    adpcm.blockAlign = 2048;
    const struct {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"an Ogg stream", ogg},
        {"five bytes", Bytes{'R', 'I', 'F', 'F', 0}},
        {"nothing", Bytes{}},
        {"big-endian RIFX", wavFile({stereo16, dataChunk(integerAudio(8))}, "RIFX")},
        {"RIFF of form AVI",
         [&] {
             Bytes avi = wavFile({stereo16, dataChunk(integerAudio(8))});
             // The form type sits at byte 8, after the 4-byte id and the 4-byte size. Copying 4
             // characters leaves the literal's terminating zero out, which would otherwise
             // overwrite the next chunk's id.
             std::copy_n("AVI ", 4, avi.begin() + 8);
             return avi;
         }()},
        {"ADPCM", wavFile({formatChunk(adpcm), dataChunk(integerAudio(8))})},
        {"0 channels", wavFile({formatChunk(plain(kTagPcm, 0, 16)), dataChunk(integerAudio(8))})},
        {"format chunk of 14 bytes",
         wavFile({Chunk{"fmt ", Bytes(14, 1)}, dataChunk(integerAudio(8))})},
        {"RF64 without ds64", wavFile({stereo16, unsetData(integerAudio(8), 0xFFFFFFFF)}, "RF64")},
        {"ds64 too short",
         wavFile({Chunk{"ds64", Bytes(20, 0)}, stereo16, dataChunk(integerAudio(8))}, "RF64")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives to the end of the loop's pass, so the file exists while WavStream opens it.
        const TempFile file("refused.wav", c.stream);
        const Result<WavStream> asFile = WavStream::open(file.path());
        ASSERT_FALSE(asFile);
        std::string expected = asFile.failure().message;
        // The file reader's message starts with the path, so cutting off as many characters as the
        // path has and putting the stream's name there gives the text to expect. The rest must
        // match to the letter.
        expected.replace(0, file.path().size(), "test stream");
        Result<std::unique_ptr<CaptureSource>> asStream = openMemoryStream(c.stream, 5);
        ASSERT_FALSE(asStream);
        EXPECT_EQ(asStream.failure().message, expected);
        EXPECT_EQ(asStream.failure().kind, asFile.failure().kind);
    }
}

TEST(WavPipeSource, AStreamThatCannotBeReadForwardIsRefusedSayingWhy) {
    const Chunk stereo16 = formatChunk(plain(kTagPcm, 2, 16));
    Bytes cutInList = wavFile({stereo16, textChunk("LIST", std::string(100, 'x')), dataChunk({})});
    // The 12-byte RIFF header, the 24-byte format chunk, the 8-byte LIST header and 10 of its 100
    // bytes. The LIST thus starts at byte 12 + 24 = 36, as the message says.
    cutInList.resize(12 + 24 + 8 + 10);
    Bytes cutInFormat = wavFile({stereo16, dataChunk({})});
    // The 12-byte RIFF header, the 8-byte chunk header and 5 of the 16 bytes of format fields.
    cutInFormat.resize(12 + 8 + 5);
    Bytes cutBeforeData = wavFile({stereo16});
    // One byte of a chunk header at byte 36. The stream has had its format by then but no data
    // chunk, so it is still inside its header.
    cutBeforeData.push_back('d');
    const struct {
        const char* name;
        Bytes stream;
        // The kind sets a stream cut short (unreadable) apart from one that arrived complete but
        // in an order that cannot be used (unmeasurable).
        FailureKind kind;
        std::string message;
    } cases[] = {
        {"cut inside a LIST", cutInList, FailureKind::unreadable,
         "test stream: the stream ends inside its header, in chunk 'LIST' at byte 36 (10 of "
         "100 bytes)"},
        {"cut inside the format chunk", cutInFormat, FailureKind::unreadable,
         "test stream: the stream ends inside its header, in chunk 'fmt ' at byte 12 (5 of 16 "
         "bytes)"},
        {"cut inside a chunk header", cutBeforeData, FailureKind::unreadable,
         "test stream: the stream ends inside its header, in the chunk header at byte 36 (1 of 8 "
         "bytes)"},
        {"data before the format", wavFile({dataChunk(integerAudio(8)), stereo16}),
         FailureKind::unmeasurable,
         "test stream: no format chunk ('fmt ') before the data chunk, and a stream cannot go "
         "back for one after it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pieces of 3 bytes do not line up with the 4-byte fields, so the byte counts in the
        // messages must be added up over several reads.
        Result<std::unique_ptr<CaptureSource>> opened = openMemoryStream(c.stream, 3);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.failure().kind, c.kind);
        EXPECT_EQ(opened.failure().message, c.message);
    }
}

TEST(WavPipeSource, ARateOtherThanTheStreamsIsRefused) {
    const Bytes stream = stereoStream(integerAudio(8));
    // Asking for the rate the stream already has is accepted. The rate is checked against the
    // stream's and not converted, so 44100 below is refused at opening, before any audio is read.
    EXPECT_TRUE(openMemoryStream(stream, 8, CaptureRequest{48000, std::nullopt}));
    Result<std::unique_ptr<CaptureSource>> opened =
        openMemoryStream(stream, 8, CaptureRequest{44100, std::nullopt});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.failure().message,
              "test stream: the stream is sampled at 48000 Hz, not the 44100 Hz --rate asks for");
}

TEST(DecodeFrames, AFloatSampleThatIsNoLevelIsNamedByItsFrameAndChannel) {
    // The source lives only inside the lambda, and the format is handed out in a Result of its
    // own. The stream holds no audio because just its format is needed; one with an empty data
    // chunk still opens.
    Result<CaptureFormat> format = [] {
        Result<std::unique_ptr<CaptureSource>> opened =
            openMemoryStream(wavFile({formatChunk(plain(kTagFloat, 2, 32)), dataChunk({})}), 64);
        return opened ? Result<CaptureFormat>(opened.value()->format()) : opened.failure();
    }();
    ASSERT_TRUE(format) << format.failure().message;
    // Two stereo frames in order: 0.5 and -0.25, then 0 and infinity. The bad value is therefore
    // the second channel of the second frame, behind three good samples.
    const Bytes bytes = float32Bytes({0.5F, -0.25F, 0.0F, std::numeric_limits<float>::infinity()});
    std::vector<double> samples(4);
    // Decodes 2 frames of which the first counts as frame 1000, so the bad one is 1000 + 1 = 1001.
    // Channels are named from 1, which makes the right one channel 2.
    const Result<Done> decoded = decodeFrames(format.value().format, bytes, 2, 1000, samples);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.failure().kind, FailureKind::unmeasurable);
    EXPECT_EQ(decoded.failure().message,
              "live audio: sample at frame 1001, channel 2 is infinite: a float recording must "
              "hold levels a recorder takes");
}

}  // namespace
}  // namespace vorelspin::meter::testing
