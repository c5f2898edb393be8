// The bytes of a tone file: the canonical header and the synthesised samples.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tone/tone_settings.h"

namespace vorelspin::tone {

inline constexpr int kHeaderBytes = 44;

// The header for frameCount(settings) frames; settings must have passed parsing.
std::array<unsigned char, kHeaderBytes> waveHeader(const ToneSettings& settings);

class ToneSynthesizer {
  public:
    explicit ToneSynthesizer(const ToneSettings& settings);

    // The sample value at a frame index, from the analytic phase at
    // t = index / rate, so no error builds up along the file.
    std::int32_t sampleAt(std::int64_t index) const;

    // Appends frames [first, first + count) as interleaved little-endian
    // stereo, left first.
    void appendFrames(std::int64_t first, std::int64_t count,
                      std::vector<unsigned char>& bytes) const;

  private:
    struct Term {
        double depth = 0.0;
        double angularRate = 0.0;
    };

    double sampleRate_ = 0.0;
    double frequency_ = 0.0;
    double amplitude_ = 0.0;
    double minValue_ = 0.0;
    double maxValue_ = 0.0;
    int bytesPerSample_ = 0;
    std::vector<Term> terms_;
};

}  // namespace vorelspin::tone
