// The RIFF head and the format chunk: what both the file reader and the
// stream reader on standard input check, with the same limits and the same
// words, so that a layout one of them takes the other takes too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "meter/wav/riff_bytes.h"
#include "meter/wav/wav_stream.h"
#include "result/result.h"

namespace vorelspin::meter {

// The highest rate converters are sold for is 768 kHz; a larger figure is a
// broken header, and a bound keeps every later product of the rate small.
constexpr std::uint32_t kMaxSampleRate = 768000;

constexpr std::size_t kRiffHeaderBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::uint64_t kFormatChunkBytes = 16;            // WAVEFORMAT + bits per sample
constexpr std::uint64_t kExtensibleFormatChunkBytes = 40;  // WAVEFORMATEXTENSIBLE
constexpr std::uint64_t kDs64FixedBytes = 28;    // RIFF size, data size, sample count, table length
constexpr std::uint64_t kDs64MinimumBytes = 24;  // without the table length
constexpr std::uint64_t kDs64TableEntryBytes = 12;
// A ds64 table lists the few chunks beyond 4 GiB besides the data (in
// practice none, or an axml or a JUNK); a million entries is far past any
// writer and keeps the table's lookup within some tens of MiB.
constexpr std::uint32_t kMaxDs64TableEntries = 1000000;

// A 32-bit size of all ones: "look in ds64" in RF64, "unknown" in RIFF.
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFF;

constexpr std::uint16_t kFormatPcm = 0x0001;
constexpr std::uint16_t kFormatIeeeFloat = 0x0003;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Every KSDATAFORMAT_SUBTYPE GUID that wraps an old format tag ends with these
// twelve bytes; the first four hold the tag (1: PCM, 3: IEEE float).
constexpr std::array<unsigned char, 12> kSubFormatGuidTail = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                              0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

enum class Container { riff, rf64 };

struct RiffHead {
    Container container = Container::riff;
    std::string containerName;   // "RIFF", "RF64" or "BW64"
    std::uint32_t riffSize = 0;  // as written
};

// The first twelve bytes: which container, and the RIFF size as written,
// which only tells whether a streaming writer left the sizes unset. `source`
// names the file or stream in the message.
Result<RiffHead> parseRiffHead(const std::string& source, Bytes riff);

struct FormatChunk {
    std::uint64_t size = 0;  // as the chunk header gives it
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t validBits = 0;  // extensible only
    std::array<unsigned char, 16> subFormat{};
};

// The fields of a format chunk's body, of which min(size, 40) bytes are
// given; a chunk shorter than 16 bytes is refused.
Result<FormatChunk> parseFormatChunk(const std::string& source, Bytes body, std::uint64_t size);

// What the audio is, once the format chunk has passed every check.
struct CheckedFormat {
    SampleEncoding encoding = SampleEncoding::pcmInteger;
    int bytesPerSample = 0;
    int validBits = 0;
    bool extensible = false;
};

Result<CheckedFormat> checkFormat(const std::string& source, const FormatChunk& chunk);

// The figures of a checked format, frameCount and dataCutShort left for the
// reader, with the description up to what the reader adds of sizes.
WavFormat describeFormat(const FormatChunk& chunk, const CheckedFormat& checked,
                         const RiffHead& head);

struct Ds64 {
    std::uint64_t dataSize = 0;
    // The table's sizes by chunk name (its four bytes, little-endian), read
    // once with the chunk: a file of many chunks sized there is then looked
    // up once a chunk, not read again for each. The first entry of a name
    // counts.
    std::unordered_map<std::uint32_t, std::uint64_t> tableSizes;
};

// The ds64 chunk's fixed fields (min(size, 28) bytes of them given, size as
// its header says): the data size into `ds64`, and the table's length, 0
// when the chunk has none, once it is known to fit the chunk and the limit.
Result<std::uint32_t> parseDs64Fields(const std::string& source, Bytes fields, std::uint64_t size,
                                      Ds64& ds64);

// `count` entries of the table (a name and a 64-bit size each); the first
// entry of a name counts.
void addDs64TableEntries(Bytes entries, std::uint32_t count, Ds64& ds64);

// In RF64 a 32-bit size of all ones means: the real size is in ds64, for data
// in its own field, for any other chunk in its table. `header` is the chunk's.
Result<std::uint64_t> sizeFromDs64(const std::string& source, const Ds64& ds64, Bytes header);

// A recording that was never closed (a crashed recorder, ffmpeg or arecord
// writing to a pipe) keeps the placeholder sizes its writer put down first:
// 0xFFFFFFFF, or 0 in both the RIFF and the data size; in RF64, the 0
// reserved in ds64. `size32` is the data chunk's size as written, `size` its
// real one (from ds64 in RF64).
bool dataSizeUnset(const RiffHead& head, std::uint32_t size32, std::uint64_t size);

}  // namespace vorelspin::meter
