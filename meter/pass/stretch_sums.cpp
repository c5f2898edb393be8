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
    return figuresOf(source, settings);
}

bool WindowSums::merge(WindowSums&& later) {
    if (later.index != index) {
        return false;
    }
    const bool follows = sums.merge(std::move(later.sums));
    spectrumCount += later.spectrumCount;
    full.merge(later.full);
    half.merge(later.half);
    lines.append(later.lines);
    cutAtEnd = later.cutAtEnd;
    return follows;
}

std::optional<Figures> WindowSums::row(const PassLayout& layout,
                                       const FilterCascade& unweightedBand,
                                       const FigureSettings& settings) const {
    if (2 * (sums.end - sums.first) < layout.windowSamples) {
        return std::nullopt;
    }
    DriftReader drift(layout.grid.deviationRate, layout.tenthSamples);
    drift.add(sums.tenths);
    const std::size_t length = spectrumFrameLength(static_cast<std::size_t>(spectrumCount));
    const WelchSpectrum* spectrum =
        length >= full.frameLength() ? &full : (length > 0 ? &half : nullptr);
    return sums.figures(layout, drift, sums.tenths, spectrum, &lines, unweightedBand, settings);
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
