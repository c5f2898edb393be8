// Quadrature demodulation of the test tone into its relative speed deviation,
// sampled at a deviation rate near 4 kHz that follows from the file's rate.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "meter/demodulation/baseband_filter.h"

#include "result/result.h"

namespace vorelspin::meter {

struct DemodulatorDesign {
    double sampleRate = 0.0;     // of the recording
    double carrierHz = 0.0;      // the local oscillator: the tone's mean frequency
    int decimation = 1;          // recording samples per deviation sample
    double deviationRate = 0.0;  // sampleRate / decimation
    double passbandHz = 0.0;     // half-width of the baseband kept around the carrier
    double stopbandHz = 0.0;     // where the mixing image starts
    std::vector<double> taps;    // the low-pass before decimation, odd length

    // Recording samples from the first sample fed to the centre of deviation
    // sample 0; sample j lies decimation x j later.
    double firstOutputOffset() const;
    // Recording samples needed before the first deviation sample is complete.
    std::size_t startupSamples() const;
};

// An unmeasurable Failure, its message naming the tone, the rate and why
// ("a 3500 Hz tone is too close to half the 8000 Hz sample rate to measure"),
// where no design reads the widest deviation at 200 Hz without the mixing
// image or a starved filter in the figures.
Result<DemodulatorDesign> designDemodulator(double sampleRate, double carrierHz);

// Feeds one channel's samples (any stride) and yields the relative deviation
// e = f / carrier - 1 (in the carrier's own units), plus the same sample
// corrected for the droop of the phase difference ("deviation").
class FrequencyDemodulator {
  public:
    explicit FrequencyDemodulator(const DemodulatorDesign& design);

    const DemodulatorDesign& design() const { return design_; }

    struct Output {
        std::vector<double> raw;        // mean frequency between two outputs, relative
        std::vector<double> deviation;  // the same, equalised flat to 200 Hz and beyond
        // The tone's level there: the lesser magnitude of the two baseband
        // samples whose phase difference is the sample's frequency.
        std::vector<double> level;
    };

    // Appends to `out` every deviation sample that the new samples complete.
    void push(const double* samples, std::size_t count, std::size_t stride, Output& out);

  private:
    // One output of the low-pass: its phase advance on the one before is the
    // next relative frequency.
    void takeBasebandSample(std::complex<double> z, Output& out);
    // The kGroup samples of a group from its first, mixed into outI and outQ.
    void mixWholeGroup(const double* samples, std::size_t stride, double* outI,
                       double* outQ) const;

    DemodulatorDesign design_;
    // The oscillator e^{-j 2 pi fc n / fs} advances a group of samples at a
    // time: within a group each sample is the group's start times a power of
    // the step, so the products do not wait on each other.
    static constexpr std::size_t kGroup = 8;
    // The oscillator's length is restored every 8192 samples.
    static constexpr std::size_t kGroupsPerNormalisation = 8192 / kGroup;
    double oscillatorRe_ = 1.0;
    double oscillatorIm_ = 0.0;
    double stepRe_[kGroup] = {};
    double stepIm_[kGroup] = {};
    double groupStepRe_ = 1.0;
    double groupStepIm_ = 0.0;
    // Where the next sample falls in its group of kGroup, and how many groups
    // have passed since the oscillator's length was last restored: both carry
    // over from one push to the next, so that every sample meets the same
    // arithmetic however the recording is cut into pushes.
    std::size_t groupPosition_ = 0;
    std::size_t groupsSinceNormalised_ = 0;
    BasebandSamples taps_;  // the design's, on a line of their own
    BasebandSamples mixedI_;
    BasebandSamples mixedQ_;
    // The low-pass's outputs taken from one call, at most.
    static constexpr std::size_t kOutputsPerCall = 64;
    std::size_t nextOutputStart_ = 0;  // index in mixed_ of the next output's first sample
    std::complex<double> previous_ = 0.0;
    double previousMagnitude_ = 0.0;
    bool havePrevious_ = false;
    double phaseScale_ = 0.0;         // radians per sample to relative frequency
    double history_[2] = {0.0, 0.0};  // the two latest relative frequencies
    double magnitudes_[2] = {0.0, 0.0};  // of the baseband samples behind history_[1]
    int historyCount_ = 0;
};

}  // namespace vorelspin::meter
