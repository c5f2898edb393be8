// Hand-made WAV files for the reader's tests: chunks assembled byte by byte,
// so that each file is exactly the layout its test names, and temporary files
// that remove themselves.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meter/wav/wav_stream.h"

namespace vorelspin::meter::testing {

using Bytes = std::vector<std::uint8_t>;

inline void putU16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

inline void putU32(Bytes& out, std::uint32_t value) {
    putU16(out, value & 0xFFFF);
    putU16(out, value >> 16);
}

inline void putU64(Bytes& out, std::uint64_t value) {
    putU32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
    putU32(out, static_cast<std::uint32_t>(value >> 32));
}

inline void putText(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

inline void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

// KSDATAFORMAT_SUBTYPE_PCM with its first field replaced by `tag`.
inline std::array<std::uint8_t, 16> subFormatGuid(std::uint32_t tag) {
    std::array<std::uint8_t, 16> guid = {0,    0,    0,    0,    0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    for (int i = 0; i < 4; ++i) {
        guid[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((tag >> (8 * i)) & 0xFF);
    }
    return guid;
}

// The fields of a format chunk. Block align and byte rate follow from the
// others unless a test sets them; `chunkSize` 16, 18 or 40 picks the layout.
struct FormatFields {
    std::uint16_t tag = kTagPcm;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 48000;
    std::uint16_t bitsPerSample = 16;
    std::optional<std::uint16_t> blockAlign;
    std::uint32_t chunkSize = 16;
    std::uint16_t validBits = 0;                                      // 40-byte chunks only
    std::array<std::uint8_t, 16> subFormat = subFormatGuid(kTagPcm);  // 40-byte chunks only
};

// A plain (non-extensible) format chunk.
inline FormatFields plain(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits,
                          std::uint32_t chunkSize = 16, std::uint32_t rate = 48000) {
    FormatFields fields;
    fields.tag = tag;
    fields.channels = channels;
    fields.bitsPerSample = bits;
    fields.chunkSize = chunkSize;
    fields.sampleRate = rate;
    return fields;
}

inline FormatFields extensible(std::uint32_t subTag, std::uint16_t channels,
                               std::uint16_t containerBits, std::uint16_t validBits) {
    FormatFields fields;
    fields.tag = kTagExtensible;
    fields.channels = channels;
    fields.bitsPerSample = containerBits;
    fields.chunkSize = 40;
    fields.validBits = validBits;
    fields.subFormat = subFormatGuid(subTag);
    return fields;
}

inline Bytes formatBody(const FormatFields& fields) {
    const std::uint16_t align = fields.blockAlign.value_or(
        static_cast<std::uint16_t>(fields.channels * ((fields.bitsPerSample + 7) / 8)));
    Bytes body;
    putU16(body, fields.tag);
    putU16(body, fields.channels);
    putU32(body, fields.sampleRate);
    putU32(body, fields.sampleRate * align);
    putU16(body, align);
    putU16(body, fields.bitsPerSample);
    if (fields.chunkSize >= 18) {
        putU16(body, fields.chunkSize >= 40 ? 22 : 0);
    }
    if (fields.chunkSize >= 40) {
        putU16(body, fields.validBits);
        putU32(body, 0);  // channel mask: not read
        body.insert(body.end(), fields.subFormat.begin(), fields.subFormat.end());
    }
    body.resize(fields.chunkSize, 0);
    return body;
}

struct Chunk {
    std::string id;
    Bytes body;
    std::optional<std::uint32_t> sizeField =
        std::nullopt;    // the size written, when it is not the body's
    bool padded = true;  // an odd body is followed by its pad byte
};

inline Chunk formatChunk(const FormatFields& fields) {
    return {"fmt ", formatBody(fields)};
}

inline Chunk dataChunk(Bytes samples) {
    return {"data", std::move(samples)};
}

inline Chunk textChunk(std::string id, std::string_view text) {
    Bytes body;
    putText(body, text);
    return {std::move(id), std::move(body)};
}

inline Bytes chunkBytes(const Chunk& chunk) {
    Bytes out;
    putText(out, chunk.id);
    putU32(out, chunk.sizeField.value_or(static_cast<std::uint32_t>(chunk.body.size())));
    append(out, chunk.body);
    if (chunk.padded && chunk.body.size() % 2 == 1) {
        out.push_back(0);
    }
    return out;
}

// A whole file; the RIFF size is the true one unless a test gives another.
inline Bytes wavFile(const std::vector<Chunk>& chunks, std::string_view riffId = "RIFF",
                     std::optional<std::uint32_t> riffSize = std::nullopt) {
    Bytes body;
    putText(body, "WAVE");
    for (const Chunk& chunk : chunks) {
        append(body, chunkBytes(chunk));
    }
    Bytes out;
    putText(out, riffId);
    putU32(out, riffSize.value_or(static_cast<std::uint32_t>(body.size())));
    append(out, body);
    return out;
}

struct Ds64Entry {
    std::string id;
    std::uint64_t size;
};

inline Chunk ds64Chunk(std::uint64_t riffSize, std::uint64_t dataSize, std::uint64_t sampleCount,
                       const std::vector<Ds64Entry>& table = {}) {
    Bytes body;
    putU64(body, riffSize);
    putU64(body, dataSize);
    putU64(body, sampleCount);
    putU32(body, static_cast<std::uint32_t>(table.size()));
    for (const Ds64Entry& entry : table) {
        putText(body, entry.id);
        putU64(body, entry.size);
    }
    return {"ds64", std::move(body)};
}

// Little-endian two's complement codes of `bytes` bytes; 8-bit PCM is
// unsigned, so its codes are written with 128 added.
inline Bytes pcmBytes(const std::vector<std::int64_t>& codes, int bytes) {
    Bytes out;
    for (std::int64_t code : codes) {
        const std::uint64_t pattern = static_cast<std::uint64_t>(bytes == 1 ? code + 128 : code);
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<std::uint8_t>((pattern >> (8 * i)) & 0xFF));
        }
    }
    return out;
}

// What the reader must make of those codes: the code over the container's
// full scale, 2^(8 x bytes - 1).
inline std::vector<double> pcmValues(const std::vector<std::int64_t>& codes, int bytes) {
    std::vector<double> values;
    for (std::int64_t code : codes) {
        values.push_back(std::ldexp(static_cast<double>(code), -(8 * bytes - 1)));
    }
    return values;
}

inline Bytes float32Bytes(const std::vector<float>& samples) {
    Bytes out;
    for (float sample : samples) {
        std::uint32_t pattern;
        std::memcpy(&pattern, &sample, sizeof pattern);
        putU32(out, pattern);
    }
    return out;
}

inline Bytes float64Bytes(const std::vector<double>& samples) {
    Bytes out;
    for (double sample : samples) {
        std::uint64_t pattern;
        std::memcpy(&pattern, &sample, sizeof pattern);
        putU64(out, pattern);
    }
    return out;
}

// A file in the system's temporary folder, removed when the test ends. The
// name carries the process id: ctest runs each test in a process of its own.
class TempFile {
  public:
    explicit TempFile(std::string_view name) {
        static int counter = 0;
        path_ = (std::filesystem::temp_directory_path() /
                 ("vorelspin-meter-wav-" + std::to_string(getpid()) + "-" +
                  std::to_string(++counter) + "-" + std::string(name)))
                    .string();
    }
    TempFile(std::string_view name, const Bytes& contents) : TempFile(name) { write(contents); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    void write(const Bytes& contents) const {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(file, nullptr) << path_;
        if (!contents.empty()) {  // an empty vector's data() may be null
            ASSERT_EQ(std::fwrite(contents.data(), 1, contents.size(), file), contents.size());
        }
        ASSERT_EQ(std::fclose(file), 0);
    }

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Every frame of the file, read in blocks of `blockFrames`.
struct WholeFile {
    WavFormat format;
    std::vector<double> samples;
};

inline WholeFile readWholeFile(const std::string& path, std::size_t blockFrames = 4096) {
    WholeFile whole;
    Result<WavStream> opened = WavStream::open(path);
    if (!opened) {
        ADD_FAILURE() << opened.failure().message;
        return whole;
    }
    WavStream& stream = opened.value();
    whole.format = stream.format();
    const std::size_t channels = static_cast<std::size_t>(whole.format.channelCount);
    std::vector<double> block(blockFrames * channels);
    for (;;) {
        Result<std::size_t> read = stream.readFrames(block, blockFrames);
        if (!read) {
            ADD_FAILURE() << read.failure().message;
            return whole;
        }
        if (read.value() == 0) {
            break;
        }
        whole.samples.insert(whole.samples.end(), block.begin(),
                             block.begin() + static_cast<std::ptrdiff_t>(read.value() * channels));
    }
    return whole;
}

}  // namespace vorelspin::meter::testing
