// Ratios taken pairwise: each iteration times a case and its reference back
// to back, in alternating order, and the median of the per-iteration ratios
// is reported as the counter "ratio". The load of a shared machine drifts
// over tens of milliseconds and more, so within one pair both sides see
// nearly the same machine; a ratio of two medians taken seconds apart does
// not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "analysis/spectrum.h"
#include "analysis/weighted_series.h"
#include "bench_support.h"
#include "floor.h"
#include "input/block_loader.h"
#include "output/result_file.h"
#include "run/run.h"

namespace vorelspin::bench {
namespace {

using Clock = std::chrono::steady_clock;

template <typename Work>
double secondsOf(Work& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// prepare runs first in every iteration, outside both clocks, and gets the
// case back to its starting state.
template <typename Prepare, typename Case, typename Reference>
void pairedRatio(benchmark::State& state, Prepare prepare, Case runCase, Reference runReference) {
    std::vector<double> ratios;
    bool caseFirst = true;
    for (auto _ : state) {
        prepare();
        double caseSeconds = 0.0;
        double referenceSeconds = 0.0;
        if (caseFirst) {
            caseSeconds = secondsOf(runCase);
            referenceSeconds = secondsOf(runReference);
        } else {
            referenceSeconds = secondsOf(runReference);
            caseSeconds = secondsOf(runCase);
        }
        ratios.push_back(caseSeconds / referenceSeconds);
        caseFirst = !caseFirst;
    }
    state.counters["ratio"] = median(ratios);
}

void BM_PairedSpectrumOverShare(benchmark::State& state) {
    auto workspace = workspaceAfter(prepareOutputDirectory);
    pairedRatio(
        state, [] {}, [&] { spectrumOfVariations(*workspace); },
        [] { benchmark::DoNotOptimize(floorSpectrumPairs()); });
}
BENCHMARK(BM_PairedSpectrumOverShare)->Unit(benchmark::kMillisecond);

void BM_PairedSeriesOverShare(benchmark::State& state) {
    auto workspace = workspaceAfter(spectrumOfVariations);
    pairedRatio(
        state,
        [&] {
            workspace->weightedLeft.fill(0.0);
            workspace->weightedRight.fill(0.0);
        },
        [&] { buildWeightedSeries(*workspace); },
        [] { benchmark::DoNotOptimize(floorSeriesPairs()); });
}
BENCHMARK(BM_PairedSeriesOverShare)->Unit(benchmark::kMillisecond);

// A whole run of a recording, with its answers made ready outside the clock.
class RunCase {
  public:
    explicit RunCase(const Recording& recording)
        : arguments_{programPath(), recording.path.string()} {
        std::snprintf(text_, sizeof text_, "%.17g\n5\n", recording.startSeconds);
    }
    void prepare() { answers_.emplace(text_); }
    void run(benchmark::State& state) {
        if (runVorelspin(arguments_, answers_->stream(), nullConsole()) != 0) {
            state.SkipWithError("the run failed");
        }
    }

  private:
    std::vector<std::string> arguments_;
    char text_[32] = {};
    std::optional<Answers> answers_;
};

// The floor's read goes into the buffer of a workspace prepared for the same
// recording, so it reads exactly the block the run reads.
void BM_PairedWholeRunOverFloorAndRead(benchmark::State& state, std::int32_t rate, int bits) {
    const Recording& recording = smallRecording(rate, bits);
    const auto buffers = workspaceAfter(prepareBlockBuffers, recording);
    const auto bytes = static_cast<std::size_t>(buffers->blockBytes);
    const off_t offset = 44 + static_cast<off_t>(buffers->startByteOffset);
    std::FILE* file = std::fopen(buffers->inputPath.c_str(), "rb");
    if (file == nullptr) {
        state.SkipWithError("cannot open the recording");
        return;
    }
    unsigned char* buffer = buffers->rawBlock.data();
    RunCase wholeRun(recording);
    pairedRatio(
        state, [&] { wholeRun.prepare(); }, [&] { wholeRun.run(state); },
        [&] {
            benchmark::DoNotOptimize(floorSpectrumPairs());
            benchmark::DoNotOptimize(floorSeriesPairs());
            if (!readBlockOnce(file, offset, buffer, bytes)) {
                state.SkipWithError("short read");
            }
            benchmark::ClobberMemory();
        });
    std::fclose(file);
}
BENCHMARK_CAPTURE(BM_PairedWholeRunOverFloorAndRead, 44k16, 44100, 16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PairedWholeRunOverFloorAndRead, 96k24, 96000, 24)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PairedWholeRunOverFloorAndRead, 192k24, 192000, 24)
    ->Unit(benchmark::kMillisecond);

void BM_Paired2GiBOver12s(benchmark::State& state) {
    RunCase large(largeRecording());
    RunCase small(smallRecording());
    pairedRatio(
        state,
        [&] {
            large.prepare();
            small.prepare();
        },
        [&] { large.run(state); }, [&] { small.run(state); });
}
BENCHMARK(BM_Paired2GiBOver12s)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorelspin::bench
