// Bilinear transform of analogue sections and the Butterworth prototypes.
#include "meter/weighting/iir_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorelspin::meter {
namespace {

constexpr double kPi = std::numbers::pi;

Biquad bilinear(const AnalogueSection& a, double sampleRate) {
    // s = k (1 - z^-1) / (1 + z^-1), k = 2 fs, multiplied through by (1 + z^-1)^2,
    // or by (1 + z^-1) for a first-order section: the second-order form would
    // put a pole on the unit circle at z = -1, cancelled only up to rounding.
    const double k = 2.0 * sampleRate;
    if (a.a2 == 0.0 && a.b2 == 0.0) {
        const double d0 = a.a1 * k + a.a0;
        Biquad section;
        section.b0 = (a.b1 * k + a.b0) / d0;
        section.b1 = (a.b0 - a.b1 * k) / d0;
        section.b2 = 0.0;
        section.a1 = (a.a0 - a.a1 * k) / d0;
        section.a2 = 0.0;
        return section;
    }
    const double k2 = k * k;
    const double n0 = a.b2 * k2 + a.b1 * k + a.b0;
    const double n1 = 2.0 * (a.b0 - a.b2 * k2);
    const double n2 = a.b2 * k2 - a.b1 * k + a.b0;
    const double d0 = a.a2 * k2 + a.a1 * k + a.a0;
    const double d1 = 2.0 * (a.a0 - a.a2 * k2);
    const double d2 = a.a2 * k2 - a.a1 * k + a.a0;
    Biquad section;
    section.b0 = n0 / d0;
    section.b1 = n1 / d0;
    section.b2 = n2 / d0;
    section.a1 = d1 / d0;
    section.a2 = d2 / d0;
    return section;
}

// The analogue Butterworth sections of an order, at angular cutoff w: pairs
// with 1 / Q = 2 sin((2k - 1) pi / 2n), and one real pole when the order is odd.
std::vector<AnalogueSection> butterworthSections(int order, double w, bool highPass) {
    std::vector<AnalogueSection> sections;
    for (int k = 1; k <= order / 2; ++k) {
        const double damping = 2.0 * std::sin(kPi * (2.0 * k - 1.0) / (2.0 * order));  // 1 / Q
        AnalogueSection section;
        section.a2 = 1.0;
        section.a1 = damping * w;
        section.a0 = w * w;
        (highPass ? section.b2 : section.b0) = highPass ? 1.0 : w * w;
        sections.push_back(section);
    }
    if (order % 2 == 1) {
        AnalogueSection section;
        section.a1 = 1.0;
        section.a0 = w;
        (highPass ? section.b1 : section.b0) = highPass ? 1.0 : w;
        sections.push_back(section);
    }
    return sections;
}

double prewarped(double cutoffHz, double sampleRate) {
    return 2.0 * sampleRate * std::tan(kPi * cutoffHz / sampleRate);
}

}  // namespace

std::complex<double> Biquad::response(double frequencyHz, double sampleRate) const {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * frequencyHz / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

FilterCascade::FilterCascade(const std::vector<AnalogueSection>& sections, double sampleRate)
    : sampleRate_(sampleRate) {
    for (const AnalogueSection& section : sections) {
        sections_.push_back(bilinear(section, sampleRate));
    }
}

void FilterCascade::scale(double gain) {
    if (sections_.empty()) {
        sections_.push_back(Biquad{});
    }
    sections_.front().b0 *= gain;
    sections_.front().b1 *= gain;
    sections_.front().b2 *= gain;
}

void FilterCascade::append(const FilterCascade& other) {
    sections_.insert(sections_.end(), other.sections_.begin(), other.sections_.end());
}

void FilterCascade::reset() {
    for (Biquad& section : sections_) {
        section.s1 = 0.0;
        section.s2 = 0.0;
    }
}

double FilterCascade::gainAt(double frequencyHz) const {
    std::complex<double> response = 1.0;
    for (const Biquad& section : sections_) {
        response *= section.response(frequencyHz, sampleRate_);
    }
    return std::abs(response);
}

double FilterCascade::slowestPoleMagnitude() const {
    double slowest = 0.0;
    for (const Biquad& section : sections_) {
        // The roots of z^2 + a1 z + a2: a complex pair of magnitude sqrt(a2),
        // or two real ones (one of them 0 in a first-order section).
        const double discriminant = section.a1 * section.a1 - 4.0 * section.a2;
        const double magnitude = discriminant < 0.0
                                     ? std::sqrt(section.a2)
                                     : 0.5 * (std::fabs(section.a1) + std::sqrt(discriminant));
        slowest = std::max(slowest, magnitude);
    }
    return slowest;
}

FilterCascade designButterworthLowPass(int order, double cutoffHz, double sampleRate) {
    return FilterCascade(butterworthSections(order, prewarped(cutoffHz, sampleRate), false),
                         sampleRate);
}

FilterCascade designButterworthHighPass(int order, double cutoffHz, double sampleRate) {
    return FilterCascade(butterworthSections(order, prewarped(cutoffHz, sampleRate), true),
                         sampleRate);
}

}  // namespace vorelspin::meter
