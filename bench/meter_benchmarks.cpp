// vorelspin-meter's measurement of whole recordings: a 30 s 48 kHz stereo
// file on one thread (the real-time factor), and a one-hour recording on 1 to
// 16 threads (the scaling), with the process's peak resident memory and the
// bytes read per byte of the recording. The
// recordings are written at start-up by the tone generator's library into a
// scratch folder that is removed at exit.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "meter/measure/measurement.h"
#include "tone/tone_writer.h"

namespace vorelspin::bench {
namespace {

class MeterScratch {
  public:
    MeterScratch()
        : folder_(std::filesystem::temp_directory_path() /
                  ("vorelspin-meter-bench-" + std::to_string(static_cast<long long>(getpid())))) {
        std::filesystem::create_directories(folder_);
    }
    ~MeterScratch() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
};

const MeterScratch& scratch() {
    static const MeterScratch folder;
    return folder;
}

// 3150 Hz at 48 kHz, 16-bit stereo (the tone generator writes both channels),
// with a platter's wow and a capstan's flutter, as a test record would have.
std::string recording(double seconds) {
    const auto path =
        scratch().folder() / ("meter-" + std::to_string(static_cast<int>(seconds)) + "s.wav");
    if (!std::filesystem::exists(path)) {
        tone::ToneSettings settings;
        settings.sampleRate = 48000;
        settings.bitsPerSample = 16;
        settings.seconds = seconds;
        settings.variations = {{0.55, 0.08}, {6.0, 0.03}};
        settings.force = true;
        settings.outputPath = path.string();
        if (tone::writeToneFile(settings, std::cerr) != tone::kExitSuccess) {
            std::cerr << "vorelspin-meter-bench: cannot write " << path << "\n";
            std::exit(1);
        }
    }
    return path.string();
}

double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux reports KiB
}

// The bytes this process has read through the system so far.
double bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return static_cast<double>(value);
        }
    }
    return 0.0;
}

void measure(benchmark::State& state, const std::string& path, double seconds, unsigned threads) {
    meter::MeasurementSettings settings;
    settings.threadCount = threads;
    const double readBefore = bytesReadSoFar();
    for (auto _ : state) {
        auto measured = meter::measureRecording(path, settings);
        if (!measured.ok()) {
            state.SkipWithError(measured.failure().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(measured.value().channels.data());
    }
    // Seconds of recording per second of measuring.
    state.counters["x_real_time"] = benchmark::Counter(
        seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = peakResidentMiB();
    // Bytes read per byte of the file, per measurement: 1 is a single pass.
    state.counters["reads"] =
        (bytesReadSoFar() - readBefore) / static_cast<double>(std::filesystem::file_size(path)) /
        static_cast<double>(state.iterations());
}

// Both channels carry the tone, so both are measured: two demodulations.
void BM_MeterThirtySecondsStereo(benchmark::State& state) {
    static const std::string path = recording(30.0);
    measure(state, path, 30.0, 1);
}
BENCHMARK(BM_MeterThirtySecondsStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeterOneHourStereo(benchmark::State& state) {
    static const std::string path = recording(3600.0);
    measure(state, path, 3600.0, static_cast<unsigned>(state.range(0)));
}
BENCHMARK(BM_MeterOneHourStereo)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(12)
    ->Arg(15)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace vorelspin::bench
