// Where a live session's audio comes from: a WAV stream on standard input, an
// ALSA device or a WASAPI endpoint. Every source hands over the bytes of a
// WAV data chunk (little-endian samples, frames whole) in the layout its
// format chunk names, so that the session decodes them as the file reader
// does and records them verbatim: the recording it writes then reads, in
// file mode, the very samples the session measured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "meter/wav/wav_stream.h"
#include "result/result.h"

namespace vorelspin::meter {

// The layout of a source's frames.
struct CaptureFormat {
    WavFormat format;  // frameCount 0: a live source's length is not known
    // The 'fmt ' chunk's body as a WAV file holds it (16, 18 or 40 bytes),
    // for the recording's header.
    std::vector<unsigned char> formatChunk;
    std::size_t bytesPerFrame() const {
        return static_cast<std::size_t>(format.channelCount) *
               static_cast<std::size_t>(format.bytesPerSample);
    }
};

// What the command line asks of a device; a stream on standard input brings
// its own layout and refuses a rate that differs from its header's.
struct CaptureRequest {
    std::optional<std::uint32_t> sampleRate;  // --rate; a device's default 48000
    std::optional<int> channelCount;          // a device's default 2
};

class CaptureSource {
  public:
    virtual ~CaptureSource() = default;

    // "standard input", "alsa:hw:1,0", "wasapi:2 (Line In, USB Audio CODEC)".
    virtual std::string name() const = 0;
    virtual const CaptureFormat& format() const = 0;

    // Blocks until at least one whole frame has arrived, then copies up to
    // maxFrames whole frames (bytes.size() holds at least maxFrames frames)
    // and returns how many; 0 at the end of the stream or once stop() was
    // called. A stream cut in the middle of a frame, a device that goes away
    // or a read error is an unreadable Failure naming the source.
    virtual Result<std::size_t> read(std::span<unsigned char> bytes, std::size_t maxFrames) = 0;
};

// Opens "-" (a WAV stream on standard input, its size fields 0 or 0xFFFFFFFF
// as a recorder's pipe writes them, or true), "alsa:DEVICE" ("alsa:" alone:
// "alsa:default") or "wasapi[:N]" (N as --list-devices numbers them). An
// unknown device, a format the device cannot give or a source this build was
// made without is an unreadable Failure saying so.
Result<std::unique_ptr<CaptureSource>> openCaptureSource(const std::string& source,
                                                         const CaptureRequest& request);

// Asks every open source to end its read soon: read() then returns the frames
// it has, then 0. Safe to call from a signal handler (it only sets a flag and,
// where the platform needs one, wakes the blocked read).
void requestCaptureStop();
bool captureStopRequested();

struct CaptureDevice {
    std::string source;       // what --live takes: "alsa:hw:1,0", "wasapi:2"
    std::string description;  // what the system calls it
};

// The device interfaces this build was made with, of "ALSA" and "WASAPI":
// ALSA where CMake found libasound2, WASAPI in the Windows build.
std::vector<std::string> captureInterfaces();

// The capture devices this machine has, through every interface this build
// has; an empty list is no failure.
Result<std::vector<CaptureDevice>> listCaptureDevices();

// Writes a session's audio as it arrives: the source's format chunk, then
// its data bytes verbatim. The header's sizes are set at finish() (RF64 when
// the data passes what RIFF's 32-bit sizes hold); until then they read as
// unset, which the file reader accepts as a recording cut short, so a
// session that is killed still leaves a readable file.
class WavRecorder {
  public:
    // Refuses an existing file unless `replace`, as exports do. A device or
    // pipe is written into, `replace` or not, and its sizes are left unset.
    static Result<WavRecorder> create(const std::string& path, const CaptureFormat& format,
                                      bool replace);
    // The same, switching to RF64 once the RIFF size would pass
    // `largestRiffSize` instead of 0xFFFFFFFE (all ones reads as unset): a
    // test reaches the switch without writing 4 GiB.
    static Result<WavRecorder> create(const std::string& path, const CaptureFormat& format,
                                      bool replace, std::uint64_t largestRiffSize);
    WavRecorder(WavRecorder&&) noexcept;
    WavRecorder& operator=(WavRecorder&&) noexcept;
    ~WavRecorder();

    Result<Done> append(std::span<const unsigned char> frames);
    Result<Done> finish();
    const std::string& path() const;

  private:
    struct State;
    explicit WavRecorder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Decodes whole frames of data-chunk bytes in `format` to doubles in [-1, 1)
// exactly as the file reader scales them (interleaved.size() >= frames x
// channels). A float sample that is no level is an unmeasurable Failure
// naming its frame (counted from `firstFrame`) and channel.
Result<Done> decodeFrames(const WavFormat& format, std::span<const unsigned char> bytes,
                          std::size_t frames, std::uint64_t firstFrame,
                          std::span<double> interleaved);

}  // namespace vorelspin::meter
