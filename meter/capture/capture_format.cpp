// Format chunks for the devices' samples.
#include "meter/capture/capture_format.h"

#include <vector>

#include "meter/wav/wav_chunks.h"

namespace vorelspin::meter {
namespace {

// cbSize of WAVEFORMATEXTENSIBLE: the 22 bytes after the 18 of WAVEFORMATEX.
constexpr std::uint16_t kExtensionBytes = 22;

// Low byte first whatever the host's byte order, as WAV stores its numbers. Bits above the lowest
// 16 are dropped.
void putU16(std::vector<unsigned char>& out, std::uint32_t value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

// Low half first, so 48000 (0xBB80) becomes 80 BB 00 00.
void putU32(std::vector<unsigned char>& out, std::uint32_t value) {
    putU16(out, value & 0xFFFF);
    putU16(out, value >> 16);
}

}  // namespace

// Writes the chunk's bytes, then parses and checks those same bytes, so the returned description
// and the chunk cannot disagree. A layout that fails either step comes back as that step's
// failure.
Result<CaptureFormat> captureFormatFor(const std::string& source, const SampleLayout& layout) {
    const std::uint16_t tag =
        layout.encoding == SampleEncoding::ieeeFloat ? kFormatIeeeFloat : kFormatPcm;
    // 16-bit stereo gets the plain 16-byte body; 24-bit or 32-bit samples, floats included, get
    // the extensible one.
    const bool extensible = layout.channelCount > 2 || layout.validBits > 16;
    // Products of 16-bit figures and a rate bounded below 2^20: 32 bits hold them.
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(layout.channelCount) *
                                     static_cast<std::uint32_t>(layout.bytesPerSample);
    std::vector<unsigned char> body;
    putU16(body, extensible ? kFormatExtensible : tag);
    putU16(body, static_cast<std::uint32_t>(layout.channelCount));
    putU32(body, layout.sampleRate);
    // Bytes per second: 48000 Hz with two 4-byte channels is 48000 * 8 = 384000.
    putU32(body, layout.sampleRate * blockAlign);
    putU16(body, blockAlign);
    // The container's bits, not the valid ones: 24 bits held in 4 bytes give 32 here and 24 in the
    // extension.
    putU16(body, static_cast<std::uint32_t>(8 * layout.bytesPerSample));
    if (extensible) {
        putU16(body, kExtensionBytes);
        putU16(body, static_cast<std::uint32_t>(layout.validBits));
        putU32(body, 0);  // channel mask
        // The tag fills the first four bytes of the subformat GUID, and the tail completes it.
        putU32(body, tag);
        body.insert(body.end(), kSubFormatGuidTail.begin(), kSubFormatGuidTail.end());
    }
    Result<FormatChunk> chunk = parseFormatChunk(source, body.data(), body.size());
    if (!chunk) {
        return chunk.failure();
    }
    Result<CheckedFormat> checked = checkFormat(source, chunk.value());
    if (!checked) {
        return checked.failure();
    }
    CaptureFormat format;
    format.format = describeFormat(chunk.value(), checked.value(), RiffHead{});
    // Moved only now, since the parser above reads body.
    format.formatChunk = std::move(body);
    return format;
}

}  // namespace vorelspin::meter
