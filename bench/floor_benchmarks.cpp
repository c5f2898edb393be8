// The floor in-process: its two halves alone and together, and the one read
// of the block into a buffer that is already mapped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "bench_support.h"
#include "floor.h"
#include "input/block_loader.h"

namespace vorelspin::bench {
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
    checkPairs(state, pairs, kFloorPairsPerStage);
}
BENCHMARK(BM_FloorSpectrumShare)->Unit(benchmark::kMillisecond);

void BM_FloorSeriesShare(benchmark::State& state) {
    std::int64_t pairs = 0;
    for (auto _ : state) {
        pairs = floorSeriesPairs();
    }
    checkPairs(state, pairs, kFloorPairsPerStage);
}
BENCHMARK(BM_FloorSeriesShare)->Unit(benchmark::kMillisecond);

void BM_Floor(benchmark::State& state) {
    std::int64_t pairs = 0;
    for (auto _ : state) {
        pairs = floorSpectrumPairs();
        pairs += floorSeriesPairs();
    }
    checkPairs(state, pairs, 2 * kFloorPairsPerStage);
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
