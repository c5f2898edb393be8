// The tone is mixed to baseband with a local oscillator at its mean frequency,
// low-passed and decimated in one polyphase step, and its phase advance
// between two outputs is the mean frequency over that interval.
#include "meter/demodulation/frequency_demodulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "meter/demodulation/baseband_filter.h"
#include "meter/demodulation/windowed_sinc.h"

namespace vorelspin::meter {
namespace {

constexpr double kPi = std::numbers::pi;

// About 4 kHz: twice the band the weighting is defined over, far enough above
// it that the bilinear transform moves its 200 Hz point by only 0.07 dB, and
// low enough that all later filters cost little next to the mixing.
constexpr double kTargetDeviationRate = 4000.0;

// The baseband must pass the widest deviation the meter reads (10 %), a deck
// off speed by 5 % on top, and the sidebands of the fastest flutter: 20 % of
// the carrier plus 250 Hz, 880 Hz at 3150 Hz, keeps the fourth pair of
// sidebands of a 10 % deviation at 200 Hz (at +-800 Hz), whose loss would read
// that deviation 0.4 % low.
constexpr double kPassbandCarrierShare = 0.2;
constexpr double kPassbandMarginHz = 250.0;
// Below 500 Hz the passband stops short of the image at twice the carrier.
constexpr double kPassbandImageShare = 0.7;

// Everything the deviation band needs lies within the passband; the stopband
// starts at twice its width from the carrier.
constexpr double kStopbandPassbandShare = 2.0;

// The mixing image at twice the carrier has the tone's own level; 90 dB down
// it moves the weighted figure by less than 1e-5 %.
constexpr double kStopbandAttenuationDb = 90.0;

// Kaiser's design rules for that attenuation.
constexpr double kKaiserBeta = 0.1102 * (kStopbandAttenuationDb - 8.7);
constexpr std::size_t kMaxTaps = 8191;

// What the design must hold to read its figures: the fastest flutter weighed
// (200 Hz) beside the widest deviation the meter reads (10 % of the tone). The
// mixing image carries the same band, which must lie in the stopband, and
// between passband and stopband a transition of at least a fifth of the
// passband, the narrowest the tap budget is planned for.
constexpr double kFastestFlutterHz = 200.0;
constexpr double kWidestDeviationShare = 0.1;
constexpr double kNarrowestTransitionShare = 0.2;

double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 64; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-17 * sum) {
            break;
        }
    }
    return sum;
}

// Where the image at -2 fc lands in the sampled baseband, as a distance from DC.
double imageOffset(double sampleRate, double carrierHz) {
    const double image = std::fmod(2.0 * carrierHz, sampleRate);
    return std::min(image, sampleRate - image);
}

std::string hertz(double frequency) {
    char text[48];
    std::snprintf(text, sizeof text, "%.0f Hz", frequency);
    return text;
}

}  // namespace

double DemodulatorDesign::firstOutputOffset() const {
    // Output m of the low-pass covers samples [mR, mR + N - 1], centred at
    // mR + (N - 1) / 2; a frequency lies between two of them, and the
    // equaliser centres on the second frequency, so sample 0 is at m = 1.5.
    return 1.5 * decimation + 0.5 * static_cast<double>(taps.size() - 1);
}

std::size_t DemodulatorDesign::startupSamples() const {
    return taps.size() + 3 * static_cast<std::size_t>(decimation);
}

