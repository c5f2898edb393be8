// A WAV stream held in memory and handed out in pieces of a chosen size, the
// way a pipe hands a reader whatever its writer has put in so far: a frame,
// a chunk header or a field may arrive split across reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "meter/capture/capture_source.h"
#include "meter/capture/wav_pipe_source.h"

namespace vorelspin::meter::testing {

class MemoryBytes final : public ByteStream {
  public:
    MemoryBytes(std::vector<std::uint8_t> bytes, std::size_t piece)
        : bytes_(std::move(bytes)), piece_(piece) {}

    Result<std::size_t> readSome(std::span<unsigned char> out) override {
        const std::size_t count = std::min({out.size(), piece_, bytes_.size() - next_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(next_), count, out.begin());
        next_ += count;
        return count;
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t piece_;
    std::size_t next_ = 0;
};

inline Result<std::unique_ptr<CaptureSource>> openMemoryStream(std::vector<std::uint8_t> bytes,
                                                               std::size_t piece,
                                                               const CaptureRequest& request = {}) {
    return openWavPipeSource(std::make_unique<MemoryBytes>(std::move(bytes), piece), "test stream",
                             request);
}

// Every frame a source gives, read `blockFrames` at a time, as data-chunk
// bytes; a Failure ends the reading and is kept.
struct CapturedBytes {
    std::vector<unsigned char> data;
    std::optional<Failure> failure;
};

inline CapturedBytes readWholeSource(CaptureSource& source, std::size_t blockFrames = 5) {
    CapturedBytes captured;
    const std::size_t frameBytes = source.format().bytesPerFrame();
    std::vector<unsigned char> block(blockFrames * frameBytes);
    for (;;) {
        Result<std::size_t> read = source.read(block, blockFrames);
        if (!read) {
            captured.failure = read.failure();
            return captured;
        }
        if (read.value() == 0) {
            return captured;
        }
        captured.data.insert(
            captured.data.end(), block.begin(),
            block.begin() + static_cast<std::ptrdiff_t>(read.value() * frameBytes));
    }
}

// The samples of whole frames of data-chunk bytes, as decodeFrames scales them.
inline std::vector<double> decodeAll(const WavFormat& format,
                                     const std::vector<unsigned char>& data) {
    const std::size_t channels = static_cast<std::size_t>(format.channelCount);
    const std::size_t frames =
        data.size() / (channels * static_cast<std::size_t>(format.bytesPerSample));
    std::vector<double> samples(frames * channels);
    Result<Done> decoded = decodeFrames(format, data, frames, 0, samples);
    if (!decoded) {
        ADD_FAILURE() << decoded.failure().message;
    }
    return samples;
}

}  // namespace vorelspin::meter::testing
