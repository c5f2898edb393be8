// Files the WAV reader refuses: each with the one line that names the file and
// what was found, and the failure kind that decides the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "meter/wav/wav_stream.h"
#include "support/wav_files.h"

namespace vorelspin::meter::testing {
namespace {

// Sets just the three fields that the refusal cases vary; the others keep the defaults of
// FormatFields. The with... helpers below change one further field at a time.
FormatFields format(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits) {
    FormatFields fields;
    fields.tag = tag;
    fields.channels = channels;
    fields.bitsPerSample = bits;
    return fields;
}

// Takes the fields by value, changes that copy and returns it, so calls can be nested inside one
// table row without touching a shared object. withAlign and withSize work the same way.
FormatFields withRate(FormatFields fields, std::uint32_t rate) {
    fields.sampleRate = rate;
    return fields;
}

FormatFields withAlign(FormatFields fields, std::uint16_t align) {
    fields.blockAlign = align;
    return fields;
}

FormatFields withSize(FormatFields fields, std::uint32_t size) {
    fields.chunkSize = size;
    return fields;
}

// A file of this format and a few frames of silence.
Bytes withFormat(const FormatFields& fields) {
    // The data chunk is well formed, so a refusal of this file comes from the format fields. For 2
    // channels of 16 bits, the 64 bytes are 16 frames of 4 bytes.
    return wavFile({formatChunk(fields), dataChunk(Bytes(64, 0))});
}

// One row of the table: name labels the trace when a check fails, file is the whole content
// written to disk, and message is compared in full once the path is put before it.
struct Refusal {
    const char* name;
    Bytes file;
    std::string message;  // after "<path>: "
};

// Builds the malformed files in memory. The chunks declared first are copied and then damaged in
// one place, so the chunk they were copied from stays good for the other rows.
std::vector<Refusal> refusals() {
    const Chunk pcm16 = formatChunk(format(kTagPcm, 2, 16));
    const Chunk silence = dataChunk(Bytes(64, 0));
    Chunk hugeList = textChunk("LIST", "INFO");
    // Overrides the declared size while the body keeps its 4 bytes. In the file, the chunk starts
    // at byte 36 (12 of RIFF header, 8 + 16 of format chunk), and 76 bytes follow its header: 4 of
    // its own body, 8 of data header and 64 of silence. The expected message carries both numbers,
    // so changing the size of any of these chunks changes the text.
    hugeList.sizeField = 5000;
    Chunk dataPastEnd = silence;
    // This chunk is placed ahead of the format chunk. Its size leads past the end of the file, so
    // the format chunk behind it cannot be found by stepping over the data.
    dataPastEnd.sizeField = 5000;
    Chunk shortFormat{"fmt ", Bytes(14, 0)};
    Chunk unknownSizeData = silence;
    // In an RF64 file this value says that the real size stands in the ds64 chunk, which is why
    // the rows using it need a ds64 chunk that is absent, too short or wrong.
    unknownSizeData.sizeField = 0xFFFFFFFF;
    Chunk shortDs64{"ds64", Bytes(20, 0)};
    Chunk unlisted = textChunk("LIST", "INFOxxxx");
    // Refers to the ds64 table for its size, while the ds64 chunk placed before it is built with
    // no table entries.
    unlisted.sizeField = 0xFFFFFFFF;
    Chunk overfullTable = ds64Chunk(0, 64, 16);
    // Byte 24 is the low byte of the table's entry count, after three 64-bit sizes. The body is 28
    // bytes, so it ends with the count and has no room for an entry.
    overfullTable.body[24] = 2;  // two table entries in a chunk that holds none
    Chunk oneEntryTooMany = overfullTable;
    // The same damage with a count of 1, which checks the singular "1 entry" in the message.
    oneEntryTooMany.body[24] = 1;
    Chunk oneByteFormat{"fmt ", Bytes(1, 0)};
    // Twelve bytes, enough to get past the "holds only" refusal, with a correct WAVE form so that
    // the first four are what is wrong. They are not printable, so the message shows them as a
    // little-endian number: 00 01 FE FF becomes 0xFFFE0100.
    Bytes binaryStart = {0x00, 0x01, 0xFE, 0xFF, 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // KSDATAFORMAT_SUBTYPE_AMBISONIC_B_FORMAT_PCM: a PCM tag, another GUID.
    FormatFields ambisonic = extensible(kTagPcm, 4, 16, 16);
    // The first two bytes still read as the PCM tag, so this row fails if the reader compares the
    // tag without the rest of the GUID. The first three groups are little-endian: 21 07 D3 11 is
    // printed as 0721-11d3, while the last eight bytes are printed in order.
    ambisonic.subFormat = {0x01, 0x00, 0x00, 0x00, 0x21, 0x07, 0xD3, 0x11,
                           0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};

    return {
        {"empty file", {}, "not a WAV file: it holds only 0 bytes"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'},
         "not a WAV file: it starts with 'hell', not RIFF, RF64 or BW64"},
        {"binary start", binaryStart,
         "not a WAV file: it starts with 0xFFFE0100, not RIFF, RF64 or BW64"},
        {"big-endian RIFX", wavFile({pcm16, silence}, "RIFX"),
         "big-endian RIFX files are not supported"},
        {"AVI",
         [] {
             // A header with no chunks is enough here, because the form is refused first. The form
             // name occupies bytes 8 to 11, after the RIFF name and the 32-bit size.
             Bytes avi = wavFile({});
             avi[8] = 'A', avi[9] = 'V', avi[10] = 'I', avi[11] = ' ';
             return avi;
         }(),
         "a RIFF file of form 'AVI ', not WAVE"},
        {"Microsoft ADPCM", withFormat(format(2, 1, 4)),
         "audio format 2 (not PCM or IEEE float) is not supported"},
        {"A-law", withFormat(format(6, 1, 8)),
         "audio format 6 (not PCM or IEEE float) is not supported"},
        {"mu-law", withFormat(format(7, 1, 8)),
         "audio format 7 (not PCM or IEEE float) is not supported"},
        {"MP3", withFormat(format(0x55, 2, 0)),
         "audio format 85 (not PCM or IEEE float) is not supported"},
        {"extensible ADPCM", withFormat(extensible(2, 1, 16, 16)),
         "extensible sub-format 00000002-0000-0010-8000-00aa00389b71 (not PCM or IEEE float) is "
         "not supported"},
        {"extensible ambisonic B-format", withFormat(ambisonic),
         "extensible sub-format 00000001-0721-11d3-8644-c8c1ca000000 (not PCM or IEEE float) is "
         "not supported"},
        {"extensible in 18 bytes", withFormat(withSize(format(kTagExtensible, 2, 16), 18)),
         "extensible format chunk of 18 bytes is too short (40 needed)"},
        {"extensible container of 20 bits",
         withFormat(withAlign(extensible(kTagPcm, 2, 20, 20), 6)),
         "extensible container of 20 bits is not a whole number of bytes"},
        {"valid bits above the container", withFormat(extensible(kTagPcm, 2, 24, 32)),
         "32 valid bits do not fit a 24-bit container"},
        {"no channels", withFormat(withAlign(format(kTagPcm, 0, 16), 2)),
         "format chunk gives 0 channels"},
        {"sample rate 0", withFormat(withRate(format(kTagPcm, 2, 16), 0)),
         "sample rate 0 Hz is outside 1 to 768000 Hz"},
        {"sample rate above the limit", withFormat(withRate(format(kTagPcm, 2, 16), 768001)),
         "sample rate 768001 Hz is outside 1 to 768000 Hz"},
        {"PCM of 0 bits", withFormat(withAlign(format(kTagPcm, 2, 0), 4)),
         "PCM of 0 bits is not supported (1 to 32)"},
        {"PCM of 40 bits", withFormat(format(kTagPcm, 2, 40)),
         "PCM of 40 bits is not supported (1 to 32)"},
        {"float of 16 bits", withFormat(format(kTagFloat, 2, 16)),
         "IEEE float of 16 bits is not supported (32 or 64)"},
        {"block align 0", withFormat(withAlign(format(kTagPcm, 2, 16), 0)),
         "block align 0 does not match 2 channels of 2-byte samples (4 expected)"},
        {"block align of 24-in-32 without extensible",
         withFormat(withAlign(format(kTagPcm, 2, 24), 8)),
         "block align 8 does not match 2 channels of 3-byte samples (6 expected)"},
        {"format chunk of 14 bytes", wavFile({shortFormat, silence}),
         "format chunk of 14 bytes is too short (16 needed)"},
        {"chunk running past the end", wavFile({pcm16, hugeList, silence}),
         "chunk 'LIST' at byte 36 says 5000 bytes, but the file holds 76 after its header"},
        {"no format chunk", wavFile({textChunk("LIST", "INFO"), silence}),
         "no format chunk ('fmt ') in the file"},
        {"no data chunk", wavFile({pcm16, textChunk("LIST", "INFO")}), "no data chunk in the file"},
        {"data past the end before the format", wavFile({dataPastEnd, pcm16}),
         "no format chunk ('fmt ') before the data chunk, whose size runs past the end of the "
         "file"},
        {"RF64 without ds64", wavFile({pcm16, unknownSizeData}, "RF64", 0xFFFFFFFF),
         "chunk 'data' has its size in a ds64 chunk, but none precedes it"},
        {"ds64 too short", wavFile({shortDs64, pcm16, unknownSizeData}, "RF64", 0xFFFFFFFF),
         "ds64 chunk of 20 bytes is too short (24 needed)"},
        {"ds64 table too long for its chunk",
         wavFile({overfullTable, pcm16, unknownSizeData}, "RF64", 0xFFFFFFFF),
         "ds64 table of 2 entries does not fit its 28-byte chunk"},
        {"a chunk missing from the ds64 table",
         wavFile({ds64Chunk(0, 64, 16), pcm16, unlisted, unknownSizeData}, "RF64", 0xFFFFFFFF),
         "chunk 'LIST' has its size in the ds64 table, which does not list it"},
        // One of a thing is singular.
        {"a file of one byte", Bytes{'R'}, "not a WAV file: it holds only 1 byte"},
        {"format chunk of 1 byte", wavFile({oneByteFormat, silence}),
         "format chunk of 1 byte is too short (16 needed)"},
        {"extensible container of 1 bit", withFormat(extensible(kTagPcm, 1, 1, 1)),
         "extensible container of 1 bit is not a whole number of bytes"},
        {"1 valid bit in no container", withFormat(extensible(kTagPcm, 1, 0, 1)),
         "1 valid bit does not fit a 0-bit container"},
        {"float of 1 bit", withFormat(format(kTagFloat, 1, 1)),
         "IEEE float of 1 bit is not supported (32 or 64)"},
        {"block align of one channel", withFormat(withAlign(format(kTagPcm, 1, 16), 4)),
         "block align 4 does not match 1 channel of 2-byte samples (2 expected)"},
        {"ds64 table of one entry too many",
         wavFile({oneEntryTooMany, pcm16, unknownSizeData}, "RF64", 0xFFFFFFFF),
         "ds64 table of 1 entry does not fit its 28-byte chunk"},
    };
}

TEST(WavRefusals, EachMalformedFileIsRefusedWithOneLineNamingWhatWasFound) {
    for (const Refusal& refusal : refusals()) {
        SCOPED_TRACE(refusal.name);
        const TempFile file("refused.wav", refusal.file);
        Result<WavStream> opened = WavStream::open(file.path());
        // Stops the test at the first file that opens, since the lines below need a failure to
        // look at; the EXPECT checks let the remaining rows run.
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.failure().kind, FailureKind::unmeasurable);
        // Compares the whole text, so a second line or a missing path fails as well.
        EXPECT_EQ(opened.failure().message, file.path() + ": " + refusal.message);
    }
}

TEST(WavRefusals, AFileThatCannotBeOpenedOrReadIsUnreadable) {
    // Given no contents, TempFile supplies a path with nothing at it. The pipe below relies on
    // this too: mkfifo fails if the name already exists.
    const TempFile missing("missing.wav");
    // On Linux a folder can be opened for reading and fails at the first read, hence "cannot be
    // read" in its message and not "cannot be opened".
    const std::string folder = std::filesystem::temp_directory_path().string();
    // A named pipe with no writer: opened, it would block the run for ever.
    const TempFile pipe("pipe.wav");
    // Readable and writable by its owner, so that the refusal is due to the kind of file and not
    // to its permissions.
    ASSERT_EQ(mkfifo(pipe.path().c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string message;
    };
    // The messages hold the path already, unlike those of Refusal. The /dev and /proc rows, and
    // the system's error texts, tie this test to Linux.
    const Case cases[] = {
        {missing.path(), missing.path() + ": cannot be opened: No such file or directory"},
        {folder, folder + ": cannot be read: Is a directory"},
        {pipe.path(), pipe.path() + ": is a named pipe, not a file"},
        // Bytes for ever, and no size: never "holds only 0 bytes".
        {"/dev/zero", "/dev/zero: is a character device, not a file"},
        {"/proc/self/status",
         "/proc/self/status: gives data but its size reads 0 bytes (a file of the system, as in "
         "/proc), not a recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Result<WavStream> opened = WavStream::open(c.path);
        ASSERT_FALSE(opened);
        // These paths fail before any WAV content is judged, so the kind differs from the
        // unmeasurable of the test above, and the exit status follows from it.
        EXPECT_EQ(opened.failure().kind, FailureKind::unreadable);
        EXPECT_EQ(opened.failure().exitStatus(), 1);
        EXPECT_EQ(opened.failure().message, c.message);
    }
}

}  // namespace
}  // namespace vorelspin::meter::testing
