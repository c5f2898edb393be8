// Test recordings with an exactly known speed variation, written as canonical
// PCM WAV files: the tone's phase is the integral of its frequency, evaluated
// in closed form at each sample, so no error builds up along the file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace vorelspin::meter::testing {

// f(t) = carrier (1 + drift (t - start) + sum depth_i sin(2 pi rate_i (t - start)))
// while start <= t < end; silence elsewhere. The phase is
// 2 pi carrier (u + drift u^2 / 2 + sum depth_i (1 - cos(2 pi rate_i u)) / (2 pi rate_i)),
// u = t - start.
struct Modulation {
    double rateHz = 0.0;
    double depthPercent = 0.0;  // peak frequency deviation
};

struct ToneStretch {
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    double carrierHz = 3150.0;
    std::vector<Modulation> modulations;
    double driftPerSecond = 0.0;  // relative speed change per second
    double level = 0.5;           // peak, of full scale
    // When set, the tone glides exponentially from carrierHz to this over the
    // stretch, and modulations and drift are not applied.
    double sweepToHz = 0.0;

    // Cycles of the tone from its start to time t (seconds from the file's start).
    double cyclesAt(double t) const {
        const double u = t - startSeconds;
        if (sweepToHz > 0.0) {
            const double rate = std::log(sweepToHz / carrierHz) / (endSeconds - startSeconds);
            return carrierHz * std::expm1(rate * u) / rate;
        }
        double warped = u + 0.5 * driftPerSecond * u * u;
        for (const Modulation& m : modulations) {
            const double w = 2.0 * std::numbers::pi * m.rateHz;
            warped += m.depthPercent / 100.0 * (1.0 - std::cos(w * u)) / w;
        }
        return carrierHz * warped;
    }
    // The exact mean frequency between two times inside the stretch.
    double meanFrequency(double from, double to) const {
        return (cyclesAt(to) - cyclesAt(from)) / (to - from);
    }
};

// What a real recording carries beside the tone, none of it a speed
// variation: a converter's dc offset, the tone's own harmonics (saturation, a
// worn stylus), mains hum with its third harmonic, white noise, and dropouts
// (a tape's coating, a record's dirt).
struct Dip {
    double startSeconds = 0.0;
    double seconds = 0.0;
    double levelDb = -INFINITY;  // the tone's level within it; -infinity: zeros
};

struct Impairments {
    double dcOffset = 0.0;       // of full scale
    double secondHarmonic = 0.0;  // amplitude, of the tone's
    double thirdHarmonic = 0.0;
    double humHz = 50.0;
    double humLevel = 0.0;        // amplitude, of the tone's
    double humThirdLevel = 0.0;   // at 3 x humHz, of the tone's
    double noiseSnrDb = 0.0;      // tone power to noise power; 0: none
    std::vector<Dip> dips;        // the tone (and its harmonics) taken down
};

struct ToneFile {
    int sampleRate = 48000;
    int bitsPerSample = 24;  // 16 or 24
    int channels = 1;        // every channel carries the same signal, unless silentChannel
    int silentChannel = -1;
    double seconds = 30.0;
    std::vector<ToneStretch> stretches;
    Impairments impairments;  // relative to the first stretch's level
};

inline void putLittleEndian(std::vector<unsigned char>& bytes, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFFu));
    }
}

// A file name of the running test's own, as ctest runs the tests in parallel,
// and of its process: suites of two builds may run side by side.
inline std::string testFilePath(const std::string& suffix) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "_" + test->name() + "_" +
                       std::to_string(static_cast<long long>(getpid())) + "_" + suffix;
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return ::testing::TempDir() + name;
}

// The 44 bytes of a canonical PCM file's header, its data `dataBytes` long.
inline void putCanonicalHeader(std::vector<unsigned char>& out, int sampleRate, int channels,
                               int bitsPerSample, std::uint32_t dataBytes) {
    const auto align = static_cast<std::uint32_t>(bitsPerSample / 8 * channels);
    const auto tag = [&out](const char* text) { out.insert(out.end(), text, text + 4); };
    tag("RIFF");
    putLittleEndian(out, 36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    putLittleEndian(out, 16, 4);
    putLittleEndian(out, 1, 2);
    putLittleEndian(out, static_cast<std::uint32_t>(channels), 2);
    putLittleEndian(out, static_cast<std::uint32_t>(sampleRate), 4);
    putLittleEndian(out, static_cast<std::uint32_t>(sampleRate) * align, 4);
    putLittleEndian(out, align, 2);
    putLittleEndian(out, static_cast<std::uint32_t>(bitsPerSample), 2);
    tag("data");
    putLittleEndian(out, dataBytes, 4);
}

// Writes the file; returns false when it cannot be written.
inline bool writeToneFile(const std::string& path, const ToneFile& file) {
    const int bytes = file.bitsPerSample / 8;
    const auto frames = static_cast<std::uint32_t>(std::llround(file.seconds * file.sampleRate));
    const std::uint32_t align = static_cast<std::uint32_t>(bytes * file.channels);
    const std::uint32_t dataBytes = frames * align;
    std::vector<unsigned char> out;
    out.reserve(44 + dataBytes);
    putCanonicalHeader(out, file.sampleRate, file.channels, file.bitsPerSample, dataBytes);
    const double fullScale = file.bitsPerSample == 16 ? 32767.0 : 8388607.0;
    const Impairments& impaired = file.impairments;
    const double toneLevel = file.stretches.empty() ? 0.0 : file.stretches.front().level;
    const double noiseRms = impaired.noiseSnrDb > 0.0
                                ? toneLevel / std::sqrt(2.0) * std::pow(10.0, -impaired.noiseSnrDb / 20.0)
                                : 0.0;
    // The same noise on every run: a fixed seed.
    std::mt19937_64 generator(20261221);
    std::normal_distribution<double> noise(0.0, 1.0);
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    for (std::uint32_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / file.sampleRate;
        double value = 0.0;
        for (const ToneStretch& stretch : file.stretches) {
            if (t >= stretch.startSeconds && t < stretch.endSeconds) {
                const double cycles = stretch.cyclesAt(t);
                const double phase = kTwoPi * (cycles - std::floor(cycles));
                value = stretch.level * (std::sin(phase) + impaired.secondHarmonic * std::sin(2.0 * phase) +
                                         impaired.thirdHarmonic * std::sin(3.0 * phase));
            }
        }
        for (const Dip& dip : impaired.dips) {
            if (t >= dip.startSeconds && t < dip.startSeconds + dip.seconds) {
                value *= std::pow(10.0, dip.levelDb / 20.0);
            }
        }
        value += impaired.dcOffset +
                 toneLevel * (impaired.humLevel * std::sin(kTwoPi * impaired.humHz * t) +
                              impaired.humThirdLevel * std::sin(kTwoPi * 3.0 * impaired.humHz * t));
        if (noiseRms > 0.0) {
            value += noiseRms * noise(generator);
        }
        const auto sample = static_cast<std::int32_t>(std::lround(value * fullScale));
        for (int c = 0; c < file.channels; ++c) {
            putLittleEndian(out, static_cast<std::uint32_t>(c == file.silentChannel ? 0 : sample),
                            bytes);
        }
    }
    std::FILE* handle = std::fopen(path.c_str(), "wb");
    if (handle == nullptr) {
        return false;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), handle) == out.size();
    return std::fclose(handle) == 0 && written;
}

}  // namespace vorelspin::meter::testing
