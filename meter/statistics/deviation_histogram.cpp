// Bin 1 + (o x 1024 + m) holds [2^(o - 30) (1 + m / 1024), 2^(o - 30) (1 + (m + 1) / 1024)).
#include "meter/statistics/deviation_histogram.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace vorelspin::meter {
namespace {

// Counts deviations in bins that widen with the value, so that percentiles and plots need no
// stored values. Counters start as 32-bit ones in narrow_ and move to 64-bit ones in wide_ when
// one would overflow; at most one of the two holds bins, and neither does before the first value.
// The readers walk the bins through bin(), and lowerEdge turns an index back into a value.
constexpr int kOctaves = 30;
constexpr int kMantissaBits = 10;
constexpr std::uint64_t kBinsPerOctave = std::uint64_t{1} << kMantissaBits;
constexpr std::size_t kLogBins = static_cast<std::size_t>(kOctaves * kBinsPerOctave);
constexpr int kLowestExponent = -kOctaves;  // 2^-30
constexpr double kLowest = 1.0 / (1 << kOctaves);

// For bins 1 to kLogBins; the two end bins have no octave. Bin 30720 has index 30719, so octave 29
// and step 1023: base 0.5, width 1/2048, lower edge 2047/2048.
double lowerEdge(std::size_t bin, double& width) {
    const auto index = static_cast<int>(bin - 1);
    const int octave = index >> kMantissaBits;
    const int step = index & static_cast<int>(kBinsPerOctave - 1);
    const double base = std::ldexp(1.0, kLowestExponent + octave);
    width = base / static_cast<double>(kBinsPerOctave);
    return base + width * step;
}

}  // namespace

// The bins are allocated with the first value: records that may never hold
// any (a span waiting for its turn) cost nothing.
DeviationHistogram::DeviationHistogram() = default;

void DeviationHistogram::addRare(std::size_t i) {
    // kBins and kLowestBinBits have to agree with the constants above: 1023 is a double's exponent
    // bias, so 2^-30 has 993 in its exponent field.
    static_assert(kBins == kLogBins + 2 && kLowestBinBits == (1023 + kLowestExponent) * kBinsPerOctave);
    if (narrow_.empty() && wide_.empty()) {
        narrow_.assign(kLogBins + 2, 0);
    }
    bump(i);
}

void DeviationHistogram::bump(std::size_t i) {
    if (!wide_.empty()) {
        ++wide_[i];
        return;
    }
    if (++narrow_[i] == 0) {  // it held 2^32 - 1
        widen();
        // The wrapped counter was copied as 0, so the 2^32 it stood for is put back.
        wide_[i] += std::uint64_t{1} << 32;
    }
}

void DeviationHistogram::widen() {
    wide_.assign(narrow_.begin(), narrow_.end());
    narrow_.clear();
    narrow_.shrink_to_fit();
}

void DeviationHistogram::release() {
    narrow_.clear();
    narrow_.shrink_to_fit();
    wide_.clear();
    wide_.shrink_to_fit();
    count_ = 0;
}

void DeviationHistogram::merge(const DeviationHistogram& other) {
    if (other.narrow_.empty() && other.wide_.empty()) {
        return;
    }
    if (narrow_.empty() && wide_.empty()) {
        narrow_.assign(kLogBins + 2, 0);
    }
    const std::size_t bins = binCount();
    if (wide_.empty()) {
        // Decided for the whole histogram before anything is added, so no sum wraps halfway. A
        // counter at 4294967000 has room for 295, so 300 more calls for the wide ones.
        const bool fits = other.wide_.empty() && [&] {
            for (std::size_t i = 0; i < bins; ++i) {
                if (other.narrow_[i] > UINT32_MAX - narrow_[i]) {
                    return false;
                }
            }
            return true;
        }();
        if (!fits) {
            widen();
        }
    }
    for (std::size_t i = 0; i < bins; ++i) {
        if (wide_.empty()) {
            narrow_[i] += other.narrow_[i];
        } else {
            wide_[i] += other.bin(i);
        }
    }
    count_ += other.count_;
}

// Bin 0 holds [0, 2^-30); the last, 1 and above, is taken as 1.
double DeviationHistogram::highestEdge() const {
    const std::size_t bins = binCount();
    for (std::size_t i = bins; i-- > 0;) {
        if (bin(i) == 0) {
            continue;
        }
        if (i == 0) {
            return kLowest;
        }
        if (i == bins - 1) {
            return 1.0;
        }
        double width = 0.0;
        const double low = lowerEdge(i, width);
        return low + width;
    }
    return 0.0;
}

EqualBins DeviationHistogram::equalBins(double top, std::size_t bins) const {
    EqualBins equal;
    if (bins == 0 || !(top > 0.0)) {
        return equal;
    }
    equal.binWidth = top / static_cast<double>(bins);
    equal.counts.assign(bins, 0);
    const std::size_t own = binCount();
    for (std::size_t i = 0; i < own; ++i) {
        const std::uint64_t count = bin(i);
        if (count == 0) {
            continue;
        }
        double middle = 1.0;
        if (i == 0) {
            middle = kLowest / 2.0;
        } else if (i < own - 1) {
            double width = 0.0;
            middle = lowerEdge(i, width) + width / 2.0;
        }
        // The whole count goes where the bin's middle lies: at a width of 0.001, a middle of
        // 0.0034 lands in bin 3. Middles at or beyond top go to the last bin, tested before the
        // cast, which is undefined for too large a double.
        const double place = middle / equal.binWidth;
        const std::size_t at =
            place < static_cast<double>(bins) ? static_cast<std::size_t>(place) : bins - 1;
        equal.counts[at] += count;
    }
    return equal;
}

double DeviationHistogram::percentile(double share) const {
    if (count_ == 0) {
        return 0.0;
    }
    const double rank = share * static_cast<double>(count_);
    double below = 0.0;
    const std::size_t bins = binCount();
    for (std::size_t i = 0; i < bins; ++i) {
        const double inBin = static_cast<double>(bin(i));
        // Values are taken as spread evenly within a bin: with counts 1 and 3 and a share of 0.5,
        // the rank is 2 and the result lies (2 - 1) / 3 into the second. Skipping empty bins also
        // avoids dividing by zero.
        if (inBin > 0.0 && below + inBin >= rank) {
            const double fraction = (rank - below) / inBin;
            if (i == 0) {
                return fraction * kLowest;
            }
            if (i == bins - 1) {
                return 1.0;
            }
            double width = 0.0;
            const double low = lowerEdge(i, width);
            return low + fraction * width;
        }
        below += inBin;
    }
    return 1.0;
}

}  // namespace vorelspin::meter
