// The records the pass adds up as it reads: the sums of a stretch of its
// deviation samples (a run's piece in a span, a timeline window, a segment
// being joined), which merge in order and give the stretch's figures, and
// the plot's trace, which appends.
#pragma once

#include <cstdint>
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

// One plot point per plot step: its time and the two bands, in percent.
struct PlotTrace {
    std::vector<double> timeSeconds;
    std::vector<double> unweightedPercent;
    std::vector<double> weightedPercent;

    void push(double seconds, double unweighted, double weighted);
    void append(const PlotTrace& later);
    // The bands times `factor`: relative to a stretch's own mean speed.
    void scale(double factor);
};

}  // namespace vorelspin::meter
