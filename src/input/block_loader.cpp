// The payload is read as interleaved pairs whatever the header's channel
// count says: a mono file becomes pairs of consecutive samples. Only Bytes per
// sample 3 selects the 24-bit layout; every other size is decoded as 16-bit.
#include "input/block_loader.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "files/open_file.h"

namespace vorelspin {
namespace {

constexpr long long kCanonicalHeaderBytes = 44;
constexpr double kScale24 = 1.1920928955078125e-07;  // 2^-23
constexpr double kScale16 = 3.0517578125e-05;        // 2^-15

double decodeSample24(const unsigned char* bytes) {
    std::int32_t value = bytes[0] + 256 * bytes[1] + 65536 * bytes[2];
    if (value >= 0x800000) {
        value -= 0x1000000;
    }
    return value * kScale24;
}

double decodeSample16(const unsigned char* bytes) {
    std::int32_t value = bytes[0] + 256 * bytes[1];
    if (value >= 0x8000) {
        value -= 0x10000;
    }
    return value * kScale16;
}

// Offsets past 2 GiB need a 64-bit seek on every platform.
int seekFromStart(std::FILE* file, long long offset) {
#ifdef _WIN32
    return _fseeki64(file, offset, SEEK_SET);
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

void decodeBlock(AnalysisWorkspace& workspace) {
    const bool is24Bit = workspace.header.bytesPerSample == 3;
    const std::size_t pairBytes = decodedPairBytes(workspace.header.bytesPerSample);
    const std::size_t sampleBytes = pairBytes / 2;
    const double k = 1.0 / workspace.blockSize;
    double dcLeftSum = 0.0;
    double dcRightSum = 0.0;
    double squareLeftSum = 0.0;
    double squareRightSum = 0.0;
    const unsigned char* pair = workspace.rawBlock.data();
    for (std::int32_t i = 0; i < workspace.blockSize; ++i, pair += pairBytes) {
        const double left = is24Bit ? decodeSample24(pair) : decodeSample16(pair);
        const double right =
            is24Bit ? decodeSample24(pair + sampleBytes) : decodeSample16(pair + sampleBytes);
        workspace.leftSamples[static_cast<std::size_t>(i)] = left;
        workspace.rightSamples[static_cast<std::size_t>(i)] = right;
        dcLeftSum += left;
        squareLeftSum += left * left;
        dcRightSum += right;
        squareRightSum += right * right;
    }
    workspace.dcLeft = dcLeftSum * k;
    workspace.dcRight = dcRightSum * k;
    workspace.rmsLeft = std::sqrt(squareLeftSum * k);
    workspace.rmsRight = std::sqrt(squareRightSum * k);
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
    if (workspace.header.bytesPerSample == 3) {
        std::fprintf(out, "Loading 24bit payload\n");
    } else {
        std::fprintf(out, "Loading 16bit payload\n");
    }

    // One read for the whole block; a file that ends early is reported by the
    // count alone, and the bytes it did not deliver stay zero.
    const std::size_t bytesRead =
        std::fread(workspace.rawBlock.data(), 1, static_cast<std::size_t>(workspace.blockBytes),
                   workspace.inputStream.get());
    // A read error is not a short file: analysing the zeros it leaves would
    // end in a silent "no tone" instead of naming the fault.
    if (std::ferror(workspace.inputStream.get())) {
        failLoad(workspace, "read", path);
        return;
    }
    std::fprintf(out, "Block size read = %d\n", static_cast<int>(bytesRead));
    decodeBlock(workspace);
    workspace.inputStream.reset();
    std::fprintf(out, "Left  dc = %6.4lf  rms = %6.4lf\n", workspace.dcLeft, workspace.rmsLeft);
    std::fprintf(out, "Right dc = %6.4lf  rms = %6.4lf\n", workspace.dcRight, workspace.rmsRight);
}

}  // namespace vorelspin
