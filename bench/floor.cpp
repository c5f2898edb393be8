// The floor: the sine and cosine evaluations that the spectrum and the
// weighted series cannot do without, on exactly their arguments, and the one
// read of the block. Nothing else is done with the values, but each one is
// kept observable so the compiler evaluates every call. The benchmarks and
// the floor program share these, so both measure the same floor.
#include "floor.h"

#include <cmath>

#include "run/measurement_grid.h"

namespace vorelspin::bench {
namespace {

// The value is made to exist in a register or in memory, and the compiler
// may assume it is read: Google Benchmark's DoNotOptimize, without the
// library, so the floor program needs nothing beyond the C library.
inline void keepValue(const double& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

}  // namespace

// The spectrum's angles: frequency and increment grow by repeated addition,
// the angle by one addition of the increment per term.
std::int64_t floorSpectrumPairs() {
    std::int64_t pairs = 0;
    double frequency = kLineSpacingHz;
    double increment = kAngleStepPerLine;
    do {
        double angle = 0.0;
        for (int i = 0; i < kSpectrumTerms; ++i) {
            const double sine = std::sin(angle);
            const double cosine = std::cos(angle);
            keepValue(sine);
            keepValue(cosine);
            angle = angle + increment;
        }
        pairs += kSpectrumTerms;
        frequency = frequency + kLineSpacingHz;
        increment = increment + kAngleStepPerLine;
    } while (frequency < kSpectrumEndHz);
    return pairs;
}

// The weighted series' angles: the spectrum's accumulated line frequencies,
// each line's increment one product, the angle again one addition per term.
std::int64_t floorSeriesPairs() {
    std::int64_t pairs = 0;
    double nextFrequency = kLineSpacingHz;
    double frequency = 0.0;
    do {
        frequency = nextFrequency;
        nextFrequency = nextFrequency + kLineSpacingHz;
        const double increment = frequency * kRadiansPerChunkPerHz;
        double angle = 0.0;
        for (int i = 0; i < kSpectrumTerms; ++i) {
            const double sine = std::sin(angle);
            const double cosine = std::cos(angle);
            keepValue(sine);
            keepValue(cosine);
            angle = angle + increment;
        }
        pairs += kSpectrumTerms;
    } while (frequency < kLastWeightedLineHz);
    return pairs;
}

bool readBlockOnce(std::FILE* file, off_t offset, unsigned char* buffer, std::size_t bytes) {
    return fseeko(file, offset, SEEK_SET) == 0 && std::fread(buffer, 1, bytes, file) == bytes;
}

}  // namespace vorelspin::bench
