// A WAV stream read forward only, as a recorder writes it into a pipe:
// `arecord -t wav`, `sox -d -t wav -`, ffmpeg's "-f wav -". Nothing can be
// sought, so the header is walked in the order it arrives and the audio is
// whatever follows the data chunk's header.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "meter/capture/capture_source.h"
#include "result/result.h"

namespace vorelspin::meter {

// Bytes that can only be read in order: standard input, or bytes in memory
// for the tests and the fuzz target.
class ByteStream {
  public:
    virtual ~ByteStream() = default;
    // Waits for at least one byte and copies up to out.size(); 0 at the end of
    // the stream or once captureStopRequested(). A read error is an
    // unreadable Failure naming the stream.
    virtual Result<std::size_t> readSome(std::span<unsigned char> out) = 0;
};

// Standard input in binary. A wait for bytes notices captureStopRequested()
// within 100 ms; a terminal is refused, as no recording comes from one.
Result<std::unique_ptr<ByteStream>> standardInputBytes();

// Reads the stream's header up to its first audio byte; `name` names the
// stream in every message. A --rate that differs from the header's is
// refused: the stream's rate is what its writer sampled at.
Result<std::unique_ptr<CaptureSource>> openWavPipeSource(std::unique_ptr<ByteStream> bytes,
                                                         const std::string& name,
                                                         const CaptureRequest& request);

}  // namespace vorelspin::meter
