// The lines of the deviation's spectrum as a person would read them: each
// peak of the Welch spectrum refined over the whole stretch, so that a line
// reads at its own rate and amplitude, on a bin or between two, and two lines
// a few 1/T apart are told apart in a stretch of T seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "meter/statistics/deviation_spectrum.h"
#include "meter/statistics/stretch_figures.h"

namespace vorelspin::meter {

// The spectrum samples low-passed and decimated once more, to about 500 Hz:
// the lines reach 200 Hz, and an hour of them is 14 MB a channel where the
// spectrum samples themselves would be 58 MB. A Blackman-windowed sinc,
// cut off at the new half rate, passes 200 Hz and stops what would fold
// onto it (74 dB); its gain at a line is divided out.
class LineFilter {
  public:
    explicit LineFilter(double spectrumRate);

    int decimation() const { return decimation_; }
    double rate() const { return rate_; }
    std::size_t length() const { return taps_.size(); }
    // The line sample made of length() spectrum samples from `oldest` on.
    double apply(const double* oldest) const;
    double gainAt(double frequencyHz) const;

  private:
    int decimation_ = 1;
    double spectrumRate_ = 1.0;
    double rate_ = 1.0;
    std::vector<double> taps_;
};

// The line samples of a stretch, on the pass's grid: line sample m is the
// filter's output ending at spectrum sample m x decimation, whichever span
// computes it, so that the samples of the pieces of a stretch append.
struct LineSeries {
    std::int64_t first = 0;
    std::vector<double> values;

    // Sample m is the next one, or the first.
    void push(std::int64_t m, double value);
    // A later stretch that follows on; one that does not is not taken.
    void append(const LineSeries& later);
};

// How a line's reading becomes the figure: its amplitude in percent of the
// mean speed, the band's and the filter's gains divided out.
using LinePercent = std::function<double(double frequencyHz, double amplitude)>;

inline constexpr std::size_t kMostLines = 5;
inline constexpr double kLeastLinePercent = 0.001;

// Up to kMostLines lines between lowHz and highHz, strongest first: the
// Welch spectrum's peaks as candidates, each refined over the whole series
// with a Hann-weighted single-frequency fit; none below kLeastLinePercent,
// none less than 10 dB above the spectrum's local floor.
std::vector<SpectrumPeak> spectrumLines(const WelchSpectrum& spectrum, const LineSeries& series,
                                        const LineFilter& filter, double lowHz, double highHz,
                                        const LinePercent& percent);

}  // namespace vorelspin::meter
