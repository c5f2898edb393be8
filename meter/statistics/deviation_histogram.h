// The distribution of |deviation| over any length of recording in a fixed
// amount of memory, for the two-sigma (95th percentile) figures.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorelspin::meter {

// Counts in equal bins from zero: counts[i] magnitudes in
// [i binWidth, (i + 1) binWidth).
struct EqualBins {
    double binWidth = 0.0;
    std::vector<std::uint64_t> counts;
};

// Bins taken straight from the bits of the double: each octave from 2^-30
// (9.3e-10, 9.3e-8 %) to 1 is split by the top 10 bits of the mantissa into
// 1024 bins, each 0.05 to 0.1 % of its value wide: 30 720 bins, 246 kB, and
// no logarithm per sample. Counts are held in 32 bits (123 kB) until one of
// them would pass 2^32 - 1, about 75 hours of one bin's deviation, and in 64
// bits from then on. A percentile is interpolated linearly within its
// bin, so its error is a small part of 0.1 % of the value, far below the 1 %
// the known answers allow, and it does not depend on the length. Counts are
// integers, so histograms of parts of a recording add exactly.
class DeviationHistogram {
  public:
    DeviationHistogram();

    // Inline, as the detector adds eight magnitudes per deviation sample: the
    // common case, a bin of the 32-bit counts that does not overflow, in a
    // few instructions; the rest (the first value, a widening) out of line.
    void add(double magnitude) {
        const std::size_t i = binOf(magnitude);
        ++count_;
        if (!narrow_.empty() && narrow_[i] != UINT32_MAX) {
            ++narrow_[i];
            return;
        }
        addRare(i);
    }
    // Adds another histogram's counts; an empty or released one adds nothing.
    void merge(const DeviationHistogram& other);
    // Frees the bins once they have been merged elsewhere.
    void release();
    std::uint64_t count() const { return count_; }
    // The value that `share` (0..1) of the magnitudes do not exceed.
    double percentile(double share) const;
    // The upper edge of the highest bin that holds a count; 0 when empty.
    double highestEdge() const;
    // The counts in `bins` equal bins over [0, top): each bin's count where
    // its middle falls, those from `top` on in the last. Every count is in one.
    EqualBins equalBins(double top, std::size_t bins) const;

  private:
    // Bin 0 below 2^-30 (and NaN), the last at or above 1, and in between
    // 1 + octave x 1024 + the top 10 mantissa bits: for a normal positive
    // double those are its bits from 42 up, less those of 2^-30.
    static std::size_t binOf(double magnitude) {
        if (!(magnitude >= 0x1p-30)) {
            return 0;
        }
        if (magnitude >= 1.0) {
            return kBins - 1;
        }
        const auto bits = std::bit_cast<std::uint64_t>(magnitude);
        return 1 + static_cast<std::size_t>((bits >> 42) - kLowestBinBits);
    }
    static constexpr std::size_t kBins = 30 * 1024 + 2;
    static constexpr std::uint64_t kLowestBinBits = std::uint64_t{1023 - 30} << 10;

    void addRare(std::size_t i);
    std::uint64_t bin(std::size_t i) const { return wide_.empty() ? narrow_[i] : wide_[i]; }
    std::size_t binCount() const { return wide_.empty() ? narrow_.size() : wide_.size(); }
    void bump(std::size_t i);
    void widen();

    // [0]: below 2^-30; back: at or above 1. One of the two is in use.
    std::vector<std::uint32_t> narrow_;
    std::vector<std::uint64_t> wide_;
    std::uint64_t count_ = 0;
};

}  // namespace vorelspin::meter
