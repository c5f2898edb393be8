// The distribution of |deviation| over any length of recording in a fixed
// amount of memory, for the two-sigma (95th percentile) figures.
#pragma once

#include <cstdint>
#include <vector>

namespace vorelspin::meter {

// Log-spaced bins from 1e-9 to 1 (1e-7 % to 100 %), each 0.05 % wider than the
// last: 41 455 bins, 332 kB. A percentile is interpolated linearly within its
// bin, so its error is a small part of 0.05 % of the value, two orders below
// the 1 % the known answers allow, and it does not depend on the length.
// Counts are integers, so histograms of parts of a recording add exactly.
class DeviationHistogram {
  public:
    DeviationHistogram();

    void add(double magnitude);
    void merge(const DeviationHistogram& other);
    std::uint64_t count() const { return count_; }
    // The value that `share` (0..1) of the magnitudes do not exceed.
    double percentile(double share) const;

  private:
    std::vector<std::uint64_t> bins_;  // [0]: below the lowest edge; back: at or above 1
    std::uint64_t count_ = 0;
};

}  // namespace vorelspin::meter