// The limits that follow, with the passband P = min(0.2 fc + 250, 0.7 fc):
// - P holds 200 Hz beside 10 % of the tone from fc = 200 / (0.7 - 0.1) Hz up,
//   333.3 Hz;
// - the image, rate - 2 fc above DC for tones over a quarter of the rate,
//   keeps its 200 Hz + 0.1 fc beyond a stopband of 1.2 P while
//   rate - 2 fc >= 0.34 fc + 500, that is fc <= (rate - 500) / 2.34: 3205 Hz at
//   8 kHz, 18632 Hz at 44.1 kHz, 20299 Hz at 48 kHz, 0.43 of the rate at
//   192 kHz and above; only the weak outer sidebands of a 10 % deviation at
//   200 Hz may then reach the transition band, and at that limit it still
//   reads within 0.3 % of the theory;
// - the taps, 82.05 rate / (14.36 (2 fc - 2 P)) + 1 for the image at 2 fc,
//   stay within 8191 for fc >= rate / 860 below 500 Hz (P = 0.7 fc) and
//   fc >= (rate / 1433.5 + 500) / 1.6 above: no further limit up to 192 kHz,
//   447 Hz at 384 kHz, 647 Hz at 768 kHz.
Result<DemodulatorDesign> designDemodulator(double sampleRate, double carrierHz) {
    DemodulatorDesign design;
    design.sampleRate = sampleRate;
    design.carrierHz = carrierHz;
    design.passbandHz = std::min(kPassbandCarrierShare * carrierHz + kPassbandMarginHz,
                                 kPassbandImageShare * carrierHz);
    const std::string tone = "a " + hertz(carrierHz) + " tone";
    const std::string rate = "the " + hertz(sampleRate) + " sample rate";
    if (design.passbandHz < kFastestFlutterHz + kWidestDeviationShare * carrierHz) {
        const double lowest =
            std::ceil(kFastestFlutterHz / (kPassbandImageShare - kWidestDeviationShare));
        return Failure{FailureKind::unmeasurable,
                       tone + " at " + rate + " is too low to measure: flutter to 200 Hz needs " +
                           hertz(lowest) + " or more"};
    }
    const double image = imageOffset(sampleRate, carrierHz);
    const double narrowestStopband = (1.0 + kNarrowestTransitionShare) * design.passbandHz;
    if (image - (kFastestFlutterHz + kWidestDeviationShare * carrierHz) < narrowestStopband) {
        return Failure{FailureKind::unmeasurable,
                       tone + " is too close to half " + rate + " to measure"};
    }
    // Only the tone may reach the phase: a recording's dc offset lies the
    // tone's own frequency below it in the baseband, mains hum and its
    // harmonics just inside that, the tone's second harmonic as far above.
    // A stopband from twice the passband on, short of all three for tones
    // from 833 Hz up, takes them 90 dB down before the decimation can fold
    // them into the deviation. Where the image at twice the carrier is nearer
    // still it sets the stopband; where the taps for the narrower transition
    // would pass their budget (low tones at the highest rates) the stopband
    // widens to what the budget holds (a tap short of it, for the rounding),
    // never beyond the image's.
    const double widestStopband = std::max(image - design.passbandHz, narrowestStopband);
    const double affordableStopband =
        design.passbandHz +
        (kStopbandAttenuationDb - 7.95) / (14.36 * static_cast<double>(kMaxTaps - 2)) * sampleRate;
    design.stopbandHz = std::min(
        widestStopband, std::max({kStopbandPassbandShare * design.passbandHz, narrowestStopband,
                                  affordableStopband}));
    // The baseband is complex, so a deviation rate of twice the passband
    // holds it without folding; the target rate is higher still.
    const double minimumRate = 2.5 * design.passbandHz;
    int decimation = static_cast<int>(std::floor(sampleRate / kTargetDeviationRate + 0.5));
    while (decimation > 1 && sampleRate / decimation < minimumRate) {
        --decimation;
    }
    design.decimation = std::max(decimation, 1);
    design.deviationRate = sampleRate / design.decimation;

    const double transition = (design.stopbandHz - design.passbandHz) / sampleRate;
    const double estimate = (kStopbandAttenuationDb - 7.95) / (14.36 * transition) + 1.0;
    if (!(estimate <= static_cast<double>(kMaxTaps))) {
        return Failure{FailureKind::unmeasurable, tone + " is too low for " + rate + " to measure"};
    }
    std::size_t length = static_cast<std::size_t>(estimate);
    length |= 1u;  // odd: a whole-sample delay
    const double cutoff = 0.5 * (design.passbandHz + design.stopbandHz) / sampleRate;
    const double centre = 0.5 * static_cast<double>(length - 1);
    const double windowNorm = besselI0(kKaiserBeta);
    // Unit gain at dc: the carrier keeps its amplitude.
    design.taps = windowedSincTaps(length, cutoff, [&](std::size_t i) {
        const double r = centre > 0.0 ? (static_cast<double>(i) - centre) / centre : 0.0;
        return besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / windowNorm;
    });
    return design;
}

