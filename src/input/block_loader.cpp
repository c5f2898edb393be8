// A frame is Block Align bytes: the left sample is its first sample, the
// right sample its second, or its first again in a one-channel file, so a
// mono recording is analysed as two identical channels at its own rate and a
// recording of more channels on its first two. Integer samples are scaled to
// [-1, 1); float samples are used as they are.
#include "input/block_loader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "files/open_file.h"

namespace vorelspin {
namespace {

constexpr long long kCanonicalHeaderBytes = 44;
constexpr double kScale8 = 0.0078125;                     // 2^-7
constexpr double kScale16 = 3.0517578125e-05;             // 2^-15
constexpr double kScale24 = 1.1920928955078125e-07;       // 2^-23
constexpr double kScale32 = 4.656612873077392578125e-10;  // 2^-31

std::uint32_t littleEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// 8-bit WAV samples are unsigned, silence at 128.
double decodeSample8(const unsigned char* bytes) {
    return (bytes[0] - 128) * kScale8;
}

double decodeSample16(const unsigned char* bytes) {
    std::int32_t value = bytes[0] + 256 * bytes[1];
    if (value >= 0x8000) {
        value -= 0x10000;
    }
    return value * kScale16;
}

double decodeSample24(const unsigned char* bytes) {
    std::int32_t value = bytes[0] + 256 * bytes[1] + 65536 * bytes[2];
    if (value >= 0x800000) {
        value -= 0x1000000;
    }
    return value * kScale24;
}

double decodeSample32(const unsigned char* bytes) {
    // Modular conversion: the top bit makes the value negative.
    return static_cast<std::int32_t>(littleEndian32(bytes)) * kScale32;
}

double decodeFloat32(const unsigned char* bytes) {
    return std::bit_cast<float>(littleEndian32(bytes));
}

double decodeFloat64(const unsigned char* bytes) {
    const std::uint64_t low = littleEndian32(bytes);
    const std::uint64_t high = littleEndian32(bytes + 4);
    return std::bit_cast<double>(low | high << 32);
}

// The level sums run over the whole block, slice after slice, in frame order.
struct LevelSums {
    double dcLeft = 0.0;
    double dcRight = 0.0;
    double squareLeft = 0.0;
    double squareRight = 0.0;
};

// One decoder per encoding, chosen once per slice rather than per sample.
template <double (*decode)(const unsigned char*)>
void decodeFrames(AnalysisWorkspace& workspace, std::size_t firstFrame, std::size_t frameCount,
                  LevelSums& sums) {
    const FrameLayout& layout = workspace.frameLayout;
    const auto frameBytes = static_cast<std::size_t>(layout.frameBytes);
    const auto rightOffset = static_cast<std::size_t>(layout.rightOffset);
    const unsigned char* frame = workspace.rawBlock.data();
    for (std::size_t i = firstFrame; i < firstFrame + frameCount; ++i, frame += frameBytes) {
        const double left = decode(frame);
        const double right = decode(frame + rightOffset);
        workspace.leftSamples[i] = left;
        workspace.rightSamples[i] = right;
        sums.dcLeft += left;
        sums.squareLeft += left * left;
        sums.dcRight += right;
        sums.squareRight += right * right;
    }
}

void decodeSlice(AnalysisWorkspace& workspace, std::size_t firstFrame, std::size_t frameCount,
                 LevelSums& sums) {
    switch (workspace.frameLayout.encoding) {
        case SampleEncoding::unsigned8:
            decodeFrames<decodeSample8>(workspace, firstFrame, frameCount, sums);
            break;
        case SampleEncoding::signed16:
            decodeFrames<decodeSample16>(workspace, firstFrame, frameCount, sums);
            break;
        case SampleEncoding::signed24:
            decodeFrames<decodeSample24>(workspace, firstFrame, frameCount, sums);
            break;
        case SampleEncoding::signed32:
            decodeFrames<decodeSample32>(workspace, firstFrame, frameCount, sums);
            break;
        case SampleEncoding::float32:
            decodeFrames<decodeFloat32>(workspace, firstFrame, frameCount, sums);
            break;
        case SampleEncoding::float64:
            decodeFrames<decodeFloat64>(workspace, firstFrame, frameCount, sums);
            break;
        case SampleEncoding::none:
            break;
    }
}

const char* payloadName(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::unsigned8:
            return "8bit";
        case SampleEncoding::signed16:
            return "16bit";
        case SampleEncoding::signed24:
            return "24bit";
        case SampleEncoding::signed32:
            return "32bit";
        case SampleEncoding::float32:
            return "32bit float";
        case SampleEncoding::float64:
            return "64bit float";
        case SampleEncoding::none:
            break;
    }
    return "unknown";
}

// The byte that decodes to 0.0: what a frame the file does not hold is
// filled with, so that a short file reads as silence in every encoding.
unsigned char silenceByte(SampleEncoding encoding) {
    return encoding == SampleEncoding::unsigned8 ? 0x80 : 0x00;
}

// Offsets past 2 GiB need a 64-bit seek on every platform.
int seekFromStart(std::FILE* file, long long offset) {
#ifdef _WIN32
    return _fseeki64(file, offset, SEEK_SET);
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

// Every way the input can fail here ends the run the same way.
void failLoad(AnalysisWorkspace& workspace, const char* what, const char* path) {
    std::fprintf(workspace.consoleOut, "Cannot %s %s: %s\n", what, path, std::strerror(errno));
    workspace.inputStream.reset();
    workspace.fileOperationFailed = true;
    workspace.stop = RunStop::noAnalysis;
}

}  // namespace

void loadBlock(AnalysisWorkspace& workspace) {
    std::FILE* out = workspace.consoleOut;
    const char* path = workspace.inputPath.c_str();
    std::fprintf(out, "reading from %s\n", path);
    workspace.inputStream.reset(files::openFile(workspace.inputPath, "rb"));
    if (!workspace.inputStream) {
        failLoad(workspace, "open", path);
        return;
    }
    if (seekFromStart(workspace.inputStream.get(),
                      kCanonicalHeaderBytes + workspace.startByteOffset) != 0) {
        failLoad(workspace, "seek in", path);
        return;
    }
    const FrameLayout& layout = workspace.frameLayout;
    std::fprintf(out, "Loading %s payload\n", payloadName(layout.encoding));

    // A slice of whole frames at a time (one for every stereo block but the
    // largest); a file that ends early is reported by the count alone, and
    // the frames it did not deliver are silence.
    const auto frameBytes = static_cast<std::size_t>(layout.frameBytes);
    const std::size_t framesPerSlice = workspace.rawBlock.size() / frameBytes;
    const auto blockFrames = static_cast<std::size_t>(workspace.blockSize);
    LevelSums sums;
    long long bytesRead = 0;
    std::size_t first = 0;
    while (first < blockFrames) {
        const std::size_t frames = std::min(framesPerSlice, blockFrames - first);
        const std::size_t wanted = frames * frameBytes;
        const std::size_t got =
            std::fread(workspace.rawBlock.data(), 1, wanted, workspace.inputStream.get());
        // A read error is not a short file: analysing the silence it leaves
        // would end in a "no tone" instead of naming the fault.
        if (std::ferror(workspace.inputStream.get())) {
            failLoad(workspace, "read", path);
            return;
        }
        bytesRead += static_cast<long long>(got);
        // The last frame may arrive in part.
        std::fill(workspace.rawBlock.begin() + static_cast<std::ptrdiff_t>(got),
                  workspace.rawBlock.begin() + static_cast<std::ptrdiff_t>(wanted),
                  silenceByte(layout.encoding));
        decodeSlice(workspace, first, frames, sums);
        first += frames;
        if (got < wanted) {
            break;
        }
    }
    // Past the end of the file: silence, which adds nothing to the levels.
    std::fill(workspace.leftSamples.begin() + static_cast<std::ptrdiff_t>(first),
              workspace.leftSamples.end(), 0.0);
    std::fill(workspace.rightSamples.begin() + static_cast<std::ptrdiff_t>(first),
              workspace.rightSamples.end(), 0.0);
    std::fprintf(out, "Block size read = %lld\n", bytesRead);
    workspace.inputStream.reset();

    const double k = 1.0 / workspace.blockSize;
    workspace.dcLeft = sums.dcLeft * k;
    workspace.dcRight = sums.dcRight * k;
    workspace.rmsLeft = std::sqrt(sums.squareLeft * k);
    workspace.rmsRight = std::sqrt(sums.squareRight * k);
    std::fprintf(out, "Left  dc = %6.4lf  rms = %6.4lf\n", workspace.dcLeft, workspace.rmsLeft);
    std::fprintf(out, "Right dc = %6.4lf  rms = %6.4lf\n", workspace.dcRight, workspace.rmsRight);
}

}  // namespace vorelspin
