// Google Benchmark's own main, with a fixed allocator policy, plus removal of
// the generated recordings.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "bench_support.h"

int main(int argc, char** argv) {
    // glibc raises its mmap threshold after the first large free, so later
    // in-process runs would reuse mapped heap that a fresh process never has.
    // A fixed threshold keeps the block buffers fresh mappings in every run,
    // with the first-touch page faults a real run pays.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vorelspin::bench::removeScratch();
    return 0;
}
