// The meter's WAV reader on fuzzer-made files: the bytes are written to a file
// and go through the same open, read and seek as a recording. Besides the
// sanitizers, a refusal must be one line naming the file, an accepted file must
// yield exactly its frame count, integers must stay in [-1, 1), floats finite,
// and a read after seeking must repeat what the first pass read there.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "meter/wav/wav_stream.h"

namespace {

using vorelspin::Failure;
using vorelspin::Result;
using vorelspin::fuzz::require;
using vorelspin::meter::SampleEncoding;
using vorelspin::meter::WavFormat;
using vorelspin::meter::WavStream;

// Frames kept from the first pass to compare after seeking; beyond them the
// comparison is skipped, so that a large seed costs no memory.
constexpr std::size_t kKeptSamples = 1 << 16;

// Odd so that reads end at odd places of the reader's buffer; fewer for
// files of many channels, so that 65535 of them cost no more memory.
constexpr std::size_t kBlockFrames = 1001;
constexpr std::size_t kBlockSamples = 1 << 14;

const std::string& inputPath() {
    static const std::string path = vorelspin::fuzz::scratchFilePath("vorelspin-fuzz-meter-wav");
    return path;
}

void removeInput() {
    std::remove(inputPath().c_str());
}

void checkFailure(const Failure& failure) {
    const std::string& message = failure.message;
    require(message.rfind(inputPath() + ": ", 0) == 0, "a failure names the file");
    require(message.size() > inputPath().size() + 2, "a failure says what was found");
    require(message.find('\n') == std::string::npos, "a failure is one line");
}

void checkFormat(const WavFormat& format) {
    require(format.channelCount >= 1, "at least one channel");
    require(format.sampleRate >= 1, "a sample rate");
    require(
        format.validBitsPerSample >= 1 && format.validBitsPerSample <= 8 * format.bytesPerSample,
        "valid bits fit the container");
    require(!format.description.empty() && format.description.find('\n') == std::string::npos,
            "a one-line description");
}

bool inRange(const WavFormat& format, double sample) {
    if (format.encoding == SampleEncoding::ieeeFloat) {
        return std::isfinite(sample);
    }
    return sample >= -1.0 && sample < 1.0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(removeInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    require(vorelspin::fuzz::writeWholeFile(inputPath(), data, size), "the input can be written");
    Result<WavStream> opened = WavStream::open(inputPath());
    if (!opened) {
        checkFailure(opened.failure());
        return 0;
    }
    WavStream& stream = opened.value();
    const WavFormat format = stream.format();
    checkFormat(format);
    // Channels and sample size are 16-bit and 8 at most: no overflow.
    require(format.frameCount * static_cast<std::uint64_t>(format.channelCount) *
                    static_cast<std::uint64_t>(format.bytesPerSample) <=
                size,
            "every frame counted is held by the file");
    const std::size_t channels = static_cast<std::size_t>(format.channelCount);

    const std::size_t blockFrames =
        std::clamp<std::size_t>(kBlockSamples / channels, 1, kBlockFrames);
    std::vector<double> block(blockFrames * channels);
    std::vector<double> kept;
    std::uint64_t framesRead = 0;
    for (;;) {
        Result<std::size_t> read = stream.readFrames(block, blockFrames);
        if (!read) {
            // Only a float file can fail here: the file does not change.
            require(format.encoding == SampleEncoding::ieeeFloat, "integer data always reads");
            checkFailure(read.failure());
            return 0;
        }
        const std::size_t frames = read.value();
        if (frames == 0) {
            break;
        }
        require(frames <= blockFrames, "no more frames than asked for");
        framesRead += frames;
        for (std::size_t i = 0; i < frames * channels; ++i) {
            require(inRange(format, block[i]), "samples in range");
            if (kept.size() < kKeptSamples) {
                kept.push_back(block[i]);
            }
        }
    }
    require(framesRead == format.frameCount, "every frame is read, once");

    // Back to a frame in the kept part: the same samples again.
    const std::uint64_t keptFrames = kept.size() / channels;
    if (keptFrames > 0) {
        const std::uint64_t frame = keptFrames / 2;
        require(stream.seekToFrame(frame).ok(), "a seek inside the data succeeds");
        Result<std::size_t> again = stream.readFrames(block, blockFrames);
        require(again.ok() && again.value() > 0, "a read after the seek succeeds");
        const std::size_t compared = static_cast<std::size_t>(
            std::min<std::uint64_t>(again.value(), keptFrames - frame) * channels);
        for (std::size_t i = 0; i < compared; ++i) {
            const double first = kept[static_cast<std::size_t>(frame) * channels + i];
            require(block[i] == first, "a seek returns the same samples");
        }
    }
    require(stream.seekToFrame(format.frameCount).ok(), "the end is a valid position");
    require(!stream.seekToFrame(format.frameCount + 1).ok(), "past the end is refused");
    return 0;
}
