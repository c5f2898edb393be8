// What is summed over a stretch of deviation samples (a segment, a part of
// one, a timeline window), and the figures read from those sums. Every sum
// here adds across parts exactly or in a fixed order, so that a recording
// measured in parallel spans reads the same for any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "meter/statistics/deviation_bands.h"
#include "meter/statistics/deviation_histogram.h"
#include "meter/statistics/deviation_spectrum.h"
#include "meter/statistics/spectrum_lines.h"
#include "meter/statistics/stretch_figures.h"

namespace vorelspin::meter {

// The two-sigma detector reads each band at four times the deviation rate:
// at 4 kHz a 200 Hz modulation has exactly 20 samples per period, always at
// the same phases, and the 95th percentile of so few phases can miss the
// sinusoid's by 2 %. Four-point Lagrange interpolation at the quarter points
// (exact for cubics, 4e-4 off at 200 Hz) gives 80 phases: at most 0.3 %.
struct DetectorInput {
    double weighted[4];
    double unweighted[4];
};

DetectorInput interpolatedPeaks(const DeviationBands::Sample& before,
                                const DeviationBands::Sample& here,
                                const DeviationBands::Sample& next,
                                const DeviationBands::Sample& after);

// Sums and distributions of the deviation. `raw` is relative to the local
// oscillator; the bands are taken of it.
struct DeviationTally {
    std::uint64_t count = 0;
    double sumRaw = 0.0;
    double sumWeighted2 = 0.0;
    double sumUnweighted2 = 0.0;
    double sumWow2 = 0.0;
    double sumFlutter2 = 0.0;
    DeviationHistogram weighted;
    DeviationHistogram unweighted;

    void add(double raw, const DeviationBands::Sample& bands, const DetectorInput& peaks);
    void merge(const DeviationTally& other);
    // The mean deviation from the local oscillator (0 for an empty tally).
    double meanRaw() const;
};

// The raw deviation summed over tenths of a second (`tenthSamples` deviation
// samples each, counted from sample 0 of the pass), which is all that drift
// needs: ten tenths make a one-second step, and the drift band is filtered
// at ten per second.
struct TenthSums {
    std::int64_t first = 0;  // tenth index of sums[0]
    std::vector<double> sums;
    std::vector<std::uint32_t> counts;

    void add(std::int64_t tenth, double raw);
    // Appends a later stretch's tenths; the tenth they share is added.
    void append(const TenthSums& later);
};

inline constexpr int kTenthsPerStep = 10;

// Drift read from whole tenths in order: the range of the mean speed over
// whole one-second steps (the drift span), and the RMS of the 0.05-0.5 Hz band. The band runs
// on the tenths' means minus the first tenth's, from rest; the response to
// the rest of the offset, a step, is known, and is taken out once the mean is
// known: the RMS is that of the band of the deviation from the stretch's own
// mean, however far that mean lies from the oscillator.
class DriftReader {
  public:
    DriftReader() = default;
    DriftReader(double deviationRate, std::int64_t tenthSamples);

    // The tenths of a stretch in order, the partial ones at its edges
    // included: those are left out, and so is any step they touch.
    void add(const TenthSums& tenths, std::size_t from, std::size_t to);
    void add(const TenthSums& tenths) { add(tenths, 0, tenths.sums.size()); }

    // Highest minus lowest one-second mean (relative to the oscillator), when
    // there are at least two steps.
    std::optional<double> stepRange() const;
    // The RMS of the drift band of (raw - meanRaw), when the whole tenths
    // cover at least minimumSeconds.
    std::optional<double> bandRms(double meanRaw, double minimumSeconds) const;

  private:
    void addWhole(std::int64_t tenth, double mean);

    // The band's sums over an unbroken run of whole tenths: a missing tenth
    // starts the band again, and each run is corrected for its own origin.
    struct Series {
        double origin = 0.0;  // its first tenth's mean
        std::uint64_t tenths = 0;
        double sumY2 = 0.0, sumYS = 0.0, sumS2 = 0.0;
    };

    FilterCascade band_;
    FilterCascade stepResponse_;  // the same band, fed ones
    std::int64_t tenthSamples_ = 1;
    double tenthRate_ = 10.0;
    std::int64_t nextTenth_ = 0;
    std::vector<Series> series_;
    // The step being summed.
    std::int64_t step_ = -1;
    int stepTenths_ = 0;
    double stepSum_ = 0.0;
    double lowest_ = 0.0, highest_ = 0.0;
    std::size_t steps_ = 0;
};

// Where the figures of a stretch come from.
struct StretchFigureSource {
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    double carrierHz = 0.0;  // the local oscillator the raw deviation is relative to
    const DeviationTally* tally = nullptr;
    double weightedPeak = 0.0;  // two-sigma, relative to the oscillator
    double unweightedPeak = 0.0;
    const DriftReader* drift = nullptr;
    // Every tenth of the stretch, for the once-per-revolution lock-in (may
    // be null), and the deviation samples a tenth holds at what rate.
    const TenthSums* tenths = nullptr;
    std::int64_t tenthSamples = 1;
    double deviationRate = 1.0;
    const WelchSpectrum* spectrum = nullptr;        // may be empty or null
    const LineSeries* lines = nullptr;              // the lines are refined over it
    const FilterCascade* unweightedBand = nullptr;  // for the lines' gain
};

inline double toPercent(double relative) {
    return 100.0 * relative;
}

// A spectrum line's amplitude read through a band, divided by the band's
// gain there, so that a line at 0.3 Hz reads its own amplitude; 0 where the
// band passes nothing to divide.
double throughBand(const FilterCascade& band, double frequencyHz, double amplitude);

// The amplitude of the raw deviation at exactly rateHz (relative to the
// oscillator, like the raw deviation), read from the stretch's whole tenths
// over as many whole revolutions as the first unbroken run of them holds: a
// lock-in, Hann-weighted so that a line beside the rate leaks little into it,
// and divided by a tenth's own averaging at that rate. Empty with fewer than
// two revolutions.
std::optional<double> lockInAmplitude(const TenthSums& tenths, std::int64_t tenthSamples,
                                      double deviationRate, double rateHz);

// Labels each line with the part whose rate, or twice or three times it,
// lies within 1.5 % of the line's ("motor x2"), the nearest when several
// do; the parts' rates are scaled by `speed`, the deck's own.
void labelLines(std::vector<SpectrumPeak>& lines, const std::vector<MachinePart>& parts,
                double speed);

// The two-sigma peak: the 95th percentile of the magnitudes.
double twoSigmaOf(const DeviationHistogram& histogram);

// Whether a speed error (in percent) is far enough from the nominal tone for
// the report to point it out: over 3 % either way, judged on the error as the
// report shows it, rounded to 0.001 %, so that +3.000 % and -3.000 % are
// judged alike.
bool isFarFromNominal(double speedErrorPercent);

// The figures, every deviation taken relative to the stretch's own mean
// speed.
Figures figuresOf(const StretchFigureSource& source, const FigureSettings& settings);

}  // namespace vorelspin::meter
