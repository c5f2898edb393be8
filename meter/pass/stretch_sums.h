// The records the pass adds up as it reads: the sums of a stretch of its
// deviation samples (a run's piece in a span, a timeline window, a segment
// being joined), which merge in order and give the stretch's figures, and
// the plot's trace, which appends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "meter/pass/pass_layout.h"
#include "meter/statistics/deviation_bands.h"
#include "meter/statistics/deviation_spectrum.h"
#include "meter/statistics/stretch_figures.h"
#include "meter/statistics/stretch_statistics.h"

namespace vorelspin::meter {

struct StretchSums {
    std::int64_t first = -1;  // deviation samples summed: [first, end); none yet: -1
    std::int64_t end = 0;
    DeviationTally tally;
    TenthSums tenths;
    std::vector<Dropout> dropouts;  // bridged within the stretch, in order

    bool empty() const { return first < 0; }
    // Sample g, the next one after the last summed, of tenth `tenth`.
    void add(std::int64_t g, std::int64_t tenth, double raw, const DeviationBands::Sample& bands,
             const DetectorInput& peaks);
    // Sample g held out for a dropout: the stretch goes on over it, in no
    // tally. Its tenth takes the raw deviation on the bridge's line, so that
    // the drift band is carried across a dropout as the other bands are: the
    // mean of a tenth's good samples alone, a part of a 4 Hz wow's cycle,
    // moved the drift by up to 1.5 % where the line moves it by 0.7 %.
    void pass(std::int64_t g, std::int64_t tenth, double bridgedRaw);
    // Takes over a later stretch's sums (its histograms are let go): false
    // when it does not follow on from this one's last sample.
    bool merge(StretchSums&& later);
    // The figures of the stretch read on the layout's grid and demodulator,
    // with the drift, every tenth of the stretch (its own `tenths` may hold
    // only the last), the spectrum (may be null), the line samples the lines
    // are refined over, and the band both were read through.
    Figures figures(const PassLayout& layout, const DriftReader& drift, const TenthSums& allTenths,
                    const WelchSpectrum* spectrum, const LineSeries* lines,
                    const FilterCascade& unweightedBand, const FigureSettings& settings) const;
};

// A timeline window being summed: whole within one span, or in parts, one
// from each span its samples fall in, merged in span order.
struct WindowSums {
    std::int64_t index = 0;
    StretchSums sums;
    std::int64_t firstSpectrum = 0;  // its first spectrum sample: its frames are counted from it
    std::int64_t spectrumCount = 0;
    WelchSpectrum full;       // frames of a whole window's length
    WelchSpectrum half;       // and of half that, for a window cut short by its run
    LineSeries lines;         // for the lines' fit over the whole window
    bool cutAtStart = false;  // its first samples are an earlier span's
    bool cutAtEnd = false;    // its last are a later span's

    // Takes over the next span's part of the same window: false when it is
    // another window or does not follow on.
    bool merge(WindowSums&& later);
    // Its timeline row, when its run covers at least half of it.
    std::optional<Figures> row(const PassLayout& layout, const FilterCascade& unweightedBand,
                               const FigureSettings& settings) const;
};

// The plot's trace, one entry per plot interval (the plotFrames frames a
// point stands for) that holds a kept sample: its first kept sample's time
// and value in both bands (the point), and the least and greatest of both
// bands over every kept sample in it, in percent, so that a long trace does
// not step over what lies between its points.
struct PlotTrace {
    std::vector<double> timeSeconds;
    std::vector<double> unweightedPercent;
    std::vector<double> weightedPercent;
    std::vector<double> unweightedLowPercent, unweightedHighPercent;
    std::vector<double> weightedLowPercent, weightedHighPercent;
    // The plot intervals of the first and the last entry; none yet: -1.
    std::int64_t firstInterval = -1;
    std::int64_t lastInterval = -1;

    // A kept sample of plot interval `interval`, at or after the last one's.
    void add(std::int64_t interval, double seconds, double unweighted, double weighted);
    // Takes on the next piece of the same stretch: an interval the two
    // share has the earlier's point and the range of both.
    void merge(const PlotTrace& later);
    // Appends another stretch's trace: its intervals stay its own.
    void append(const PlotTrace& later);
    // The bands times `factor` (positive): relative to a stretch's own mean speed.
    void scale(double factor);

  private:
    void appendFrom(const PlotTrace& later, std::size_t from);
};

}  // namespace vorelspin::meter
