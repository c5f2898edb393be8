// The WAV reader on hand-made files: every sample layout decoded to the values
// its codes stand for, chunks in any order, RF64, data sizes that do not match
// the file, and reading in blocks and from any frame.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "meter/wav/wav_stream.h"
#include "support/wav_files.h"

namespace vorelspin::meter::testing {
namespace {

// Codes that catch a wrong byte order, sign extension or offset: both ends of
// the range, the codes around zero, and patterns with a different value in
// every byte. Twelve of them fill whole frames of 1, 2 and 6 channels.
std::vector<std::int64_t> testCodes(int bits) {
    const std::int64_t top = std::int64_t{1} << (bits - 1);
    const std::int64_t pattern = static_cast<std::int64_t>(0x12345678ULL >> (32 - bits));
    return {-top,         -top + 1,        -1, 0,      1, top - 1, pattern, -pattern,
            pattern >> 4, -(pattern >> 4), 2,  top - 2};
}

// Codes of `validBits` placed at the top of a container of `bytes` bytes, as
// a 24-in-32 or a 20-bit file holds them.
std::vector<std::int64_t> leftJustified(std::vector<std::int64_t> codes, int validBits, int bytes) {
    for (std::int64_t& code : codes) {
        code *= std::int64_t{1} << (8 * bytes - validBits);
    }
    return codes;
}

const std::vector<float> kFloat32Samples = {
    -1.0F,  -0.5F, 0.0F,  -0.0F,   0.1F, 0.999F, 1.5F, std::numeric_limits<float>::denorm_min(),
    -0.25F, 0.75F, 3e-8F, -1000.0F};  // the last: the loudest level taken
const std::vector<double> kFloat64Samples = {-1.0, 0.1,  -0.3,   1e-300, 2.5,  0.999999999999,
                                             0.0,  -0.0, 1e-310, 0.5,    -2.0, 1.0 / 3.0};

std::vector<double> widened(const std::vector<float>& samples) {
    return std::vector<double>(samples.begin(), samples.end());
}

struct LayoutCase {
    std::string description;  // what the reader must call it
    FormatFields fields;
    Bytes samples;
    std::vector<double> expected;
    int bytesPerSample;
    int validBits;
};

LayoutCase pcmCase(std::string description, FormatFields fields, int bytes, int validBits) {
    const std::vector<std::int64_t> codes = leftJustified(testCodes(validBits), validBits, bytes);
    return {std::move(description),  fields, pcmBytes(codes, bytes),
            pcmValues(codes, bytes), bytes,  validBits};
}

std::vector<LayoutCase> layoutCases() {
    return {
        pcmCase("PCM 8-bit, 1 channel, 8000 Hz", plain(kTagPcm, 1, 8, 16, 8000), 1, 8),
        pcmCase("PCM 16-bit, 2 channels, 44100 Hz", plain(kTagPcm, 2, 16, 16, 44100), 2, 16),
        pcmCase("PCM 16-bit, 1 channel, 48000 Hz", plain(kTagPcm, 1, 16, 18), 2, 16),
        pcmCase("PCM 24-bit, 1 channel, 96000 Hz", plain(kTagPcm, 1, 24, 16, 96000), 3, 24),
        pcmCase("PCM 32-bit, 2 channels, 48000 Hz", plain(kTagPcm, 2, 32), 4, 32),
        pcmCase("PCM 20-bit in 24-bit containers, 2 channels, 48000 Hz", plain(kTagPcm, 2, 20), 3,
                20),
        {"IEEE float 32-bit, 1 channel, 48000 Hz", plain(kTagFloat, 1, 32, 18),
         float32Bytes(kFloat32Samples), widened(kFloat32Samples), 4, 32},
        {"IEEE float 64-bit, 2 channels, 48000 Hz", plain(kTagFloat, 2, 64),
         float64Bytes(kFloat64Samples), kFloat64Samples, 8, 64},
        pcmCase("PCM 8-bit, 2 channels, 48000 Hz (extensible)", extensible(kTagPcm, 2, 8, 8), 1, 8),
        pcmCase("PCM 16-bit, 2 channels, 48000 Hz (extensible)", extensible(kTagPcm, 2, 16, 16), 2,
                16),
        pcmCase("PCM 24-bit, 6 channels, 48000 Hz (extensible)", extensible(kTagPcm, 6, 24, 24), 3,
                24),
        pcmCase("PCM 24-bit in 32-bit containers, 2 channels, 48000 Hz (extensible)",
                extensible(kTagPcm, 2, 32, 24), 4, 24),
        // wValidBitsPerSample left at 0 by the writer: the container is full.
        pcmCase("PCM 32-bit, 1 channel, 48000 Hz (extensible)", extensible(kTagPcm, 1, 32, 0), 4,
                32),
        {"IEEE float 32-bit, 6 channels, 48000 Hz (extensible)", extensible(kTagFloat, 6, 32, 32),
         float32Bytes(kFloat32Samples), widened(kFloat32Samples), 4, 32},
        {"IEEE float 64-bit, 1 channel, 48000 Hz (extensible)", extensible(kTagFloat, 1, 64, 64),
         float64Bytes(kFloat64Samples), kFloat64Samples, 8, 64},
    };
}

TEST(WavLayouts, EachLayoutDecodesToTheValuesOfItsCodes) {
    for (const LayoutCase& layout : layoutCases()) {
        SCOPED_TRACE(layout.description);
        const TempFile file("layout.wav",
                            wavFile({formatChunk(layout.fields), dataChunk(layout.samples)}));
        const WholeFile whole = readWholeFile(file.path());
        const WavFormat& format = whole.format;
        EXPECT_EQ(format.description, layout.description);
        EXPECT_EQ(format.encoding,
                  layout.fields.tag == kTagFloat || (layout.fields.tag == kTagExtensible &&
                                                     layout.fields.subFormat[0] == kTagFloat)
                      ? SampleEncoding::ieeeFloat
                      : SampleEncoding::pcmInteger);
        EXPECT_EQ(format.channelCount, layout.fields.channels);
        EXPECT_EQ(format.sampleRate, layout.fields.sampleRate);
        EXPECT_EQ(format.bytesPerSample, layout.bytesPerSample);
        EXPECT_EQ(format.validBitsPerSample, layout.validBits);
        EXPECT_EQ(format.frameCount, layout.expected.size() / layout.fields.channels);
        EXPECT_FALSE(format.dataCutShort);
        ASSERT_EQ(whole.samples.size(), layout.expected.size());
        for (std::size_t i = 0; i < layout.expected.size(); ++i) {
            EXPECT_EQ(whole.samples[i], layout.expected[i]) << "sample " << i;
            EXPECT_EQ(std::signbit(whole.samples[i]), std::signbit(layout.expected[i]))
                << "sample " << i;
        }
    }
}

// Five frames of 8-bit mono: 5 bytes of data, so the data chunk itself is odd
// and is followed by a pad byte.
const std::vector<std::int64_t> kOddCodes = {-128, -1, 0, 1, 127};

Chunk oddDataChunk() {
    return dataChunk(pcmBytes(kOddCodes, 1));
}

Chunk monoFormat8() {
    return formatChunk(plain(kTagPcm, 1, 8));
}

struct ArrangementCase {
    const char* name;
    Bytes file;
};

std::vector<ArrangementCase> arrangements() {
    Chunk junk{"JUNK", Bytes(28, 0)};  // room kept by recorders to grow the header into ds64
    Chunk bext{"bext", Bytes(602, 0x20)};
    Chunk fact{"fact", {5, 0, 0, 0}};
    Chunk peak{"PEAK", Bytes(24, 1)};
    Chunk cue{"cue ", Bytes(28, 2)};
    Chunk oddList = textChunk("LIST", "INFOICMT\x05\0\0\0hello");  // 17 bytes: padded
    Chunk oddUnknown = textChunk("iXML", "<BWFXML/>");             // 9 bytes: padded
    Chunk unpaddedLast = oddList;
    unpaddedLast.padded = false;
    Chunk otherFormat = formatChunk(plain(kTagPcm, 2, 16));
    Chunk ds64InRiff = ds64Chunk(0, 1000, 1000);
    Bytes trailingBytes = wavFile({monoFormat8(), oddDataChunk()});
    trailingBytes.insert(trailingBytes.end(), {'x', 'y', 'z'});
    return {
        {"canonical", wavFile({monoFormat8(), oddDataChunk()})},
        {"JUNK before fmt", wavFile({junk, monoFormat8(), oddDataChunk()})},
        {"bext, fact, LIST between fmt and data",
         wavFile({monoFormat8(), bext, fact, oddList, oddDataChunk()})},
        {"odd LIST and cue before fmt", wavFile({oddList, cue, monoFormat8(), oddDataChunk()})},
        {"LIST and PEAK after data", wavFile({monoFormat8(), oddDataChunk(), oddList, peak})},
        {"data before fmt, walked past by its padded size",
         wavFile({oddDataChunk(), oddUnknown, monoFormat8()})},
        {"odd unknown chunk", wavFile({oddUnknown, monoFormat8(), oddDataChunk()})},
        {"last chunk odd without its pad byte",
         wavFile({monoFormat8(), oddDataChunk(), unpaddedLast})},
        {"a second format chunk is not read",
         wavFile({monoFormat8(), otherFormat, oddDataChunk()})},
        {"ds64 in a RIFF file is skipped", wavFile({ds64InRiff, monoFormat8(), oddDataChunk()})},
        {"RIFF size too small", wavFile({junk, monoFormat8(), oddDataChunk()}, "RIFF", 4)},
        {"bytes after the last chunk", trailingBytes},
    };
}

TEST(WavChunks, OtherChunksAnywhereAreSkippedAndOddSizesPadded) {
    const std::vector<double> expected = pcmValues(kOddCodes, 1);
    for (const ArrangementCase& arrangement : arrangements()) {
        SCOPED_TRACE(arrangement.name);
        const TempFile file("chunks.wav", arrangement.file);
        const WholeFile whole = readWholeFile(file.path());
        EXPECT_EQ(whole.format.description, "PCM 8-bit, 1 channel, 48000 Hz");
        EXPECT_EQ(whole.samples, expected);
    }
}

// Stereo 16-bit frames whose codes say which frame and channel they are.
std::int64_t frameCode(std::uint64_t frame, int channel) {
    return static_cast<std::int64_t>((frame * 7 + static_cast<std::uint64_t>(channel) * 3001) %
                                     65536) -
           32768;
}

Bytes stereoFrames(std::uint64_t first, std::uint64_t count) {
    std::vector<std::int64_t> codes;
    for (std::uint64_t frame = first; frame < first + count; ++frame) {
        codes.push_back(frameCode(frame, 0));
        codes.push_back(frameCode(frame, 1));
    }
    return pcmBytes(codes, 2);
}

std::vector<double> stereoValues(std::uint64_t first, std::uint64_t count) {
    std::vector<std::int64_t> codes;
    for (std::uint64_t frame = first; frame < first + count; ++frame) {
        codes.push_back(frameCode(frame, 0));
        codes.push_back(frameCode(frame, 1));
    }
    return pcmValues(codes, 2);
}

// The file read whole: its description, and the first `frames` frames of
// stereoFrames, all it holds.
void expectStereoFramesRead(const Bytes& contents, const std::string& description,
                            std::uint64_t frames) {
    const TempFile file("stereo.wav", contents);
    const WholeFile whole = readWholeFile(file.path());
    EXPECT_EQ(whole.format.description, description);
    EXPECT_EQ(whole.format.frameCount, frames);
    EXPECT_EQ(whole.samples, stereoValues(0, frames));
}

TEST(WavRf64, Ds64GivesTheSizesOfRf64AndBw64Files) {
    const Bytes audio = stereoFrames(0, 10);
    const std::uint64_t audioSize = audio.size();
    struct Case {
        const char* name;
        Bytes file;
        std::string description;
    };
    Chunk unknownSizeData{"data", audio, 0xFFFFFFFF};
    Chunk listInTable = textChunk("LIST", "INFOxxxx");
    listInTable.sizeField = 0xFFFFFFFF;
    const Chunk stereo = formatChunk(plain(kTagPcm, 2, 16));
    const std::string base = "PCM 16-bit, 2 channels, 48000 Hz";
    const Case cases[] = {
        {"RF64",
         wavFile({ds64Chunk(0, audioSize, 10), stereo, unknownSizeData}, "RF64", 0xFFFFFFFF),
         base + " (RF64)"},
        {"BW64",
         wavFile({ds64Chunk(0, audioSize, 10), stereo, unknownSizeData}, "BW64", 0xFFFFFFFF),
         base + " (BW64)"},
        // Sample count left at 0: frames follow from the data size.
        {"sample count 0",
         wavFile({ds64Chunk(0, audioSize, 0), stereo, unknownSizeData}, "RF64", 0xFFFFFFFF),
         base + " (RF64)"},
        // A small RF64 file may carry its sizes in the 32-bit fields as well.
        {"32-bit sizes set", wavFile({ds64Chunk(0, 0, 0), stereo, dataChunk(audio)}, "RF64"),
         base + " (RF64)"},
        {"a chunk sized by the ds64 table",
         wavFile({ds64Chunk(0, audioSize, 10, {{"LIST", 8}}), stereo, listInTable, unknownSizeData},
                 "RF64", 0xFFFFFFFF),
         base + " (RF64)"},
        // A recorder that stopped before closing left the size it reserved.
        {"ds64 data size 0",
         wavFile({ds64Chunk(0, 0, 0), stereo, unknownSizeData}, "RF64", 0xFFFFFFFF),
         base + " (RF64); data size left unset by its writer, read to the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectStereoFramesRead(c.file, c.description, 10);
    }
}

// A hostile file: a ds64 table of 100,000 entries and as many chunks of size
// 0xFFFFFFFF after it, each listed at the table's end. Each chunk's size is
// looked up once in what was read with the table, so the file opens in a
// moment; read again for every chunk, the table would take 10^10 reads. The
// time is printed, not asserted: machines differ.
TEST(WavRf64, AHugeDs64TableIsReadOnceForAllTheChunksItSizes) {
    constexpr std::uint32_t kEntries = 100000;
    const auto nameOf = [](std::uint32_t i) {
        return std::string{'x', static_cast<char>('A' + i % 26),
                           static_cast<char>('A' + i / 26 % 26),
                           static_cast<char>('A' + i / 676 % 26)};
    };
    // Names that repeat keep their first entry: the chunks' own come last,
    // after the others, with the sizes the chunks have.
    std::vector<Ds64Entry> table;
    for (std::uint32_t i = 0; i + 2 < kEntries; ++i) {
        table.push_back({nameOf(i + 1), 1000});
    }
    table.insert(table.begin(), {"JUNK", 0});
    table.push_back({"junk", 2});
    std::vector<Chunk> chunks = {ds64Chunk(0, 40, 10, table)};
    for (std::uint32_t i = 0; i < kEntries; ++i) {
        chunks.push_back(i % 2 == 0 ? Chunk{"JUNK", {}, 0xFFFFFFFF}
                                    : Chunk{"junk", {0, 0}, 0xFFFFFFFF});
    }
    chunks.push_back(formatChunk(plain(kTagPcm, 2, 16)));
    chunks.push_back({"data", stereoFrames(0, 10), 0xFFFFFFFF});
    const TempFile file("rf64-table.wav", wavFile(chunks, "RF64", 0xFFFFFFFF));
    const auto start = std::chrono::steady_clock::now();
    const WholeFile whole = readWholeFile(file.path());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::cout << "a ds64 table of " << kEntries << " entries sizing " << kEntries
              << " chunks opened and read in " << took.count() << " s\n";
    EXPECT_EQ(whole.format.description, "PCM 16-bit, 2 channels, 48000 Hz (RF64)");
    EXPECT_EQ(whole.format.frameCount, 10U);
    EXPECT_EQ(whole.samples, stereoValues(0, 10));
}

TEST(WavRf64, DataSizeBeyond4GiBIsReadAs64Bits) {
    // The ds64 data size says 4 GiB and 40 bytes; the file holds 40 bytes and
    // a half frame: only a 64-bit reading of the field tells the two apart
    // from a file that holds all it says (4 GiB + 40 wraps to 40).
    Bytes audio = stereoFrames(0, 10);
    audio.push_back(0x55);
    const std::uint64_t claimed = (std::uint64_t{1} << 32) + 40;
    Chunk data{"data", audio, 0xFFFFFFFF};
    data.padded = false;
    const TempFile file("rf64-big.wav", wavFile({ds64Chunk(claimed + 36, claimed, claimed / 4),
                                                 formatChunk(plain(kTagPcm, 2, 16)), data},
                                                "RF64", 0xFFFFFFFF));
    const WholeFile whole = readWholeFile(file.path());
    EXPECT_TRUE(whole.format.dataCutShort);
    EXPECT_EQ(whole.format.frameCount, 10U);
    EXPECT_EQ(whole.format.description,
              "PCM 16-bit, 2 channels, 48000 Hz (RF64); data cut short: its chunk says "
              "4294967336 bytes, the file holds 41, read to the last whole frame");
    EXPECT_EQ(whole.samples, stereoValues(0, 10));
}

// Bytes after a data chunk that lie in no chunk: a data chunk declared
// shorter than the audio after it. Its own frames are read, and the note says
// how long the rest would last; chunks after the data, or a stray pad, are
// no such bytes.
TEST(WavDataSize, BytesInNoChunkAfterTheDataAreNamedInSeconds) {
    const Chunk stereo8k = formatChunk(plain(kTagPcm, 2, 16, 16, 8000));
    const std::string base = "PCM 16-bit, 2 channels, 8000 Hz";
    Chunk declaredShort = dataChunk(stereoFrames(0, 4));
    declaredShort.body = stereoFrames(0, 8004);
    declaredShort.sizeField = 16;
    struct Case {
        const char* name;
        Bytes file;
        std::string description;
    };
    Bytes strayPad = wavFile({stereo8k, dataChunk(stereoFrames(0, 4))});
    append(strayPad, Bytes(3, 0));
    const Case cases[] = {
        {"a second of audio after the declared size", wavFile({stereo8k, declaredShort}),
         base + "; 32000 bytes after its data chunk lie in no chunk: 1.000 s not measured, if "
                "they are audio"},
        {"chunks after the data",
         wavFile({stereo8k, dataChunk(stereoFrames(0, 4)), textChunk("LIST", "INFOISFTxyz"),
                  textChunk("id3 ", "ID3")}),
         base},
        {"three stray bytes", strayPad, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectStereoFramesRead(c.file, c.description, 4);
    }
}

// A sparse file of a RIFF header and a data chunk followed by `audioBytes`
// bytes of which only the first and last four frames are written; false when
// the temporary folder's file system would write the hole out.
bool writeSparseRiff(const TempFile& file, std::uint32_t sizeField, std::uint64_t audioBytes) {
    Chunk data{"data", {}, sizeField};
    const Bytes header = wavFile({formatChunk(plain(kTagPcm, 2, 16)), data});
    Bytes head = header;
    append(head, stereoFrames(0, 4));
    file.write(head);
    std::error_code error;
    std::filesystem::resize_file(file.path(), header.size() + audioBytes, error);
    struct stat status {};
    return !error && stat(file.path().c_str(), &status) == 0 &&
           static_cast<std::uint64_t>(status.st_blocks) * 512 <= (std::uint64_t{1} << 24);
}

// A WAV file past 4 GiB written without RF64: its data size wrapped. When the
// data chunk ends short of the file's end by a whole 4 GiB, the rest is its
// audio, read to the end of the file with a note; short by any other amount,
// the size is taken as written and the rest named as bytes in no chunk.
// Sparse files: the reader only seeks past the hole, and no 4 GiB are written.
TEST(WavDataSize, ADataSizeWrappedPast4GiBIsReadToTheEndOfTheFile) {
    constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
    struct Case {
        const char* name;
        std::uint64_t audioBytes;  // in the file after the data chunk's header
        std::uint64_t frames;
        std::string note;
    };
    const Case cases[] = {
        {"short by 4 GiB", kWrap + 4000, (kWrap + 4000) / 4,
         "; data size wrapped past 4 GiB (a file this long written without RF64): its chunk "
         "says 4000 bytes, read to the end of the file, 4294971296"},
        {"short by 4 GiB and 100 bytes", kWrap + 4100, 1000,
         "; 4294967396 bytes after its data chunk lie in no chunk: 22369.622 s not measured, if "
         "they are audio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile file("wrapped.wav");
        if (!writeSparseRiff(file, 4000, c.audioBytes)) {
            GTEST_SKIP() << "the temporary folder's file system does not keep sparse files";
        }
        Result<WavStream> opened = WavStream::open(file.path());
        ASSERT_TRUE(opened) << opened.failure().message;
        EXPECT_EQ(opened.value().format().frameCount, c.frames);
        EXPECT_EQ(opened.value().format().description, "PCM 16-bit, 2 channels, 48000 Hz" + c.note);
    }
}

// A sparse file of just over 4 GiB: offsets past 2^32 must be reached by
// seeking, and the frame count must pass 2^30. Skipped where the file system
// would have to write the hole out.
TEST(WavRf64, FramesPast4GiBAreReachedBySeeking) {
    namespace fs = std::filesystem;
    const std::uint64_t frames = (std::uint64_t{1} << 30) + 1000;  // 4 bytes each
    const std::uint64_t dataSize = frames * 4;
    const Chunk stereo = formatChunk(plain(kTagPcm, 2, 16));
    struct Case {
        const char* name;
        Bytes header;  // everything before the first audio byte
    };
    Bytes rf64 =
        wavFile({ds64Chunk(dataSize + 72, dataSize, frames), stereo, {"data", {}, 0xFFFFFFFF}},
                "RF64", 0xFFFFFFFF);
    // A plain RIFF file from a streaming writer: sizes unset, read to the end.
    Bytes riff = wavFile({stereo, {"data", {}, 0xFFFFFFFF}}, "RIFF", 0xFFFFFFFF);
    const Case cases[] = {{"RF64", rf64}, {"RIFF of unset sizes", riff}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile file("sparse.wav");
        Bytes head = c.header;
        append(head, stereoFrames(0, 4));
        file.write(head);
        std::error_code error;
        fs::resize_file(file.path(), c.header.size() + dataSize, error);
        struct stat status {};
        if (error || stat(file.path().c_str(), &status) != 0 ||
            static_cast<std::uint64_t>(status.st_blocks) * 512 > (std::uint64_t{1} << 24)) {
            GTEST_SKIP() << "the temporary folder's file system does not keep sparse files";
        }
        // The last four frames, written at their place past 4 GiB.
        std::FILE* out = std::fopen(file.path().c_str(), "r+b");
        ASSERT_NE(out, nullptr);
        const Bytes tail = stereoFrames(frames - 4, 4);
        ASSERT_EQ(
            fseeko(out, static_cast<off_t>(c.header.size() + dataSize - tail.size()), SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), out), tail.size());
        ASSERT_EQ(std::fclose(out), 0);

        Result<WavStream> opened = WavStream::open(file.path());
        ASSERT_TRUE(opened) << opened.failure().message;
        WavStream& stream = opened.value();
        EXPECT_EQ(stream.format().frameCount, frames);
        std::vector<double> block(16);
        Result<std::size_t> read = stream.readFrames(block, 4);
        ASSERT_TRUE(read);
        EXPECT_EQ(std::vector<double>(block.begin(), block.begin() + 8), stereoValues(0, 4));
        ASSERT_TRUE(stream.seekToFrame(frames - 4));
        read = stream.readFrames(block, 8);
        ASSERT_TRUE(read);
        EXPECT_EQ(read.value(), 4U);
        EXPECT_EQ(std::vector<double>(block.begin(), block.begin() + 8),
                  stereoValues(frames - 4, 4));
    }
}

TEST(WavDataSize, FramesAreWhatTheFileHolds) {
    const Chunk stereo = formatChunk(plain(kTagPcm, 2, 16));
    Bytes tenAndAHalf = stereoFrames(0, 10);
    tenAndAHalf.insert(tenAndAHalf.end(), {0x11, 0x22});
    const std::string base = "PCM 16-bit, 2 channels, 48000 Hz";
    const std::string unset =
        base + "; data size left unset by its writer, read to the end of the file";
    struct Case {
        const char* name;
        Bytes file;
        std::uint64_t frames;
        bool cutShort;
        std::string description;
    };
    const Case cases[] = {
        {"interrupted recording: the chunk says 1000 frames",
         wavFile({stereo, {"data", tenAndAHalf, 4000}}), 10, true,
         base + "; data cut short: its chunk says 4000 bytes, the file holds 42, read to the last "
                "whole frame"},
        {"a size that ends mid-frame", wavFile({stereo, {"data", stereoFrames(0, 10), 39}}), 9,
         false, base},
        {"sizes 0xFFFFFFFF",
         wavFile({stereo, {"data", tenAndAHalf, 0xFFFFFFFF}}, "RIFF", 0xFFFFFFFF), 10, false,
         unset},
        {"data size 0xFFFFFFFF", wavFile({stereo, {"data", tenAndAHalf, 0xFFFFFFFF}}), 10, false,
         unset},
        {"sizes 0", wavFile({stereo, {"data", tenAndAHalf, 0}}, "RIFF", 0), 10, false, unset},
        // With a RIFF size set, a data size of 0 is an empty recording.
        {"an empty data chunk", wavFile({stereo, {"data", {}, 0}, textChunk("LIST", "INFO")}), 0,
         false, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile file("size.wav", c.file);
        const WholeFile whole = readWholeFile(file.path());
        EXPECT_EQ(whole.format.frameCount, c.frames);
        EXPECT_EQ(whole.format.dataCutShort, c.cutShort);
        EXPECT_EQ(whole.format.description, c.description);
        EXPECT_EQ(whole.samples, stereoValues(0, c.frames));
    }
}

// Six channels of 24 bits, 20000 frames: 360 000 bytes, several times the
// reader's buffer, with a code for every frame and channel.
constexpr std::uint64_t kLongFrames = 20000;
constexpr int kLongChannels = 6;

std::int64_t longCode(std::uint64_t frame, int channel) {
    return static_cast<std::int64_t>((frame * 104729 + static_cast<std::uint64_t>(channel) * 7919) %
                                     (1U << 24)) -
           (1 << 23);
}

Bytes longFile() {
    std::vector<std::int64_t> codes;
    for (std::uint64_t frame = 0; frame < kLongFrames; ++frame) {
        for (int channel = 0; channel < kLongChannels; ++channel) {
            codes.push_back(longCode(frame, channel));
        }
    }
    return wavFile(
        {formatChunk(extensible(kTagPcm, kLongChannels, 24, 24)), dataChunk(pcmBytes(codes, 3))});
}

double longValue(std::uint64_t frame, int channel) {
    return std::ldexp(static_cast<double>(longCode(frame, channel)), -23);
}

TEST(WavStream, BlocksOfAnySizeReadEveryFrameOnce) {
    const TempFile file("long.wav", longFile());
    for (std::size_t blockFrames :
         {std::size_t{1}, std::size_t{7}, std::size_t{3641}, std::size_t{65536}}) {
        SCOPED_TRACE(blockFrames);
        const WholeFile whole = readWholeFile(file.path(), blockFrames);
        ASSERT_EQ(whole.samples.size(), kLongFrames * kLongChannels);
        std::size_t wrong = 0;
        for (std::uint64_t frame = 0; frame < kLongFrames; ++frame) {
            for (int channel = 0; channel < kLongChannels; ++channel) {
                wrong +=
                    whole.samples[frame * kLongChannels + static_cast<std::uint64_t>(channel)] !=
                    longValue(frame, channel);
            }
        }
        EXPECT_EQ(wrong, 0U);
    }
}

TEST(WavStream, ReadsNoMoreFramesThanTheBufferHolds) {
    const TempFile file("long.wav", longFile());
    Result<WavStream> opened = WavStream::open(file.path());
    ASSERT_TRUE(opened);
    std::vector<double> block(3 * kLongChannels + 5, 99.0);  // three frames and a part
    Result<std::size_t> read = opened.value().readFrames(block, 100);
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), 3U);
    EXPECT_EQ(block[3 * kLongChannels - 1], longValue(2, kLongChannels - 1));
    EXPECT_EQ(block[3 * kLongChannels], 99.0) << "nothing written past the whole frames";
    read = opened.value().readFrames(block, 1);
    ASSERT_TRUE(read);
    EXPECT_EQ(block[0], longValue(3, 0));
}

TEST(WavStream, SeekToFramePositionsEveryLaterRead) {
    const TempFile file("long.wav", longFile());
    Result<WavStream> opened = WavStream::open(file.path());
    ASSERT_TRUE(opened);
    WavStream& stream = opened.value();
    std::vector<double> block(4 * kLongChannels);
    for (std::uint64_t frame :
         {std::uint64_t{12345}, std::uint64_t{0}, kLongFrames - 2, std::uint64_t{10923}}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(stream.seekToFrame(frame));
        Result<std::size_t> read = stream.readFrames(block, 4);
        ASSERT_TRUE(read);
        EXPECT_EQ(read.value(), std::min<std::uint64_t>(4, kLongFrames - frame));
        for (std::size_t i = 0; i < read.value(); ++i) {
            EXPECT_EQ(block[i * kLongChannels + 5], longValue(frame + i, 5));
        }
    }
    ASSERT_TRUE(stream.seekToFrame(kLongFrames));
    Result<std::size_t> atEnd = stream.readFrames(block, 4);
    ASSERT_TRUE(atEnd);
    EXPECT_EQ(atEnd.value(), 0U);

    Result<Done> past = stream.seekToFrame(kLongFrames + 1);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.failure().message, file.path() + ": frame 20001 is past the end (20000 frames)");
}

// Levels no recorder takes: NaN, infinities, and finite values so large that
// their squares overflow, which would turn every figure into NaN. Just over
// full scale is a level floats may hold.
TEST(WavStream, NonFiniteOrAbsurdFloatSampleIsRefusedWithItsFrame) {
    struct Case {
        const char* name;
        Bytes samples;
        std::uint16_t bits;
        double fourthSample;  // frame 1, channel 2: read before the bad frame
        const char* what;
    };
    const float nan32 = std::numeric_limits<float>::quiet_NaN();
    const double inf64 = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"NaN, 32-bit", float32Bytes({0.1F, 0.2F, 0.3F, 0.4F, 0.5F, nan32, 0.7F, 0.8F}), 32,
         static_cast<double>(0.4F), "NaN"},
        {"-inf, 64-bit", float64Bytes({0.1, 0.2, 0.3, 0.4, 0.5, -inf64, 0.7, 0.8}), 64, 0.4,
         "infinite"},
        {"1e160, 64-bit", float64Bytes({0.1, 0.2, 0.3, 1.5, 0.5, 1e160, 0.7, 0.8}), 64, 1.5,
         "over 1000 times full scale"},
        {"-1001, 32-bit", float32Bytes({0.1F, 0.2F, 0.3F, 999.0F, 0.5F, -1001.0F, 0.7F, 0.8F}), 32,
         999.0, "over 1000 times full scale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile file(
            "float.wav", wavFile({formatChunk(plain(kTagFloat, 2, c.bits)), dataChunk(c.samples)}));
        Result<WavStream> opened = WavStream::open(file.path());
        ASSERT_TRUE(opened);
        std::vector<double> block(8);
        Result<std::size_t> before = opened.value().readFrames(block, 2);
        ASSERT_TRUE(before) << "the frames before it are read";
        EXPECT_EQ(block[3], c.fourthSample);
        Result<std::size_t> bad = opened.value().readFrames(block, 2);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.failure().kind, FailureKind::unmeasurable);
        EXPECT_EQ(bad.failure().message,
                  file.path() + ": sample at frame 2, channel 2 is " + c.what +
                      ": a float recording must hold levels a recorder takes");
        // Only the channels measured may refuse the file: the sample is
        // passed as it is when channel 2 is not among them.
        Result<WavStream> first = WavStream::open(file.path());
        ASSERT_TRUE(first);
        const int onlyFirst[] = {0};
        first.value().checkOnlyChannels(onlyFirst);
        Result<std::size_t> all = first.value().readFrames(block, 4);
        ASSERT_TRUE(all) << all.failure().message;
        EXPECT_EQ(all.value(), 4U);
        EXPECT_FALSE(std::fabs(block[5]) <= 1000.0) << block[5];
        Result<WavStream> second = WavStream::open(file.path());
        ASSERT_TRUE(second);
        const int onlySecond[] = {1};
        second.value().checkOnlyChannels(onlySecond);
        EXPECT_FALSE(second.value().readFrames(block, 4));
    }
}

TEST(WavStream, AFileThatShrinksAfterOpeningIsAReadFailure) {
    const TempFile file("long.wav", longFile());
    Result<WavStream> opened = WavStream::open(file.path());
    ASSERT_TRUE(opened);
    std::filesystem::resize_file(file.path(), 1000);
    std::vector<double> block(1000 * kLongChannels);
    Result<std::size_t> read = opened.value().readFrames(block, 1000);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.failure().kind, FailureKind::unreadable);
    EXPECT_EQ(read.failure().message,
              file.path() + ": reading frame 0 failed: the file ends before its data does");
}

}  // namespace
}  // namespace vorelspin::meter::testing
