// The grid every run is laid on: the ten-second block, its 10 ms chunks, the
// 1/9 Hz spectrum lines, the table rows and the histogram bins. The figures
// are part of the behaviour: each one fixes a count that the result files
// show (902 chunks, 449 lines, 899 rows, 501 bins).
#pragma once

namespace vorelspin {

// The block and its chunks. A start is accepted only when this much payload
// follows it: the block is 10 s and the last chunk window ends near 9.52 s.
inline constexpr double kBlockSeconds = 10.0;
inline constexpr double kEndMargin = 10.05;
inline constexpr double kChunkLength = 0.01;     // seconds
inline constexpr double kFirstChunkStart = 0.5;  // the block's first 0.5 s are skipped
inline constexpr double kLastChunkLimit = 9.51;  // chunks start while below this
inline constexpr double kLastChunkWindowEnd = 9.52;

// Fixed capacities of the chunk series and the spectrum arrays. A run measures
// 902 chunks and 449 spectrum lines; the tails stay 0.0.
inline constexpr int kSeriesCapacity = 1000;

// The spectrum: lines 1/9 Hz apart up to 50 Hz, each a sum over chunks
// 0..900, 901 terms although the scale counts 900.
inline constexpr int kSpectrumTerms = 901;
inline constexpr double kLineSpacingHz = 0.1111111111111111;  // 1/9 Hz
inline constexpr double kSpectrumEndHz = 50.0;
// 2 x 3.1415927 / 900: the phase that 1/9 Hz advances in one 10 ms chunk.
inline constexpr double kAngleStepPerLine = 0.006981317111111111;
inline constexpr double kCoefficientScale = 0.0022222222222222222;  // 2/900
// The weighted series sums the lines until the first not below this: all 449.
inline constexpr double kLastWeightedLineHz = 49.8;
// 2 x 3.1415927 x 0.01: radians per chunk per hertz.
inline constexpr double kRadiansPerChunkPerHz = 0.06283185399999999;

// Rows of the rate and polar tables: chunk 0 and the last two are left out.
inline constexpr int kFirstTableChunk = 1;
inline constexpr int kLastTableChunk = 899;

// The histograms: chunks 100..899 of both channels, 1600 values a kind, in
// bins 0.002 percentage points wide centred on bin 250.
inline constexpr int kFirstHistogramChunk = 100;
inline constexpr int kLastHistogramChunk = 899;
inline constexpr int kHistogramBins = 501;
inline constexpr int kCentreBin = 250;
inline constexpr double kBinsPerPercent = 500.0;

}  // namespace vorelspin
