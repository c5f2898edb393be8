// Data-chunk bytes to doubles, and the check that a float sample is a level:
// the one scaling the file reader and the live sources both use, so that a
// session measures the very samples its recording gives back in file mode.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "meter/wav/riff_bytes.h"
#include "meter/wav/wav_stream.h"
#include "result/result.h"

namespace vorelspin::meter {

// Little-endian samples to doubles in [-1, 1), assembled from bytes so the
// host's byte order does not matter. Integers are scaled by their container:
// a 24-bit signal in a 32-bit container reads as the 32-bit value it is.
inline void decodeSamples(SampleEncoding encoding, int bytesPerSample, Bytes in, std::size_t count,
                          double* out) {
    if (encoding == SampleEncoding::ieeeFloat) {
        if (bytesPerSample == 4) {
            for (std::size_t i = 0; i < count; ++i, in += 4) {
                out[i] = static_cast<double>(std::bit_cast<float>(readU32(in)));
            }
        } else {
            for (std::size_t i = 0; i < count; ++i, in += 8) {
                out[i] = std::bit_cast<double>(readU64(in));
            }
        }
        return;
    }
    switch (bytesPerSample) {
        case 1:  // unsigned, 128 is silence
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = (static_cast<double>(in[i]) - 128.0) * 0x1p-7;
            }
            break;
        case 2:
            for (std::size_t i = 0; i < count; ++i, in += 2) {
                const std::int32_t value = readU16(in);
                out[i] = static_cast<double>(value >= 0x8000 ? value - 0x10000 : value) * 0x1p-15;
            }
            break;
        case 3:
            for (std::size_t i = 0; i < count; ++i, in += 3) {
                const std::int32_t value = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
                    (static_cast<std::uint32_t>(in[2]) << 16));
                out[i] =
                    static_cast<double>(value >= 0x800000 ? value - 0x1000000 : value) * 0x1p-23;
            }
            break;
        default:
            for (std::size_t i = 0; i < count; ++i, in += 4) {
                const std::int64_t value = readU32(in);
                out[i] =
                    static_cast<double>(value >= 0x80000000LL ? value - 0x100000000LL : value) *
                    0x1p-31;
            }
            break;
    }
}

// The index of the first float sample of `samples` (interleaved frames of
// `channels`) that is no level, in a channel that `unchecked` (by channel;
// empty: none) does not exempt.
std::optional<std::size_t> firstSampleNotALevel(std::span<const double> samples,
                                                std::size_t channels,
                                                const std::vector<bool>& unchecked);

// The unmeasurable Failure for such a sample, naming its frame and its
// channel (0-based here, 1-based in the message).
Failure sampleNotALevel(const std::string& source, double sample, std::uint64_t frame, int channel);

}  // namespace vorelspin::meter
