// Over ten seconds whole-sample crossing positions are precise enough: the
// mean period between the first and last crossing is the reference that every
// chunk's deviation is measured against.
#include "analysis/reference_frequency.h"

#include <algorithm>

#include "analysis/crossings.h"

namespace vorelspin {
namespace {

// -60 dBFS: below it the crossings are those of noise or dither (one LSB of
// 16-bit dither crosses zero thousands of times a second), not of a tone.
constexpr double kToneLevelFloor = 0.001;

double frequencyOf(const CrossingTally& tally, std::int32_t pairRate) {
    if (tally.cycles <= 0) {
        return 0.0;
    }
    // The integer span is formed first, then converted: the period comes
    // first and the rate is divided by it.
    const double period = static_cast<double>(tally.lastCrossing - tally.firstCrossing) /
                          static_cast<double>(tally.cycles);
    return static_cast<double>(pairRate) / period;
}

double chooseLouderChannel(const AnalysisWorkspace& workspace, double leftFrequency,
                           double rightFrequency) {
    if (workspace.rmsLeft > workspace.rmsRight) {
        std::fprintf(workspace.consoleOut, "Left chosen\n");
        return leftFrequency;
    }
    std::fprintf(workspace.consoleOut, "Right chosen\n");
    return rightFrequency;
}

}  // namespace

void findReferenceFrequency(AnalysisWorkspace& workspace) {
    std::FILE* out = workspace.consoleOut;
    const CrossingTally left =
        scanUpwardCrossings(workspace.leftSamples.data(), 1, workspace.blockSize);
    const CrossingTally right =
        scanUpwardCrossings(workspace.rightSamples.data(), 1, workspace.blockSize);
    std::fprintf(out, "Left  %d to %d has %d cycles\n", left.firstCrossing, left.lastCrossing,
                 left.cycles);
    std::fprintf(out, "Right %d to %d has %d cycles\n", right.firstCrossing, right.lastCrossing,
                 right.cycles);
    const double leftFrequency = frequencyOf(left, workspace.pairRate);
    const double rightFrequency = frequencyOf(right, workspace.pairRate);
    std::fprintf(out, "Frequencies %8.4lf Hz Left  %8.4lf Right\n", leftFrequency, rightFrequency);
    workspace.f0_counter = chooseLouderChannel(workspace, leftFrequency, rightFrequency);
    std::fprintf(out, "Found f0_counter = %6.4lf\n", workspace.f0_counter);
    const double louderLevel = std::max(workspace.rmsLeft, workspace.rmsRight);
    if (louderLevel < kToneLevelFloor || workspace.f0_counter == 0.0) {
        std::fprintf(out, "\nNo test tone found in this block!\n");
        workspace.stop = RunStop::noTone;
    }
}

}  // namespace vorelspin
