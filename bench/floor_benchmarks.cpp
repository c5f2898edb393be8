// The floor: the sine and cosine evaluations that the spectrum and the
// weighted series cannot do without, on exactly their arguments, and the one
// read of the block. Nothing else is done with the values, but each one is
// kept observable so the compiler evaluates every call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "bench_support.h"
#include "floor.h"
#include "input/block_loader.h"
#include "run/measurement_grid.h"

namespace vorelspin::bench {
namespace {

// The pair counts checked below catch a drift of the line loop.
constexpr std::int64_t kPairsPerStage = 449 * kSpectrumTerms;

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
            benchmark::DoNotOptimize(sine);
            benchmark::DoNotOptimize(cosine);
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
            benchmark::DoNotOptimize(sine);
            benchmark::DoNotOptimize(cosine);
            angle = angle + increment;
        }
        pairs += kSpectrumTerms;
    } while (frequency < kLastWeightedLineHz);
    return pairs;
}

bool readBlockOnce(std::FILE* file, off_t offset, unsigned char* buffer, std::size_t bytes) {
    return fseeko(file, offset, SEEK_SET) == 0 && std::fread(buffer, 1, bytes, file) == bytes;
}

namespace {

void checkPairs(benchmark::State& state, std::int64_t pairs, std::int64_t expected) {
    if (pairs != expected) {
        state.SkipWithError("the floor's line loop no longer yields 449 lines");
    }
    state.counters["pairs"] = static_cast<double>(pairs);
}

void BM_FloorSpectrumShare(benchmark::State& state) {
    std::int64_t pairs = 0;
    for (auto _ : state) {
        pairs = floorSpectrumPairs();
    }
    checkPairs(state, pairs, kPairsPerStage);
}
BENCHMARK(BM_FloorSpectrumShare)->Unit(benchmark::kMillisecond);

void BM_FloorSeriesShare(benchmark::State& state) {
    std::int64_t pairs = 0;
    for (auto _ : state) {
        pairs = floorSeriesPairs();
    }
    checkPairs(state, pairs, kPairsPerStage);
}
BENCHMARK(BM_FloorSeriesShare)->Unit(benchmark::kMillisecond);

void BM_Floor(benchmark::State& state) {
    std::int64_t pairs = 0;
    for (auto _ : state) {
        pairs = floorSpectrumPairs();
        pairs += floorSeriesPairs();
    }
    checkPairs(state, pairs, 2 * kPairsPerStage);
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

// One fread of the block's bytes into a buffer that is already mapped, from
// the cached file: the least the loader can spend on input.
void BM_BlockRead(benchmark::State& state) {
    const auto workspace = workspaceAfter(prepareBlockBuffers);
    const auto bytes = static_cast<std::size_t>(workspace->blockBytes);
    const off_t offset = 44 + static_cast<off_t>(workspace->startByteOffset);
    std::FILE* file = std::fopen(workspace->inputPath.c_str(), "rb");
    if (file == nullptr) {
        state.SkipWithError("cannot open the recording");
        return;
    }
    unsigned char* buffer = workspace->rawBlock.data();
    for (auto _ : state) {
        if (!readBlockOnce(file, offset, buffer, bytes)) {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    std::fclose(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_BlockRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorelspin::bench
