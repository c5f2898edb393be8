// The checks of the RIFF head and the format chunk that the file reader and
// the stream reader share.
#include "meter/wav/wav_chunks.h"

#include <algorithm>
#include <cstdio>

namespace vorelspin::meter {
namespace {

Failure unmeasurable(const std::string& source, const std::string& what) {
    return Failure{FailureKind::unmeasurable, source + ": " + what};
}

}  // namespace

Result<RiffHead> parseRiffHead(const std::string& path, Bytes riff) {
    RiffHead head;
    const std::string_view id = fourCc(riff);
    if (id == "RIFF") {
        head.container = Container::riff;
    } else if (id == "RF64" || id == "BW64") {
        // RF64 (EBU Tech 3306) and its successor BW64 (ITU-R BS.2088) are
        // what broadcast recorders and Pro Tools, Reaper or Wavelab switch to
        // past 4 GiB: the 32-bit sizes hold 0xFFFFFFFF and the 64-bit ones
        // sit in a ds64 chunk right after the WAVE tag.
        head.container = Container::rf64;
    } else if (id == "RIFX") {
        return unmeasurable(path, "big-endian RIFX files are not supported");
    } else {
        return unmeasurable(path, "not a WAV file: it starts with " + describeFourCc(riff) +
                                      ", not RIFF, RF64 or BW64");
    }
    head.containerName = std::string(id);
    if (fourCc(riff + 8) != "WAVE") {
        return unmeasurable(path, "a RIFF file of form " + describeFourCc(riff + 8) + ", not WAVE");
    }
    head.riffSize = readU32(riff + 4);
    return head;
}

Result<CheckedFormat> checkFormat(const std::string& path, const FormatChunk& chunk) {
    CheckedFormat checked;
    std::uint16_t tag = chunk.tag;
    int containerBits = chunk.bitsPerSample;
    int validBits = chunk.bitsPerSample;
    if (tag == kFormatExtensible) {
        // WAVE_FORMAT_EXTENSIBLE is what sox, Audition, Reaper, Pro Tools and
        // most field recorders write for more than two channels or more than
        // 16 bits: the real format is the GUID's first field, the container
        // size is wBitsPerSample and the signal's bits are wValidBitsPerSample.
        if (chunk.size < kExtensibleFormatChunkBytes) {
            return unmeasurable(path, "extensible format chunk of " +
                                          countOf(chunk.size, "byte", "bytes") +
                                          " is too short (40 needed)");
        }
        const bool knownGuid = std::equal(kSubFormatGuidTail.begin(), kSubFormatGuidTail.end(),
                                          chunk.subFormat.begin() + 4);
        const std::uint32_t subTag = readU32(chunk.subFormat.data());
        if (!knownGuid || (subTag != kFormatPcm && subTag != kFormatIeeeFloat)) {
            char guid[40];
            Bytes g = chunk.subFormat.data();
            std::snprintf(guid, sizeof guid, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                          static_cast<unsigned>(readU32(g)), static_cast<unsigned>(readU16(g + 4)),
                          static_cast<unsigned>(readU16(g + 6)), g[8], g[9], g[10], g[11], g[12],
                          g[13], g[14], g[15]);
            return unmeasurable(path, std::string("extensible sub-format ") + guid +
                                          " (not PCM or IEEE float) is not supported");
        }
        tag = static_cast<std::uint16_t>(subTag);
        checked.extensible = true;
        if (containerBits % 8 != 0) {
            return unmeasurable(
                path, "extensible container of " +
                          countOf(static_cast<std::uint64_t>(containerBits), "bit", "bits") +
                          " is not a whole number of bytes");
        }
        // Some writers leave wValidBitsPerSample at 0: the container is full.
        validBits = chunk.validBits == 0 ? containerBits : chunk.validBits;
        if (validBits > containerBits) {
            return unmeasurable(
                path,
                countOf(static_cast<std::uint64_t>(validBits), "valid bit does", "valid bits do") +
                    " not fit a " + std::to_string(containerBits) + "-bit container");
        }
    }
    if (tag != kFormatPcm && tag != kFormatIeeeFloat) {
        return unmeasurable(path, "audio format " + std::to_string(chunk.tag) +
                                      " (not PCM or IEEE float) is not supported");
    }
    if (chunk.channels == 0) {
        return unmeasurable(path, "format chunk gives 0 channels");
    }
    if (chunk.sampleRate == 0 || chunk.sampleRate > kMaxSampleRate) {
        return unmeasurable(path, "sample rate " + std::to_string(chunk.sampleRate) +
                                      " Hz is outside 1 to " + std::to_string(kMaxSampleRate) +
                                      " Hz");
    }
    if (tag == kFormatPcm) {
        checked.encoding = SampleEncoding::pcmInteger;
        // Plain PCM of 12 or 20 bits (old DAT transfers, some field
        // recorders) sits in the next whole number of bytes.
        if (containerBits < 1 || containerBits > 32) {
            return unmeasurable(path, "PCM of " + std::to_string(containerBits) +
                                          " bits is not supported (1 to 32)");
        }
        checked.bytesPerSample = (containerBits + 7) / 8;
    } else {
        checked.encoding = SampleEncoding::ieeeFloat;
        if (containerBits != 32 && containerBits != 64) {
            return unmeasurable(
                path, "IEEE float of " +
                          countOf(static_cast<std::uint64_t>(containerBits), "bit", "bits") +
                          " is not supported (32 or 64)");
        }
        checked.bytesPerSample = containerBits / 8;
        validBits = containerBits;
    }
    checked.validBits = validBits;
    // Block align is the one figure the frames are stepped by, so it must be
    // exactly the channels' samples; byte rate is not used (writers get it
    // wrong and it says nothing the other fields do not).
    const std::uint32_t expectedAlign = static_cast<std::uint32_t>(chunk.channels) *
                                        static_cast<std::uint32_t>(checked.bytesPerSample);
    if (chunk.blockAlign != expectedAlign) {
        return unmeasurable(path, "block align " + std::to_string(chunk.blockAlign) +
                                      " does not match " +
                                      countOf(chunk.channels, "channel", "channels") + " of " +
                                      std::to_string(checked.bytesPerSample) + "-byte samples (" +
                                      std::to_string(expectedAlign) + " expected)");
    }
    return checked;
}

Result<FormatChunk> parseFormatChunk(const std::string& path, Bytes body, std::uint64_t size) {
    if (size < kFormatChunkBytes) {
        return unmeasurable(path, "format chunk of " + countOf(size, "byte", "bytes") +
                                      " is too short (16 needed)");
    }
    FormatChunk chunk;
    chunk.size = size;
    chunk.tag = readU16(body);
    chunk.channels = readU16(body + 2);
    chunk.sampleRate = readU32(body + 4);
    chunk.blockAlign = readU16(body + 12);
    chunk.bitsPerSample = readU16(body + 14);
    if (size >= kExtensibleFormatChunkBytes) {
        chunk.validBits = readU16(body + 18);
        std::copy(body + 24, body + 40, chunk.subFormat.begin());
    }
    return chunk;
}

WavFormat describeFormat(const FormatChunk& chunk, const CheckedFormat& checked,
                         const RiffHead& head) {
    WavFormat format;
    format.encoding = checked.encoding;
    format.channelCount = chunk.channels;
    format.bytesPerSample = checked.bytesPerSample;
    format.validBitsPerSample = checked.validBits;
    format.sampleRate = chunk.sampleRate;
    std::string& text = format.description;
    text = format.encoding == SampleEncoding::pcmInteger ? "PCM " : "IEEE float ";
    const int containerBits = 8 * format.bytesPerSample;
    text += std::to_string(format.validBitsPerSample) + "-bit";
    if (format.validBitsPerSample != containerBits) {
        text += " in " + std::to_string(containerBits) + "-bit containers";
    }
    text += ", " + std::to_string(format.channelCount) +
            (format.channelCount == 1 ? " channel, " : " channels, ") +
            std::to_string(format.sampleRate) + " Hz";
    if (checked.extensible) {
        text += " (extensible)";
    }
    if (head.container == Container::rf64) {
        text += " (" + head.containerName + ")";
    }
    return format;
}

Result<std::uint32_t> parseDs64Fields(const std::string& path, Bytes fields, std::uint64_t size,
                                      Ds64& ds64) {
    if (size < kDs64MinimumBytes) {
        return unmeasurable(
            path, "ds64 chunk of " + countOf(size, "byte", "bytes") + " is too short (24 needed)");
    }
    ds64.dataSize = readU64(fields + 8);
    // The sample count (fields + 16) is not used: frames follow from the data
    // size, and writers have been seen to leave it at 0.
    if (size < kDs64FixedBytes) {
        return std::uint32_t{0};
    }
    const std::uint32_t tableLength = readU32(fields + 24);
    if (tableLength > (size - kDs64FixedBytes) / kDs64TableEntryBytes) {
        return unmeasurable(path, "ds64 table of " + countOf(tableLength, "entry", "entries") +
                                      " does not fit its " + std::to_string(size) + "-byte chunk");
    }
    if (tableLength > kMaxDs64TableEntries) {
        return unmeasurable(path, "ds64 table of " + std::to_string(tableLength) +
                                      " entries is more than the " +
                                      std::to_string(kMaxDs64TableEntries) + " the meter reads");
    }
    ds64.tableSizes.reserve(tableLength);
    return tableLength;
}

void addDs64TableEntries(Bytes entries, std::uint32_t count, Ds64& ds64) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const Bytes entry = entries + std::size_t{i} * kDs64TableEntryBytes;
        ds64.tableSizes.try_emplace(readU32(entry), readU64(entry + 4));
    }
}

Result<std::uint64_t> sizeFromDs64(const std::string& path, const Ds64& ds64, Bytes header) {
    if (fourCc(header) == "data") {
        return ds64.dataSize;
    }
    const auto listed = ds64.tableSizes.find(readU32(header));
    if (listed != ds64.tableSizes.end()) {
        return listed->second;
    }
    return unmeasurable(path, "chunk " + describeFourCc(header) +
                                  " has its size in the ds64 table, which does not list it");
}

bool dataSizeUnset(const RiffHead& head, std::uint32_t size32, std::uint64_t size) {
    if (head.container == Container::rf64) {
        return size32 == kSizeInDs64 && size == 0;
    }
    return size32 == kSizeInDs64 ||
           (size32 == 0 && (head.riffSize == 0 || head.riffSize == kSizeInDs64));
}

}  // namespace vorelspin::meter
