#include "meter/pass/stretch_sums.h"

#include <utility>

namespace vorelspin::meter {

void StretchSums::add(std::int64_t g, std::int64_t tenth, double raw,
                      const DeviationBands::Sample& bands, const DetectorInput& peaks) {
    if (first < 0) {
        first = g;
    }
    end = g + 1;
    tally.add(raw, bands, peaks);
    tenths.add(tenth, raw);
}

void StretchSums::pass(std::int64_t g, std::int64_t tenth, double bridgedRaw) {
    if (first < 0) {
        first = g;
    }
    end = g + 1;
    tenths.add(tenth, bridgedRaw);
}

bool StretchSums::merge(StretchSums&& later) {
    bool follows = true;
    if (first < 0) {
        first = later.first;
    } else {
        follows = later.first == end;
    }
    end = later.end;
    tally.merge(later.tally);
    later.tally = {};
    tenths.append(later.tenths);
    dropouts.insert(dropouts.end(), later.dropouts.begin(), later.dropouts.end());
    return follows;
}

Figures StretchSums::figures(const PassLayout& layout, const DriftReader& drift,
                             const TenthSums& allTenths, const WelchSpectrum* spectrum,
                             const LineSeries* lines, const FilterCascade& unweightedBand,
                             const FigureSettings& settings) const {
    StretchFigureSource source;
    source.startSeconds = layout.secondsAt(first);
    source.endSeconds = layout.secondsAt(end);
    source.carrierHz = layout.demodulator->carrierHz;
    source.tally = &tally;
    source.weightedPeak = twoSigmaOf(tally.weighted);
    source.unweightedPeak = twoSigmaOf(tally.unweighted);
    source.drift = &drift;
    source.tenths = &allTenths;
    source.tenthSamples = layout.tenthSamples;
    source.deviationRate = layout.grid.deviationRate;
    source.spectrum = spectrum;
    source.lines = lines;
    source.unweightedBand = &unweightedBand;
    Figures figures = figuresOf(source, settings);
    figures.dropouts = dropouts;
    return figures;
}

void PlotTrace::push(double seconds, double unweighted, double weighted) {
    timeSeconds.push_back(seconds);
    unweightedPercent.push_back(unweighted);
    weightedPercent.push_back(weighted);
}

void PlotTrace::append(const PlotTrace& later) {
    timeSeconds.insert(timeSeconds.end(), later.timeSeconds.begin(), later.timeSeconds.end());
    unweightedPercent.insert(unweightedPercent.end(), later.unweightedPercent.begin(),
                             later.unweightedPercent.end());
    weightedPercent.insert(weightedPercent.end(), later.weightedPercent.begin(),
                           later.weightedPercent.end());
}

void PlotTrace::scale(double factor) {
    for (double& value : unweightedPercent) {
        value *= factor;
    }
    for (double& value : weightedPercent) {
        value *= factor;
    }
}

}  // namespace vorelspin::meter
