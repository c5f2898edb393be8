// Removes rumble, hum and dc before the zero crossings are counted: a crossing
// is a sign change, and a low-frequency offset would move every one of them.
#include "input/conditioning_filter.h"

#include <cmath>
#include <vector>

namespace vorelspin {
namespace {

// 1 / (2 x 3.1415927 x 200) s, with pi written as 3.1415927.
constexpr double kTimeConstant = 0.0007957747037036342;

void highPass(std::vector<double>& samples, std::int32_t count, double delta) {
    double smoothed = 0.0;
    // Sample 0 stays as it was; the smoothing state starts at 0.0 on sample 1.
    for (std::int32_t i = 1; i < count; ++i) {
        double& sample = samples[static_cast<std::size_t>(i)];
        const double x = sample;
        smoothed = smoothed + (x - smoothed) * delta;
        sample = x - smoothed;
    }
}

}  // namespace

void applyConditioningFilter(AnalysisWorkspace& workspace) {
    std::fprintf(workspace.consoleOut, "Apply 200Hz highpass filter.\n");
    const double delta = 1 - std::exp(workspace.sampleInterval / -kTimeConstant);
    std::fprintf(workspace.consoleOut, "delta = %6.4lf\n", delta);
    highPass(workspace.leftSamples, workspace.blockSize, delta);
    highPass(workspace.rightSamples, workspace.blockSize, delta);
}

}  // namespace vorelspin
