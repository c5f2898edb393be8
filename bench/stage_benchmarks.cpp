// Each stage of a run alone, on a workspace that every earlier stage has
// filled from the 96 kHz 24-bit recording. A stage that changes its own input
// gets that input back between iterations, outside the timed part.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "analysis/chunk_tracker.h"
#include "analysis/reference_frequency.h"
#include "analysis/spectrum.h"
#include "analysis/weighted_series.h"
#include "bench_support.h"
#include "input/block_loader.h"
#include "input/conditioning_filter.h"
#include "input/wav_header.h"
#include "output/histograms.h"
#include "output/polar_document.h"
#include "output/rate_tables.h"
#include "output/result_file.h"
#include "output/spectrum_table.h"
#include "run/start_time.h"

namespace vorelspin::bench {
namespace {

void checkFiles(benchmark::State& state, const AnalysisWorkspace& workspace) {
    if (workspace.fileOperationFailed) {
        state.SkipWithError("a file operation failed");
    }
}

// Header report, block parameters and the start-time answer.
void BM_HeaderAndStart(benchmark::State& state) {
    auto workspace = workspaceAfter(askStartTime);
    for (auto _ : state) {
        state.PauseTiming();
        Answers answers("1\n");
        workspace->consoleIn = answers.stream();
        state.ResumeTiming();
        readWavHeader(*workspace);
        deriveBlockParameters(*workspace);
        askStartTime(*workspace);
        benchmark::DoNotOptimize(workspace->startByteOffset);
    }
    checkFiles(state, *workspace);
}
BENCHMARK(BM_HeaderAndStart)->Unit(benchmark::kMillisecond);

// The first touch of every page of a buffer, as the read and the decode pay it.
template <typename Buffer>
void touchEveryPage(Buffer& buffer) {
    constexpr std::size_t kPageBytes = 4096;
    auto* bytes = reinterpret_cast<volatile unsigned char*>(buffer.data());
    const std::size_t size = buffer.size() * sizeof(buffer[0]);
    for (std::size_t at = 0; at < size; at += kPageBytes) {
        bytes[at] = 0;
    }
}

// A fresh workspace and its block buffers, as each run allocates them, with
// the first touch of their pages (sizing them writes nothing; the loader's
// read and decode fault the pages in) and their release.
void BM_BlockBuffers(benchmark::State& state) {
    const auto prepared = workspaceAfter(askStartTime);
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        auto workspace = std::make_unique<AnalysisWorkspace>();
        workspace->consoleOut = prepared->consoleOut;
        workspace->header = prepared->header;
        workspace->blockSize = prepared->blockSize;
        workspace->blockBytes = prepared->blockBytes;
        prepareBlockBuffers(*workspace);
        touchEveryPage(workspace->rawBlock);
        touchEveryPage(workspace->leftSamples);
        touchEveryPage(workspace->rightSamples);
        benchmark::DoNotOptimize(workspace->rightSamples.data());
    }
    state.counters["faults"] = benchmark::Counter(static_cast<double>(minorFaults() - faultsBefore),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BlockBuffers)->Unit(benchmark::kMillisecond);

// Open, seek, one read and the decode with its level sums.
void BM_LoadBlock(benchmark::State& state) {
    auto workspace = workspaceAfter(prepareBlockBuffers);
    for (auto _ : state) {
        loadBlock(*workspace);
        if (workspace->stop != RunStop::none) {
            state.SkipWithError("loadBlock failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LoadBlock)->Unit(benchmark::kMillisecond);

void BM_ConditioningFilter(benchmark::State& state) {
    auto workspace = workspaceAfter(loadBlock);
    const std::vector<double> left(workspace->leftSamples.begin(), workspace->leftSamples.end());
    const std::vector<double> right(workspace->rightSamples.begin(), workspace->rightSamples.end());
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(left.begin(), left.end(), workspace->leftSamples.begin());
        std::copy(right.begin(), right.end(), workspace->rightSamples.begin());
        state.ResumeTiming();
        applyConditioningFilter(*workspace);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConditioningFilter)->Unit(benchmark::kMillisecond);

void BM_ReferenceFrequency(benchmark::State& state) {
    auto workspace = workspaceAfter(applyConditioningFilter);
    for (auto _ : state) {
        findReferenceFrequency(*workspace);
        benchmark::DoNotOptimize(workspace->f0_counter);
    }
}
BENCHMARK(BM_ReferenceFrequency)->Unit(benchmark::kMillisecond);

void BM_TrackChunks(benchmark::State& state) {
    auto workspace = workspaceAfter(findReferenceFrequency);
    for (auto _ : state) {
        trackChunks(*workspace);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TrackChunks)->Unit(benchmark::kMillisecond);

// The sums.
void BM_SpectrumOfVariations(benchmark::State& state) {
    auto workspace = workspaceAfter(prepareOutputDirectory);
    for (auto _ : state) {
        spectrumOfVariations(*workspace);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SpectrumOfVariations)->Unit(benchmark::kMillisecond);

// Spectra.csv.
void BM_SpectrumTable(benchmark::State& state) {
    auto workspace = workspaceAfter(spectrumOfVariations);
    for (auto _ : state) {
        writeSpectrumTable(*workspace);
    }
    checkFiles(state, *workspace);
}
BENCHMARK(BM_SpectrumTable)->Unit(benchmark::kMillisecond);

// The stage adds onto series that must start at 0.0.
void BM_BuildWeightedSeries(benchmark::State& state) {
    auto workspace = workspaceAfter(spectrumOfVariations);
    for (auto _ : state) {
        state.PauseTiming();
        workspace->weightedLeft.fill(0.0);
        workspace->weightedRight.fill(0.0);
        state.ResumeTiming();
        buildWeightedSeries(*workspace);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildWeightedSeries)->Unit(benchmark::kMillisecond);

// ratepercentVtime.csv and Polar.csv.
void BM_RateTables(benchmark::State& state) {
    auto workspace = workspaceAfter(buildWeightedSeries);
    for (auto _ : state) {
        writeRateTables(*workspace);
    }
    checkFiles(state, *workspace);
}
BENCHMARK(BM_RateTables)->Unit(benchmark::kMillisecond);

// TwoPolars.vsz with five turns and the footer.
void BM_PolarDocument(benchmark::State& state) {
    auto workspace = workspaceAfter(buildWeightedSeries);
    for (auto _ : state) {
        state.PauseTiming();
        Answers answers("5\n");
        workspace->consoleIn = answers.stream();
        state.ResumeTiming();
        writePolarDocument(*workspace);
    }
    workspace->consoleIn = nullptr;
    checkFiles(state, *workspace);
}
BENCHMARK(BM_PolarDocument)->Unit(benchmark::kMillisecond);

// Both histograms, Histograms.csv and the limits; the histograms are counted
// onto zeroed bins.
void BM_Histograms(benchmark::State& state) {
    auto workspace = workspaceAfter(buildWeightedSeries);
    for (auto _ : state) {
        state.PauseTiming();
        workspace->rawHistogram.fill(0);
        workspace->weightedHistogram.fill(0);
        state.ResumeTiming();
        writeHistogramsAndLimits(*workspace);
    }
    checkFiles(state, *workspace);
}
BENCHMARK(BM_Histograms)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorelspin::bench
