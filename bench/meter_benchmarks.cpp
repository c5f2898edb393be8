// vorelspin-meter's measurement of whole recordings: a 30 s 48 kHz stereo
// file on one thread (the real-time factor), and a one-hour recording on 1 to
// 16 threads (the scaling), with the process's peak resident memory and the
// bytes read per byte of the recording; and the live chain of a session at
// 192 kHz with 8 channels on one core (its margin over real time); and the
// demodulator's low-pass on each kernel the processor runs. The
// recordings are written at start-up by the tone generator's library into a
// scratch folder that is removed at exit.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "meter/demodulation/baseband_filter.h"
#include "meter/demodulation/frequency_demodulator.h"
#include "meter/live/live_meter.h"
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

// One second of 3150 Hz with 0.1 % at 4 Hz: whole cycles of both, so that
// it repeats without a seam and a minute of it costs a second's memory.
std::vector<double> repeatingSecond(int sampleRate, int channels) {
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(sampleRate) * static_cast<std::size_t>(channels));
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    for (int n = 0; n < sampleRate; ++n) {
        const double t = static_cast<double>(n) / sampleRate;
        const double cycles =
            3150.0 * (t + 0.001 * (1.0 - std::cos(kTwoPi * 4.0 * t)) / (kTwoPi * 4.0));
        const double value = 0.5 * std::sin(kTwoPi * (cycles - std::floor(cycles)));
        for (int c = 0; c < channels; ++c) {
            samples.push_back(value);
        }
    }
    return samples;
}

// A minute of a session's live chain, fed in 50 ms blocks and read twice a
// second as the session reads it: the margin is audio seconds per second of
// this thread's time.
void BM_LiveMinute192kEightChannels(benchmark::State& state) {
    constexpr int kRate = 192000;
    constexpr int kChannels = 8;
    constexpr int kSeconds = 60;
    constexpr int kBlock = kRate / 20;
    static const std::vector<double> second = repeatingSecond(kRate, kChannels);
    meter::LiveMeterSettings settings;
    settings.sampleRate = kRate;
    settings.channelCount = kChannels;
    for (int c = 0; c < kChannels; ++c) {
        settings.channels.push_back(c);
    }
    for (auto _ : state) {
        meter::LiveMeter live(settings);
        for (int s = 0; s < kSeconds; ++s) {
            for (int block = 0; block < kRate / kBlock; ++block) {
                live.push(second.data() + static_cast<std::size_t>(block) * kBlock * kChannels,
                          kBlock);
                if ((block + 1) % 10 == 0) {
                    benchmark::DoNotOptimize(live.reading());
                }
            }
        }
        benchmark::DoNotOptimize(live.reading());
    }
    state.counters["margin"] = benchmark::Counter(
        kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}
BENCHMARK(BM_LiveMinute192kEightChannels)->Unit(benchmark::kMillisecond)->Iterations(3);

// The low-pass of a 3150 Hz tone at 48 kHz (313 taps, one output per 12
// samples) over a reading's 32 768 mixed samples, in the demodulator's calls
// of 64 outputs: nanoseconds per tap of one output, for I and Q together.
void lowPassOnKernel(benchmark::State& state, meter::BasebandOutputsFunction outputs) {
    const auto design = meter::designDemodulator(48000.0, 3150.0).value();
    const meter::BasebandSamples h(design.taps.begin(), design.taps.end());
    const std::size_t taps = h.size();
    const auto step = static_cast<std::size_t>(design.decimation);
    constexpr std::size_t kSamples = 32768;
    constexpr std::size_t kOutputsPerCall = 64;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    meter::BasebandSamples xi(kSamples);
    meter::BasebandSamples xq(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        xi[i] = value(random);
        xq[i] = value(random);
    }
    const std::size_t total = (kSamples - taps) / step + 1;
    std::vector<std::complex<double>> out(total);
    for (auto _ : state) {
        for (std::size_t first = 0; first < total; first += kOutputsPerCall) {
            const std::size_t count = std::min(kOutputsPerCall, total - first);
            outputs(h.data(), xi.data() + first * step, xq.data() + first * step, taps,
                    step, count, out.data() + first);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_tap"] = benchmark::Counter(
        static_cast<double>(total * taps) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool kLowPassRegistered = [] {
    for (const meter::BasebandKernel& kernel : meter::basebandKernels()) {
        const auto outputs = kernel.outputs;
        benchmark::RegisterBenchmark((std::string("BM_LowPass/") + kernel.instructions).c_str(),
                                     [outputs](benchmark::State& state) {
                                         lowPassOnKernel(state, outputs);
                                     })
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
}  // namespace vorelspin::bench
