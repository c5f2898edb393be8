// Removes rumble, hum and dc before the zero crossings are counted: a crossing
// is a sign change, and a low-frequency offset would move every one of them.
#include "input/conditioning_filter.h"

#include <cmath>

namespace vorelspin {
namespace {

// 1 / (2 x 3.1415927 x 200) s, with pi written as 3.1415927.
constexpr double kTimeConstant = 0.0007957747037036342;

// Both channels in one pass: each channel's recurrence is a chain of three
// dependent operations per sample, and two independent chains side by side
// overlap where one alone would leave the processor waiting. Every sample
// sees the same operations in the same order as when filtered alone.
void highPass(BlockBuffer<double>& left, BlockBuffer<double>& right, std::int32_t count,
              double delta) {
    double smoothedLeft = 0.0;
    double smoothedRight = 0.0;
    // Sample 0 stays as it was; the smoothing states start at 0.0 on sample 1.
    for (std::int32_t i = 1; i < count; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const double x = left[index];
        const double y = right[index];
        smoothedLeft = smoothedLeft + (x - smoothedLeft) * delta;
        smoothedRight = smoothedRight + (y - smoothedRight) * delta;
        left[index] = x - smoothedLeft;
        right[index] = y - smoothedRight;
    }
}

}  // namespace

void applyConditioningFilter(AnalysisWorkspace& workspace) {
    std::fprintf(workspace.consoleOut, "Apply 200Hz highpass filter.\n");
    const double delta = 1 - std::exp(workspace.sampleInterval / -kTimeConstant);
    std::fprintf(workspace.consoleOut, "delta = %6.4lf\n", delta);
    highPass(workspace.leftSamples, workspace.rightSamples, workspace.blockSize, delta);
}

}  // namespace vorelspin
