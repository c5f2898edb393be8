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

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

struct SamplePair {
    double left;
    double right;
};

// The frames of one slice, the level sums carried over from slice to slice.
template <typename DecodePair, typename FrameBytes>
void decodeFramesWith(DecodePair decodePair, const unsigned char* frame, FrameBytes frameBytes,
                      double* left, double* right, std::size_t frameCount, LevelSums& sums) {
    double dcLeft = sums.dcLeft;
    double dcRight = sums.dcRight;
    double squareLeft = sums.squareLeft;
    double squareRight = sums.squareRight;
    for (std::size_t i = 0; i < frameCount; ++i, frame += frameBytes) {
        const SamplePair pair = decodePair(frame);
        left[i] = pair.left;
        right[i] = pair.right;
        dcLeft += pair.left;
        squareLeft += pair.left * pair.left;
        dcRight += pair.right;
        squareRight += pair.right * pair.right;
    }
    sums = {dcLeft, dcRight, squareLeft, squareRight};
}

// Two-channel frames of 16 or 24-bit samples, read from 32-bit words inside
// the frame: the same integers as decodeSample16 and decodeSample24 give,
// with fewer loads. The left and right integers of a frame sit side by side
// in the low lanes of one vector.
#ifdef __SSE2__
__m128i stereoIntegers16(const unsigned char* frame) {
    const auto word = static_cast<int>(littleEndian32(frame));
    // Each 16-bit sample to the top of its own 32-bit lane, then back down.
    const __m128i words = _mm_cvtsi32_si128(word);
    return _mm_srai_epi32(_mm_unpacklo_epi16(_mm_setzero_si128(), words), 16);
}

__m128i stereoIntegers24(const unsigned char* frame) {
    const auto first = static_cast<int>(littleEndian32(frame) << 8);  // bytes 0 to 2 on top
    const auto second = static_cast<int>(littleEndian32(frame + 2));  // bytes 3 to 5 on top
    const __m128i both = _mm_unpacklo_epi32(_mm_cvtsi32_si128(first), _mm_cvtsi32_si128(second));
    return _mm_srai_epi32(both, 8);
}

// Each lane does what the scalar loop does to its channel: the conversion,
// the scaling, and the two sums in the same order. Only the two channels'
// operations are paired.
template <__m128i (*stereoIntegers)(const unsigned char*), std::size_t kFrameBytes>
void decodeStereoFrames(const unsigned char* frame, double scale, double* left, double* right,
                        std::size_t frameCount, LevelSums& sums) {
    __m128d dc = _mm_set_pd(sums.dcRight, sums.dcLeft);
    __m128d square = _mm_set_pd(sums.squareRight, sums.squareLeft);
    const __m128d scales = _mm_set1_pd(scale);
    std::size_t i = 0;
    for (; i + 2 <= frameCount; i += 2, frame += 2 * kFrameBytes) {
        const __m128d pair = _mm_mul_pd(_mm_cvtepi32_pd(stereoIntegers(frame)), scales);
        const __m128d next =
            _mm_mul_pd(_mm_cvtepi32_pd(stereoIntegers(frame + kFrameBytes)), scales);
        _mm_storeu_pd(left + i, _mm_unpacklo_pd(pair, next));
        _mm_storeu_pd(right + i, _mm_unpackhi_pd(pair, next));
        dc = _mm_add_pd(dc, pair);
        square = _mm_add_pd(square, _mm_mul_pd(pair, pair));
        dc = _mm_add_pd(dc, next);
        square = _mm_add_pd(square, _mm_mul_pd(next, next));
    }
    for (; i < frameCount; ++i, frame += kFrameBytes) {
        const __m128d pair = _mm_mul_pd(_mm_cvtepi32_pd(stereoIntegers(frame)), scales);
        _mm_storel_pd(left + i, pair);
        _mm_storeh_pd(right + i, pair);
        dc = _mm_add_pd(dc, pair);
        square = _mm_add_pd(square, _mm_mul_pd(pair, pair));
    }
    _mm_storel_pd(&sums.dcLeft, dc);
    _mm_storeh_pd(&sums.dcRight, dc);
    _mm_storel_pd(&sums.squareLeft, square);
    _mm_storeh_pd(&sums.squareRight, square);
}
#endif

// One decoder per encoding, chosen once per slice rather than per sample;
// two-channel frames of 16 and 24 bits, the common layouts, have their own.
template <double (*decode)(const unsigned char*), std::size_t kSampleBytes>
void decodeFrames(AnalysisWorkspace& workspace, std::size_t firstFrame, std::size_t frameCount,
                  LevelSums& sums) {
    const FrameLayout& layout = workspace.frameLayout;
    const unsigned char* frame = workspace.rawBlock.data();
    double* left = workspace.leftSamples.data() + firstFrame;
    double* right = workspace.rightSamples.data() + firstFrame;
    const auto frameBytes = static_cast<std::size_t>(layout.frameBytes);
    const auto rightOffset = static_cast<std::size_t>(layout.rightOffset);
#ifdef __SSE2__
    if (frameBytes == 2 * kSampleBytes && rightOffset == kSampleBytes) {
        if constexpr (kSampleBytes == 2) {
            decodeStereoFrames<stereoIntegers16, 4>(frame, kScale16, left, right, frameCount, sums);
            return;
        } else if constexpr (kSampleBytes == 3) {
            decodeStereoFrames<stereoIntegers24, 6>(frame, kScale24, left, right, frameCount, sums);
            return;
        }
    }
#endif
    const auto decodePair = [rightOffset](const unsigned char* bytes) {
        return SamplePair{decode(bytes), decode(bytes + rightOffset)};
    };
    decodeFramesWith(decodePair, frame, frameBytes, left, right, frameCount, sums);
}

void decodeSlice(AnalysisWorkspace& workspace, std::size_t firstFrame, std::size_t frameCount,
                 LevelSums& sums) {
    switch (workspace.frameLayout.encoding) {
        case SampleEncoding::unsigned8:
            decodeFrames<decodeSample8, 1>(workspace, firstFrame, frameCount, sums);
            break;
        case SampleEncoding::signed16:
            decodeFrames<decodeSample16, 2>(workspace, firstFrame, frameCount, sums);
            break;
        case SampleEncoding::signed24:
            decodeFrames<decodeSample24, 3>(workspace, firstFrame, frameCount, sums);
            break;
        case SampleEncoding::signed32:
            decodeFrames<decodeSample32, 4>(workspace, firstFrame, frameCount, sums);
            break;
        case SampleEncoding::float32:
            decodeFrames<decodeFloat32, 4>(workspace, firstFrame, frameCount, sums);
            break;
        case SampleEncoding::float64:
            decodeFrames<decodeFloat64, 8>(workspace, firstFrame, frameCount, sums);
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
