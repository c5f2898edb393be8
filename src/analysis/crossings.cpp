// A crossing is named by its first positive sample. A run of zeros between a
// negative and a positive sample is crossed only once, at that positive one.
#include "analysis/crossings.h"

#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#define VORELSPIN_PACKED_CROSSING_TEST 1
#endif

namespace vorelspin {
namespace {

// Both comparisons are made: as a bitwise and, they cost no branch.
bool crossesUpwardAt(const double* samples, std::int32_t i) {
    return (samples[i - 1] <= 0.0) & (samples[i] > 0.0);
}

// A tone of a few kHz crosses once in tens of samples, so the scan tests a
// span of indices at once into a mask, one bit per index, and the tally
// takes the mask's first and last bits and their count: what recording its
// crossings one by one, in order, would give.
constexpr std::int32_t kSpanIndices = 64;

// Bit k is set when index i + k holds a crossing, for k < count (an even
// count of at most kSpanIndices).
std::uint64_t crossingMask(const double* samples, std::int32_t i, std::int32_t count) {
    std::uint64_t mask = 0;
#ifdef VORELSPIN_PACKED_CROSSING_TEST
    // Two indices per comparison. Both comparisons are ordered, as the
    // scalar ones are: not-a-number is neither at or below zero nor above it.
    const __m128d zero = _mm_setzero_pd();
    const auto pairMask = [samples, zero](std::int32_t index) {
        const __m128d before = _mm_loadu_pd(samples + index - 1);
        const __m128d at = _mm_loadu_pd(samples + index);
        const __m128d crossing = _mm_and_pd(_mm_cmple_pd(before, zero), _mm_cmpgt_pd(at, zero));
        return static_cast<std::uint64_t>(_mm_movemask_pd(crossing));
    };
    std::int32_t k = 0;
    for (; count - k >= 8; k += 8) {
        const std::int32_t index = i + k;
        mask |= (pairMask(index) | pairMask(index + 2) << 2 | pairMask(index + 4) << 4 |
                 pairMask(index + 6) << 6)
                << k;
    }
    for (; k < count; k += 2) {
        mask |= pairMask(i + k) << k;
    }
#else
    for (std::int32_t k = 0; k < count; ++k) {
        mask |= static_cast<std::uint64_t>(crossesUpwardAt(samples, i + k)) << k;
    }
#endif
    return mask;
}

void recordCrossings(CrossingTally& tally, std::int32_t i, std::uint64_t mask) {
    if (mask == 0) {
        return;
    }
    const auto count = static_cast<std::int32_t>(std::popcount(mask));
    if (tally.firstCrossing < 0) {
        tally.firstCrossing = i + std::countr_zero(mask);
        tally.cycles += count - 1;
    } else {
        tally.cycles += count;
    }
    tally.lastCrossing = i + (kSpanIndices - 1 - std::countl_zero(mask));
}

}  // namespace

CrossingTally scanUpwardCrossings(const double* samples, std::int32_t from, std::int32_t to) {
    CrossingTally tally;
    std::int32_t i = from;
    for (; to - i >= kSpanIndices; i += kSpanIndices) {
        recordCrossings(tally, i, crossingMask(samples, i, kSpanIndices));
    }
    if (to - i >= 2) {
        const std::int32_t even = (to - i) / 2 * 2;
        recordCrossings(tally, i, crossingMask(samples, i, even));
        i += even;
    }
    if (i < to && crossesUpwardAt(samples, i)) {
        recordCrossings(tally, i, 1);
    }
    return tally;
}

}  // namespace vorelspin
