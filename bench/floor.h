// The floor's pieces, shared by the floor benchmarks and the paired ratios.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vorelspin::bench {

// The pairs per stage, 449 lines of 901 terms: the floor's counts are checked
// against it to catch a drift of the line loop.
inline constexpr std::int64_t kFloorPairsPerStage = 449 * 901;

// The sine and cosine pairs of the spectrum stage, on its angles; returns the
// number of pairs evaluated.
std::int64_t floorSpectrumPairs();

// The same for the weighted series.
std::int64_t floorSeriesPairs();

// Seeks to offset and reads bytes into buffer with one fread.
bool readBlockOnce(std::FILE* file, off_t offset, unsigned char* buffer, std::size_t bytes);

}  // namespace vorelspin::bench
