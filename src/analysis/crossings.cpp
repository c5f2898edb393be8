// A crossing is named by its first positive sample. A run of zeros between a
// negative and a positive sample is crossed only once, at that positive one.
#include "analysis/crossings.h"

namespace vorelspin {
namespace {

// Both comparisons are made: as a bitwise and, they cost no branch.
bool crossesUpwardAt(const double* samples, std::int32_t i) {
    return (samples[i - 1] <= 0.0) & (samples[i] > 0.0);
}

void recordCrossing(CrossingTally& tally, std::int32_t i) {
    if (tally.firstCrossing < 0) {
        tally.firstCrossing = i;
    } else {
        ++tally.cycles;
    }
    tally.lastCrossing = i;
}

// A tone of a few kHz crosses once in tens of samples, so the scan looks at
// four indices at once and only takes a closer look where one of them holds
// a crossing. Every index is examined with the same test in the same order,
// so the tally is the one a sample-by-sample scan gives.
constexpr std::int32_t kIndicesAtOnce = 4;

}  // namespace

CrossingTally scanUpwardCrossings(const double* samples, std::int32_t from, std::int32_t to) {
    CrossingTally tally;
    std::int32_t i = from;
    for (; to - i >= kIndicesAtOnce; i += kIndicesAtOnce) {
        const bool any = crossesUpwardAt(samples, i) | crossesUpwardAt(samples, i + 1) |
                         crossesUpwardAt(samples, i + 2) | crossesUpwardAt(samples, i + 3);
        if (any) {
            for (std::int32_t k = i; k < i + kIndicesAtOnce; ++k) {
                if (crossesUpwardAt(samples, k)) {
                    recordCrossing(tally, k);
                }
            }
        }
    }
    for (; i < to; ++i) {
        if (crossesUpwardAt(samples, i)) {
            recordCrossing(tally, i);
        }
    }
    return tally;
}

}  // namespace vorelspin