FrequencyDemodulator::FrequencyDemodulator(const DemodulatorDesign& design)
    : design_(design),
      taps_(design.taps.begin(), design.taps.end()),
      phaseScale_(design.deviationRate / (2.0 * kPi * design.carrierHz)) {
    const double step = -2.0 * kPi * design.carrierHz / design.sampleRate;
    for (std::size_t k = 0; k < kGroup; ++k) {
        stepRe_[k] = std::cos(step * static_cast<double>(k));
        stepIm_[k] = std::sin(step * static_cast<double>(k));
    }
    groupStepRe_ = std::cos(step * static_cast<double>(kGroup));
    groupStepIm_ = std::sin(step * static_cast<double>(kGroup));
}

void FrequencyDemodulator::takeBasebandSample(std::complex<double> z, Output& out) {
    // Each sample's magnitude once: it is the later one of this output's pair
    // and the earlier one of the next's.
    const double magnitude = std::abs(z);
    if (havePrevious_) {
        // The oscillator turns at -fc, so the tone's advance beyond the
        // carrier is the baseband phase advance itself.
        const double advanceRe = z.real() * previous_.real() + z.imag() * previous_.imag();
        const double advanceIm = z.imag() * previous_.real() - z.real() * previous_.imag();
        const double relative = std::atan2(advanceIm, advanceRe) * phaseScale_;
        if (historyCount_ == 2) {
            // The phase difference is the mean frequency over one output
            // interval: a boxcar, sinc(f / rate), 0.41 % low at 200 Hz for
            // a 4 kHz rate. (-1, 26, -1) / 24 is its inverse to second
            // order, leaving 5e-5 at 200 Hz.
            out.raw.push_back(history_[1]);
            out.deviation.push_back((26.0 * history_[1] - history_[0] - relative) / 24.0);
            out.level.push_back(std::min(magnitudes_[0], magnitudes_[1]));
        }
        history_[0] = history_[1];
        history_[1] = relative;
        magnitudes_[0] = previousMagnitude_;
        magnitudes_[1] = magnitude;
        historyCount_ = std::min(historyCount_ + 1, 2);
    }
    previous_ = z;
    previousMagnitude_ = magnitude;
    havePrevious_ = true;
}

// A whole group two samples to an instruction where SSE2 is there: each
// lane rounds as the scalar products and sums of a group's part do.
void FrequencyDemodulator::mixWholeGroup(const double* samples, std::size_t stride, double* outI,
                                         double* outQ) const {
#if defined(__SSE2__)
    const __m128d oscillatorRe = _mm_set1_pd(oscillatorRe_);
    const __m128d oscillatorIm = _mm_set1_pd(oscillatorIm_);
    for (std::size_t k = 0; k < kGroup; k += 2) {
        const __m128d stepRe = _mm_loadu_pd(stepRe_ + k);
        const __m128d stepIm = _mm_loadu_pd(stepIm_ + k);
        const __m128d re =
            _mm_sub_pd(_mm_mul_pd(oscillatorRe, stepRe), _mm_mul_pd(oscillatorIm, stepIm));
        const __m128d im =
            _mm_add_pd(_mm_mul_pd(oscillatorRe, stepIm), _mm_mul_pd(oscillatorIm, stepRe));
        const __m128d x = _mm_set_pd(samples[(k + 1) * stride], samples[k * stride]);
        _mm_storeu_pd(outI + k, _mm_mul_pd(x, re));
        _mm_storeu_pd(outQ + k, _mm_mul_pd(x, im));
    }
#else
    for (std::size_t k = 0; k < kGroup; ++k) {
        const double x = samples[k * stride];
        outI[k] = x * (oscillatorRe_ * stepRe_[k] - oscillatorIm_ * stepIm_[k]);
        outQ[k] = x * (oscillatorRe_ * stepIm_[k] + oscillatorIm_ * stepRe_[k]);
    }
#endif
}

