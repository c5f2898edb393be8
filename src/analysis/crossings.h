// The upward zero-crossing scan: the one measurement primitive of the speed
// analysis, used over the whole block and over each chunk.
#pragma once

#include <cstdint>

namespace vorelspin {

struct CrossingTally {
    std::int32_t firstCrossing = -10;  // -10 when the scan found none
    std::int32_t lastCrossing = -10;
    std::int32_t cycles = 0;  // crossings found after the first one
};

// Examines every index i with from <= i < to (from >= 1): i holds a crossing
// when samples[i - 1] <= 0.0 and samples[i] > 0.0.
CrossingTally scanUpwardCrossings(const double* samples, std::int32_t from, std::int32_t to);

}  // namespace vorelspin
