// Reading WAV recordings of any layout that recorders and editors write, as a
// stream of frames of doubles. Memory does not grow with the file's length:
// the caller reads frames in blocks of its own size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "result/result.h"

namespace vorelspin::meter {

enum class SampleEncoding { pcmInteger, ieeeFloat };

struct WavFormat {
    SampleEncoding encoding = SampleEncoding::pcmInteger;
    int channelCount = 0;          // 1 or more
    int bytesPerSample = 0;        // container size: 1, 2, 3, 4 or 8
    int validBitsPerSample = 0;    // the bits that carry the signal
    std::uint32_t sampleRate = 0;  // frames per second
    std::uint64_t frameCount = 0;  // whole frames of the data chunk that the file holds
    // For the report, e.g. "PCM 24-bit, 2 channels, 48000 Hz (extensible)";
    // it also says when the data was cut short or its size left unset.
    std::string description;
    // The data chunk says more than the file holds (an interrupted
    // recording): frameCount counts what is there.
    bool dataCutShort = false;
};

class WavStream {
  public:
    // Opens and validates the file; a Failure names the file and what was
    // found (unreadable: it could not be opened or read; unmeasurable: a layout
    // that is not supported or broken chunk sizes).
    static Result<WavStream> open(const std::string& path);

    WavStream(WavStream&&) noexcept;
    WavStream& operator=(WavStream&&) noexcept;
    ~WavStream();

    const WavFormat& format() const;

    // Positions the stream at frame `frame` (0 <= frame <= frameCount), so that
    // several threads, each with a stream of its own, read parts of one file.
    Result<Done> seekToFrame(std::uint64_t frame);

    // The channels (0-based) whose samples may refuse the file; by default
    // every channel. A float sample that is no level in a channel not
    // measured is passed as it is.
    void checkOnlyChannels(std::span<const int> channels);

    // Reads up to `maxFrames` frames into `interleaved` (at least maxFrames x
    // channelCount doubles), samples scaled to [-1, 1): integers by 2^-(8 x
    // bytesPerSample - 1) after 8-bit's offset of 128 is removed, floats as
    // they are. Returns the frames read: 0 only at the end of the data. A
    // read error or a file that has become shorter since it was opened is an
    // unreadable Failure; a float sample that is NaN or infinite, in a
    // channel checked, is an unmeasurable Failure naming its frame and channel. The frames are
    // limited to what `interleaved` holds.
    Result<std::size_t> readFrames(std::span<double> interleaved, std::size_t maxFrames);

  private:
    struct State;
    explicit WavStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vorelspin::meter
