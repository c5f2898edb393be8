// Second-order sections designed from analogue prototypes by the bilinear
// transform, at whatever rate the deviation is sampled. The weighting and every
// band of the meter is a cascade of these.
#pragma once

#include <complex>
#include <vector>

namespace vorelspin::meter {

// One analogue second-order section (b2 s^2 + b1 s + b0) / (a2 s^2 + a1 s + a0),
// s in rad/s. A first-order section has b2 = a2 = 0.
struct AnalogueSection {
    double b2 = 0.0, b1 = 0.0, b0 = 0.0;
    double a2 = 0.0, a1 = 0.0, a0 = 0.0;
};

// Transposed direct form II: the form with the least rounding noise for poles
// close to z = 1, which the sub-hertz bands at a rate of thousands have.
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    double process(double x) {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
    std::complex<double> response(double frequencyHz, double sampleRate) const;
};

class FilterCascade {
  public:
    FilterCascade() = default;
    // The bilinear transform of each section, without prewarping: the
    // sections are given at the frequencies they must have.
    FilterCascade(const std::vector<AnalogueSection>& sections, double sampleRate);

    double process(double x) {
        for (Biquad& section : sections_) {
            x = section.process(x);
        }
        return x;
    }
    // Multiplies the whole response by a constant.
    void scale(double gain);
    // Appends another cascade's sections (designed at the same rate).
    void append(const FilterCascade& other);
    void reset();
    double gainAt(double frequencyHz) const;
    // The largest magnitude of the cascade's poles: what it holds of any
    // start (from rest, or from another input) fades as this power of the
    // samples since.
    double slowestPoleMagnitude() const;
    double sampleRate() const { return sampleRate_; }

  private:
    std::vector<Biquad> sections_;
    double sampleRate_ = 1.0;
};

// Butterworth filters of any order, their -3 dB point prewarped to cutoffHz.
FilterCascade designButterworthLowPass(int order, double cutoffHz, double sampleRate);
FilterCascade designButterworthHighPass(int order, double cutoffHz, double sampleRate);

}  // namespace vorelspin::meter
