// Each chunk's window is found by dividing times by sampleInterval, not by
// multiplying with the pair rate: the two truncate differently (at 44,100
// pairs per second chunk 157 starts at 91,286 by division, 91,287 otherwise).
#include "analysis/chunk_tracker.h"

#include "analysis/crossings.h"

namespace vorelspin {
namespace {

// Where the line through samples k - 1 and k passes zero, in pairs after k - 1.
double crossingFraction(const double* samples, std::int32_t k) {
    return (-samples[k - 1]) / (samples[k] - samples[k - 1]);
}

double chunkFrequency(const double* samples, std::int32_t start, std::int32_t end,
                      std::int32_t pairRate) {
    const CrossingTally tally = scanUpwardCrossings(samples, start, end);
    if (tally.cycles <= 0) {
        return 0.0;
    }
    const double span = static_cast<double>(tally.lastCrossing - tally.firstCrossing) -
                        crossingFraction(samples, tally.firstCrossing) +
                        crossingFraction(samples, tally.lastCrossing);
    const double period = span / static_cast<double>(tally.cycles);
    return static_cast<double>(pairRate) / period;
}

double deviationPercent(double frequency, double reference) {
    return (frequency / reference - 1.0) * 100.0;
}

}  // namespace

void measureChunk(AnalysisWorkspace& workspace, double length) {
    // Both quotients stay far inside 32 bits for every supported rate: the
    // last window ends near 9.52 s, inside the ten-second block.
    const auto start = static_cast<std::int32_t>(workspace.chunkStart / workspace.sampleInterval);
    const auto pairCount = static_cast<std::int32_t>(length / workspace.sampleInterval);
    const std::int32_t end = start + pairCount;
    const double left =
        chunkFrequency(workspace.leftSamples.data(), start, end, workspace.pairRate);
    const double right =
        chunkFrequency(workspace.rightSamples.data(), start, end, workspace.pairRate);
    const auto index = static_cast<std::size_t>(workspace.chunkIndex);
    // A window with fewer than two crossings has frequency 0.0, which makes the
    // deviation exactly -100.0.
    workspace.rateLeft[index] = deviationPercent(left, workspace.f0_counter);
    workspace.rateRight[index] = deviationPercent(right, workspace.f0_counter);
}

void trackChunks(AnalysisWorkspace& workspace) {
    std::fprintf(workspace.consoleOut, "\nNow examine chunks\n");
    workspace.chunkIndex = 0;
    workspace.chunkStart = kFirstChunkStart;
    // The start is accumulated, not recomputed from the index: the sum stays
    // just below 9.51 at the 902nd chunk, and that is what makes 902 chunks.
    do {
        measureChunk(workspace, kChunkLength);
        workspace.chunkStart = workspace.chunkStart + kChunkLength;
        workspace.chunkIndex = workspace.chunkIndex + 1;
    } while (kLastChunkLimit > workspace.chunkStart);
    std::fprintf(workspace.consoleOut, "Ended with i = %d\n", workspace.chunkIndex);
}

}  // namespace vorelspin
