// The start time decides where the ten-second block is read from. A damaged
// header can make the file duration infinite or not a number, so every product
// that becomes a pair index or a byte offset is range-checked before it is
// converted: an offset that does not fit is refused like one past the end.
#include "run/start_time.h"

#include <cmath>
#include <limits>

namespace vorelspin {
namespace {

// Truncation toward zero is defined only when the result fits.
bool truncatesIntoInt32(double value) {
    return value > -2147483649.0 && value < 2147483648.0;
}

// The header's figures are printed as the 32-bit products they describe; the
// products are formed in 64 bits and wrapped, so a wild header cannot overflow.
std::int32_t wrapToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(value);
}

void refuseStart(AnalysisWorkspace& workspace, const char* message) {
    std::fprintf(workspace.consoleOut, "%s", message);
    workspace.stop = RunStop::noAnalysis;
}

constexpr const char* kTooLate = "\nTime requested goes beyond end of file!\n";
constexpr const char* kTooEarly = "\nTime requested before file starts!\n";
constexpr const char* kNotANumber = "\nStart time is not a number!\n";

}  // namespace

void deriveBlockParameters(AnalysisWorkspace& workspace) {
    const WavHeader& header = workspace.header;
    workspace.blockSize = wrapToInt32(static_cast<std::int64_t>(kBlockSeconds) * header.sampleRate);
    workspace.sampleInterval = 1.0 / static_cast<double>(workspace.pairRate);
    // A frame is Block Align bytes, whatever the channels hold; 64 bits hold
    // any product of the two fields.
    workspace.blockBytes = static_cast<std::int64_t>(workspace.blockSize) * header.blockAlign;
    workspace.blockDuration = static_cast<double>(workspace.blockSize) * workspace.sampleInterval;
    std::fprintf(workspace.consoleOut, "sample interval = %9.3lf microsec\n",
                 workspace.sampleInterval * 1000000.0);
    std::fprintf(workspace.consoleOut, "block size = %d  Duration = %6.2lf sec\n",
                 workspace.blockSize, workspace.blockDuration);
}

void askStartTime(AnalysisWorkspace& workspace) {
    std::FILE* out = workspace.consoleOut;
    std::fprintf(out, "Enter start time of section to transform [seconds]\n   => ");
    std::fflush(out);
    double startTime = 0.0;
    // A typo must not silently start an analysis from 0 s.
    if (std::fscanf(workspace.consoleIn, "%lf", &startTime) != 1) {
        refuseStart(workspace, kNotANumber);
        return;
    }
    workspace.requestedStartTime = startTime;
    std::fprintf(out, "\nRequested start time %7.2lf\n", startTime);
    if (std::isnan(startTime)) {
        refuseStart(workspace, kNotANumber);
        return;
    }
    // Both checks speak: a negative start in a file shorter than the margin
    // is reported as too late and as too early.
    const bool tooLate = startTime > workspace.fileDuration - kEndMargin;
    if (tooLate) {
        std::fprintf(out, "%s", kTooLate);
    }
    if (0.0 > startTime) {
        refuseStart(workspace, kTooEarly);
        return;
    }
    if (tooLate) {
        workspace.stop = RunStop::noAnalysis;
        return;
    }
    // An offset that does not fit is refused like one past the end.
    const double pairProduct = static_cast<double>(workspace.header.sampleRate) * startTime;
    if (!truncatesIntoInt32(pairProduct)) {
        refuseStart(workspace, kTooLate);
        return;
    }
    const auto pairIndex = static_cast<std::int32_t>(pairProduct);
    const std::int64_t byteOffset =
        static_cast<std::int64_t>(workspace.header.blockAlign) * pairIndex;
    if (byteOffset > std::numeric_limits<std::int32_t>::max() ||
        byteOffset < std::numeric_limits<std::int32_t>::min()) {
        refuseStart(workspace, kTooLate);
        return;
    }
    workspace.startByteOffset = static_cast<std::int32_t>(byteOffset);
    std::fprintf(out, "Start sample pair %d = At Byte %d\n", pairIndex, workspace.startByteOffset);
}

}  // namespace vorelspin
