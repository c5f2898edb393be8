// The WAV stream a live session reads from standard input, on fuzzer-made
// bytes handed over in pieces of an uneven size (the last byte chooses it),
// as a pipe hands them. Besides the sanitizers: a refusal is one line naming
// the stream; no frame is given that the bytes do not hold; and where the
// file reader takes the same bytes too, both see the same layout and the
// stream's samples are the file's, frame for frame, as far as both go.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "meter/capture/capture_source.h"
#include "meter/capture/wav_pipe_source.h"
#include "meter/wav/wav_stream.h"

namespace {

using vorelspin::Failure;
using vorelspin::Result;
using vorelspin::fuzz::require;
using namespace vorelspin::meter;

// Handed to openWavPipeSource as the stream's name and expected back at the front of its failures
// by checkFailure, so both must use this one constant.
const std::string kName = "fuzz stream";
constexpr std::size_t kBlockFrames = 777;
constexpr std::size_t kBlockSamples = 1 << 14;

// Hands out the fuzzer's bytes at most piece_ at a time. It borrows them without a copy, so the
// source built on it must not outlive the LLVMFuzzerTestOneInput call that supplied the data.
class FuzzBytes final : public ByteStream {
  public:
    FuzzBytes(const std::uint8_t* data, std::size_t size, std::size_t piece)
        : data_(data), size_(size), piece_(piece) {}
    Result<std::size_t> readSome(std::span<unsigned char> out) override {
        // The smallest of the room, the piece and what is left. Ten bytes in pieces of 4 come as
        // 4, 4, 2 and then 0, the end of input. next_ never passes size_, so the subtraction
        // cannot wrap.
        const std::size_t count = std::min({out.size(), piece_, size_ - next_});
        std::copy_n(data_ + next_, count, out.begin());
        next_ += count;
        return count;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t piece_;
    std::size_t next_ = 0;
};

// Built once per process and holding its id, so fuzzers running side by side don't overwrite each
// other's file. Every input of one process reuses the path.
const std::string& filePath() {
    static const std::string path = vorelspin::fuzz::scratchFilePath("vorelspin-fuzz-capture");
    return path;
}

void removeFile() {
    std::remove(filePath().c_str());
}

void checkFailure(const Failure& failure) {
    // rfind with position 0 matches only at the very start, so a name further into the message
    // does not count.
    require(failure.message.rfind(kName + ": ", 0) == 0 ||
                failure.message.rfind("live audio: ", 0) == 0,
            "a failure names the stream");
    require(failure.message.find('\n') == std::string::npos, "a failure is one line");
}

// Every sample of the file, or nothing when the file reader refuses it.
std::optional<std::vector<double>> fileSamples(const std::uint8_t* data, std::size_t size,
                                               WavFormat& format) {
    // Opening for writing truncates the file, so nothing of a longer earlier input remains behind
    // this one.
    require(vorelspin::fuzz::writeWholeFile(filePath(), data, size), "the input can be written");
    Result<WavStream> opened = WavStream::open(filePath());
    if (!opened) {
        return std::nullopt;
    }
    // Set only once the open has succeeded; the caller may look at format only when samples come
    // back.
    format = opened.value().format();
    const std::size_t channels = static_cast<std::size_t>(format.channelCount);
    std::vector<double> samples;
    // A whole number of frames, at least one: 3 channels give 5461 frames or 16383 samples, and
    // 65535 channels give a single frame.
    std::vector<double> block(std::max<std::size_t>(1, kBlockSamples / channels) * channels);
    for (;;) {
        Result<std::size_t> read = opened.value().readFrames(block, block.size() / channels);
        // A read that fails midway ends the list like the end of the data does. The samples before
        // it still count, unlike a refused open, which returns nothing.
        if (!read || read.value() == 0) {
            return samples;
        }
        samples.insert(samples.end(), block.begin(),
                       block.begin() + static_cast<std::ptrdiff_t>(read.value() * channels));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(removeFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // From 1 to 64: a last byte of 200 gives 200 % 64 + 1 = 9. It must not be 0, which would read
    // as the end of input at once. The last byte also stays part of the stream.
    const std::size_t piece = size > 0 ? 1 + data[size - 1] % 64 : 1;
    Result<std::unique_ptr<CaptureSource>> opened =
        openWavPipeSource(std::make_unique<FuzzBytes>(data, size, piece), kName, {});
    if (!opened) {
        checkFailure(opened.failure());
        return 0;
    }
    CaptureSource& source = *opened.value();
    const WavFormat& format = source.format().format;
    const std::size_t channels = static_cast<std::size_t>(format.channelCount);
    const std::size_t frameBytes = source.format().bytesPerFrame();
    // Checked before the divisions by channels below; a frame has at least one byte for each
    // channel's sample.
    require(channels >= 1 && frameBytes >= channels, "a frame of whole samples");
    // 16 bytes is the plain PCM chunk, 40 the extensible one: 16, a 2-byte extension size and 22
    // more.
    require(source.format().formatChunk.size() >= 16 && source.format().formatChunk.size() <= 40,
            "the format chunk kept for the recording");

    // Two channels give 777 frames, 64 give 256, and 65535 would give 0 but are raised to 1.
    const std::size_t blockFrames =
        std::clamp<std::size_t>(kBlockSamples / channels, 1, kBlockFrames);
    std::vector<unsigned char> bytes(blockFrames * frameBytes);
    std::vector<double> block(blockFrames * channels);
    std::vector<double> samples;
    std::uint64_t frames = 0;
    for (;;) {
        Result<std::size_t> read = source.read(bytes, blockFrames);
        if (!read) {
            checkFailure(read.failure());
            break;
        }
        if (read.value() == 0) {
            break;
        }
        require(read.value() <= blockFrames, "no more frames than asked for");
        frames += read.value();
        // Checked on the running total, not on each block, so bytes delivered twice would show:
        // 1000 bytes of 4-byte frames allow 250 frames over all reads.
        require(frames * frameBytes <= size, "every frame given is held by the bytes");
        // frames already includes this block, so taking the block's count off gives the index of
        // its first frame: 777 for the second full block.
        Result<vorelspin::Done> decoded =
            decodeFrames(format, bytes, read.value(), frames - read.value(), block);
        // A block that fails to decode adds no samples, but the loop is left rather than the
        // function, so the blocks before it are still compared with the file's.
        if (!decoded) {
            checkFailure(decoded.failure());
            break;
        }
        samples.insert(samples.end(), block.begin(),
                       block.begin() + static_cast<std::ptrdiff_t>(read.value() * channels));
    }

    WavFormat asFile;
    const std::optional<std::vector<double>> fromFile = fileSamples(data, size, asFile);
    if (fromFile) {
        require(asFile.channelCount == format.channelCount &&
                    asFile.bytesPerSample == format.bytesPerSample &&
                    asFile.validBitsPerSample == format.validBitsPerSample &&
                    asFile.sampleRate == format.sampleRate && asFile.encoding == format.encoding,
                "the stream and the file reader see one layout");
        const std::size_t both = std::min(samples.size(), fromFile->size());
        for (std::size_t i = 0; i < both; ++i) {
            // Not-a-number differs even from itself, so two of them at the same place need the
            // second test to count as equal.
            require(samples[i] == (*fromFile)[i] ||
                        (samples[i] != samples[i] && (*fromFile)[i] != (*fromFile)[i]),
                    "the stream's samples are the file's");
        }
    }
    return 0;
}
