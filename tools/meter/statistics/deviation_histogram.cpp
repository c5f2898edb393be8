// Bin i (1-based) spans [kLowest g^(i-1), kLowest g^i), g = 1 + kBinGrowth.
#include "meter/statistics/deviation_histogram.h"

#include <cmath>

namespace vorelspin::meter {
namespace {

// Counts magnitudes in bins of constant relative width and reads percentiles back by walking the
// cumulative counts. Adding and reading share one edge formula, and one bin at each end catches
// what falls outside the range, so each added value is counted.
constexpr double kLowest = 1e-9;
constexpr double kBinGrowth = 5e-4;
const double kLogGrowth = std::log1p(kBinGrowth);
const std::size_t kLogBins =
    static_cast<std::size_t>(std::ceil(std::log(1.0 / kLowest) / std::log1p(kBinGrowth)));

double lowerEdge(std::size_t bin) {
    return kLowest * std::exp(static_cast<double>(bin - 1) * kLogGrowth);
}

}  // namespace

DeviationHistogram::DeviationHistogram() : bins_(kLogBins + 2, 0) {}

void DeviationHistogram::add(double magnitude) {
    ++count_;
    // Zero and negative values land here too, which keeps them out of the logarithm.
    if (!(magnitude >= kLowest)) {  // also NaN
        ++bins_.front();
        return;
    }
    const double position = std::log(magnitude / kLowest) / kLogGrowth;
    // Range-checked before it becomes an index.
    if (position >= static_cast<double>(kLogBins)) {
        ++bins_.back();
        return;
    }
    // Truncation picks the bin and the 1 skips the underflow bin: 1e-9 gives position 0, hence bin
    // 1.
    ++bins_[1 + static_cast<std::size_t>(position)];
}

void DeviationHistogram::merge(const DeviationHistogram& other) {
    for (std::size_t i = 0; i < bins_.size(); ++i) {
        bins_[i] += other.bins_[i];
    }
    count_ += other.count_;
}

double DeviationHistogram::percentile(double share) const {
    if (count_ == 0) {
        return 0.0;
    }
    const double rank = share * static_cast<double>(count_);
    double below = 0.0;
    for (std::size_t i = 0; i < bins_.size(); ++i) {
        const double inBin = static_cast<double>(bins_[i]);
        // With 10 counts in each of two bins, share 0.95 gives rank 19, so the second bin answers
        // with fraction 0.9. Skipping empty bins avoids a division by zero.
        if (inBin > 0.0 && below + inBin >= rank) {
            const double fraction = (rank - below) / inBin;
            if (i == 0) {
                return fraction * kLowest;
            }
            // The top bin has no upper edge to interpolate towards.
            if (i == bins_.size() - 1) {
                return 1.0;
            }
            const double low = lowerEdge(i);
            return low + fraction * (low * kBinGrowth);
        }
        below += inBin;
    }
    return 1.0;
}

}  // namespace vorelspin::meter
