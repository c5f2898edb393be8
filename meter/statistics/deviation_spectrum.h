// The spectrum of the speed deviation: a radix-2 FFT, Welch averaging of
// Hann-windowed frames, and the reading of its strongest lines.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace vorelspin::meter {

// In-place complex FFT; the size must be a power of two.
void fourierTransform(std::vector<std::complex<double>>& data);

// The frame length for a stretch of `samples`: the largest power of two not
// above it nor kMaxFrame; 0 when the stretch is shorter than kMinFrame.
inline constexpr std::size_t kMinSpectrumFrame = 256;
inline constexpr std::size_t kMaxSpectrumFrame = 32768;
std::size_t spectrumFrameLength(std::size_t samples);

// Sums the power spectra of Hann-windowed frames (half-overlapping, on a grid
// the caller keeps); sums of parts of a stretch add exactly.
class WelchSpectrum {
  public:
    WelchSpectrum() = default;
    WelchSpectrum(std::size_t frameLength, double sampleRate);

    std::size_t frameLength() const { return frameLength_; }
    std::size_t frameCount() const { return frames_; }
    double sampleRate() const { return sampleRate_; }
    double binHz() const { return sampleRate_ / static_cast<double>(frameLength_); }
    // Summed |X[k]|^2 of the frames, k = 0 .. frameLength / 2.
    const std::vector<double>& power() const { return power_; }
    void addFrame(const double* samples);
    void merge(const WelchSpectrum& other);

    struct Line {
        double frequencyHz = 0.0;
        double amplitude = 0.0;  // peak amplitude of a sinusoid, in the samples' units
    };
    // The strongest local maxima between lowHz and highHz that stand 20 dB
    // above the median there, strongest first, each at least a main lobe
    // from the others: up to `count`, fewer when fewer stand out.
    std::vector<Line> strongestLines(std::size_t count, double lowHz, double highHz) const;
    // The amplitude of the line nearest frequencyHz (within two bins).
    Line lineNear(double frequencyHz) const;
    // The line whose peak is at `bin`: the power of its main lobe.
    Line lineAt(std::size_t bin) const;
    // Amplitude spectrum (peak units) up to highHz, for plotting.
    void amplitudeSpectrum(double highHz, std::vector<double>& frequencyHz,
                           std::vector<double>& amplitude) const;

  private:
    std::size_t frameLength_ = 0;
    double sampleRate_ = 1.0;
    std::vector<double> power_;  // summed |X[k]|^2, k = 0 .. frameLength / 2
    std::size_t frames_ = 0;
};

}  // namespace vorelspin::meter