void FrequencyDemodulator::push(const double* samples, std::size_t count, std::size_t stride,
                                Output& out) {
    const std::size_t kept = mixedI_.size();
    mixedI_.resize(kept + count);
    mixedQ_.resize(kept + count);
    double* outI = mixedI_.data() + kept;
    double* outQ = mixedQ_.data() + kept;
    // The oscillator stands at the start of the current group; a sample k
    // into the group is mixed with it turned by k steps. A push may end in
    // the middle of a group: the next one goes on from there.
    for (std::size_t i = 0; i < count;) {
        const std::size_t first = groupPosition_;
        const std::size_t n = std::min(kGroup - first, count - i);
        if (n == kGroup) {
            mixWholeGroup(samples + i * stride, stride, outI + i, outQ + i);
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                const double x = samples[(i + k) * stride];
                const double re =
                    oscillatorRe_ * stepRe_[first + k] - oscillatorIm_ * stepIm_[first + k];
                const double im =
                    oscillatorRe_ * stepIm_[first + k] + oscillatorIm_ * stepRe_[first + k];
                outI[i + k] = x * re;
                outQ[i + k] = x * im;
            }
        }
        i += n;
        groupPosition_ += n;
        if (groupPosition_ < kGroup) {
            break;
        }
        groupPosition_ = 0;
        const double nextRe = oscillatorRe_ * groupStepRe_ - oscillatorIm_ * groupStepIm_;
        const double nextIm = oscillatorRe_ * groupStepIm_ + oscillatorIm_ * groupStepRe_;
        oscillatorRe_ = nextRe;
        oscillatorIm_ = nextIm;
        // The rotation's rounding would slowly change its length; its phase
        // error stays far below anything measured.
        if (++groupsSinceNormalised_ == kGroupsPerNormalisation) {
            groupsSinceNormalised_ = 0;
            const double length = std::hypot(oscillatorRe_, oscillatorIm_);
            oscillatorRe_ /= length;
            oscillatorIm_ /= length;
        }
    }

    const std::size_t taps = design_.taps.size();
    const auto step = static_cast<std::size_t>(design_.decimation);
    const double* h = taps_.data();
    // Every output whose samples are all there, many to a call: the kernel
    // shares each load of the taps between neighbouring outputs.
    std::complex<double> outputs[kOutputsPerCall];
    while (nextOutputStart_ + taps <= mixedI_.size()) {
        const std::size_t complete = (mixedI_.size() - nextOutputStart_ - taps) / step + 1;
        const std::size_t taken = std::min(complete, kOutputsPerCall);
        basebandOutputs(h, mixedI_.data() + nextOutputStart_, mixedQ_.data() + nextOutputStart_,
                        taps, step, taken, outputs);
        nextOutputStart_ += taken * step;
        for (std::size_t j = 0; j < taken; ++j) {
            takeBasebandSample(outputs[j], out);
        }
    }
    // Keep only what the next outputs need.
    const std::size_t consumed = std::min(nextOutputStart_, mixedI_.size());
    if (consumed > 0) {
        mixedI_.erase(mixedI_.begin(), mixedI_.begin() + static_cast<std::ptrdiff_t>(consumed));
        mixedQ_.erase(mixedQ_.begin(), mixedQ_.begin() + static_cast<std::ptrdiff_t>(consumed));
        nextOutputStart_ -= consumed;
    }
}

}  // namespace vorelspin::meter
