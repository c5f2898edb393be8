// A crossing is named by its first positive sample. A run of zeros between a
// negative and a positive sample is crossed only once, at that positive one.
#include "analysis/crossings.h"

namespace vorelspin {

CrossingTally scanUpwardCrossings(const double* samples, std::int32_t from, std::int32_t to) {
    CrossingTally tally;
    std::int32_t i = from;
    while (i < to) {
        if (samples[i - 1] <= 0.0 && samples[i] > 0.0) {
            if (tally.firstCrossing < 0) {
                tally.firstCrossing = i;
            } else {
                ++tally.cycles;
            }
            tally.lastCrossing = i;
            // samples[i] is positive, so i + 1 cannot hold a crossing.
            i += 2;
        } else {
            ++i;
        }
    }
    return tally;
}

}  // namespace vorelspin
