// Sample synthesis works in whole-cycle-reduced phase and double precision so
// a tone hours long keeps the frequency a short one has.
#include "tone/tone_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorelspin::tone {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Explicit shifts keep the file little-endian on any host.
void putLittleEndian(unsigned char* out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFFu);
    }
}

}  // namespace

std::array<unsigned char, kHeaderBytes> waveHeader(const ToneSettings& settings) {
    const auto align = static_cast<std::uint32_t>(blockAlign(settings));
    const auto rate = static_cast<std::uint32_t>(settings.sampleRate);
    const auto dataBytes = static_cast<std::uint32_t>(frameCount(settings)) * align;
    std::array<unsigned char, kHeaderBytes> header{};
    unsigned char* out = header.data();
    const auto putTag = [&out](const char(&tag)[5]) {
        std::copy(tag, tag + 4, out);
        out += 4;
    };
    const auto putNumber = [&out](std::uint32_t value, int bytes) {
        putLittleEndian(out, value, bytes);
        out += bytes;
    };
    putTag("RIFF");
    putNumber(36u + dataBytes, 4);
    putTag("WAVE");
    putTag("fmt ");
    putNumber(16u, 4);
    putNumber(1u, 2);
    putNumber(2u, 2);
    putNumber(rate, 4);
    putNumber(rate * align, 4);
    putNumber(align, 2);
    putNumber(static_cast<std::uint32_t>(settings.bitsPerSample), 2);
    putTag("data");
    putNumber(dataBytes, 4);
    return header;
}

ToneSynthesizer::ToneSynthesizer(const ToneSettings& settings)
    : sampleRate_(static_cast<double>(settings.sampleRate)),
      frequency_(settings.frequency),
      bytesPerSample_(bytesPerSample(settings)) {
    const double fullScale = settings.bitsPerSample == 16 ? 32767.0 : 8388607.0;
    amplitude_ = std::pow(10.0, settings.levelDbfs / 20.0) * fullScale;
    maxValue_ = fullScale;
    minValue_ = -fullScale - 1.0;
    for (const Variation& variation : settings.variations) {
        terms_.push_back({variation.percent / 100.0, kTwoPi * variation.rateHz});
    }
}

std::int32_t ToneSynthesizer::sampleAt(std::int64_t index) const {
    const double t = static_cast<double>(index) / sampleRate_;
    // phase = 2 pi f0 (t + sum a (1 - cos(2 pi f t)) / (2 pi f)), kept in cycles.
    double warpedTime = t;
    for (const Term& term : terms_) {
        warpedTime += term.depth * (1.0 - std::cos(term.angularRate * t)) / term.angularRate;
    }
    const double cycles = frequency_ * warpedTime;
    const double fraction = cycles - std::floor(cycles);
    const double value = std::round(amplitude_ * std::sin(kTwoPi * fraction));
    // Checked here rather than trusted to the settings, as the conversion
    // below is only defined for values in range.
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::clamp(value, minValue_, maxValue_));
}

void ToneSynthesizer::appendFrames(std::int64_t first, std::int64_t count,
                                   std::vector<unsigned char>& bytes) const {
    unsigned char frame[6];
    for (std::int64_t index = first; index < first + count; ++index) {
        // Modular conversion gives the two's-complement bit pattern.
        const auto pattern = static_cast<std::uint32_t>(sampleAt(index));
        putLittleEndian(frame, pattern, bytesPerSample_);
        putLittleEndian(frame + bytesPerSample_, pattern, bytesPerSample_);
        bytes.insert(bytes.end(), frame, frame + 2 * bytesPerSample_);
    }
}

}  // namespace vorelspin::tone
