// The start time decides where the ten-second block is read from. A damaged
// header can make the file duration infinite or not a number, so every product
// that becomes a pair index or a byte offset is range-checked before it is
// converted: an offset that does not fit is refused like one past the end.
#include "run/start_time.h"

#include <cmath>
#include <limits>

namespace vorelspin {
namespace {

// Every accepted start leaves this much payload after it, as far as the header
// describes the payload: the block is 10 s and the last chunk ends near 9.52 s.
constexpr double kEndMargin = 10.05;
constexpr double kBlockSeconds = 10.0;

constexpr std::int32_t kTooLate = -1;
constexpr std::int32_t kTooEarly = -2;

// Truncation toward zero is defined only when the result fits.
bool truncatesIntoInt32(double value) {
    return value > -2147483649.0 && value < 2147483648.0;
}

// The header's figures are printed as the 32-bit products they describe; the
// products are formed in 64 bits and wrapped, so a wild header cannot overflow.
std::int32_t wrapToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(value);
}

void reportTooLate(AnalysisWorkspace& workspace) {
    std::fprintf(workspace.consoleOut, "\nTime requested goes beyond end of file!\n");
}

}  // namespace

void deriveBlockParameters(AnalysisWorkspace& workspace) {
    const WavHeader& header = workspace.header;
    workspace.blockSize = wrapToInt32(static_cast<std::int64_t>(kBlockSeconds) * header.sampleRate);
    workspace.sampleInterval = 1.0 / static_cast<double>(workspace.pairRate);
    workspace.blockBytes =
        wrapToInt32(static_cast<std::int64_t>(workspace.blockSize) * header.bytesPerSample * 2);
    workspace.blockDuration = static_cast<double>(workspace.blockSize) * workspace.sampleInterval;
    std::fprintf(workspace.consoleOut, "sample interval = %9.3lf microsec\n",
                 workspace.sampleInterval * 1000000.0);
    std::fprintf(workspace.consoleOut, "block size = %d  Duration = %6.2lf sec\n",
                 workspace.blockSize, workspace.blockDuration);
}

bool askStartTime(AnalysisWorkspace& workspace) {
    std::FILE* out = workspace.consoleOut;
    std::fprintf(out, "Enter start time of section to transform [seconds]\n   => ");
    std::fflush(out);
    double startTime = 0.0;
    // A typo must not silently start an analysis from 0 s.
    if (std::fscanf(workspace.consoleIn, "%lf", &startTime) != 1) {
        std::fprintf(out, "\nStart time is not a number!\n");
        return false;
    }
    workspace.requestedStartTime = startTime;
    std::fprintf(out, "\nRequested start time %7.2lf\n", startTime);
    if (std::isnan(startTime)) {
        std::fprintf(out, "\nStart time is not a number!\n");
        return false;
    }

    std::int32_t status = 0;
    if (startTime > workspace.fileDuration - kEndMargin) {
        reportTooLate(workspace);
        status = kTooLate;
    }
    if (0.0 > startTime) {
        std::fprintf(out, "\nTime requested before file starts!\n");
        status = kTooEarly;
    } else if (status == 0) {
        const double pairProduct = static_cast<double>(workspace.header.sampleRate) * startTime;
        if (!truncatesIntoInt32(pairProduct)) {
            reportTooLate(workspace);
            status = kTooLate;
        } else {
            const auto pairIndex = static_cast<std::int32_t>(pairProduct);
            const std::int64_t byteOffset =
                static_cast<std::int64_t>(workspace.header.blockAlign) * pairIndex;
            if (byteOffset > std::numeric_limits<std::int32_t>::max() ||
                byteOffset < std::numeric_limits<std::int32_t>::min()) {
                reportTooLate(workspace);
                status = kTooLate;
            } else {
                status = static_cast<std::int32_t>(byteOffset);
                std::fprintf(out, "Start sample pair %d = At Byte %d\n", pairIndex, status);
                workspace.startByteOffset = status;
                return true;
            }
        }
    }
    workspace.startByteOffset = status;
    return false;
}

}  // namespace vorelspin
