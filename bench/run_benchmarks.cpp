// Whole runs in-process, as main() does them, with the answers "start\n5\n"
// on the console: the 12 s recording from 1 s, and the 2 GiB one from 12 s
// before its end, which differs only in where the block lies in the file.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_support.h"
#include "run/run.h"

namespace vorelspin::bench {
namespace {

void wholeRun(benchmark::State& state, const Recording& recording) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g\n5\n", recording.startSeconds);
    const std::vector<std::string> arguments{programPath(), recording.path.string()};
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        state.PauseTiming();
        Answers answers(text);
        state.ResumeTiming();
        if (runVorelspin(arguments, answers.stream(), nullConsole()) != 0) {
            state.SkipWithError("the run failed");
            break;
        }
    }
    state.counters["faults"] = benchmark::Counter(static_cast<double>(minorFaults() - faultsBefore),
                                                  benchmark::Counter::kAvgIterations);
}

void BM_WholeRun(benchmark::State& state) {
    wholeRun(state, smallRecording());
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond);

void BM_WholeRun2GiB(benchmark::State& state) {
    wholeRun(state, largeRecording());
}
BENCHMARK(BM_WholeRun2GiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorelspin::bench
