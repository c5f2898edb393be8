// What a vorelspin-tone run is asked to write, and how the command line becomes that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorelspin::tone {

inline constexpr std::int32_t kMinSampleRate = 8000;
inline constexpr std::int32_t kMaxSampleRate = 768000;

// The analyser reads both the RIFF chunk size (36 + data bytes) and the data
// size as signed 32-bit values, so the data must leave room for the 36.
inline constexpr std::int64_t kMaxDataBytes = 2147483647 - 36;

struct Variation {
    double rateHz = 0.0;
    double percent = 0.0;
};

struct ToneSettings {
    std::int32_t sampleRate = 48000;
    int bitsPerSample = 24;
    double frequency = 3150.0;
    double seconds = 30.0;
    double levelDbfs = -6.0;
    std::vector<Variation> variations;
    bool force = false;
    std::string outputPath;
};

enum class ParseStatus { run, help, usageError };

struct ParseOutcome {
    ParseStatus status = ParseStatus::usageError;
    ToneSettings settings;
    // One line without a trailing newline, set for usageError only.
    std::string error;
};

// Arguments exclude the program name. Values may follow their option as the
// next argument or after '='; "--" ends the options.
ParseOutcome parseToneArguments(const std::vector<std::string>& arguments);

std::string toneUsage();

int bytesPerSample(const ToneSettings& settings);
int blockAlign(const ToneSettings& settings);

// Sample frames for the requested length (seconds x rate, rounded), or 0 when
// that is under one frame or would not fit kMaxDataBytes.
std::int64_t frameCount(const ToneSettings& settings);

// Shortest text that reads back as the same double, so messages echo values
// without invented digits.
std::string formatNumber(double value);

}  // namespace vorelspin::tone
