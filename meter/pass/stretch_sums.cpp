/*
 * Adds up deviation samples in order and joins the sums of parts that follow one another. add and
 * pass extend a half-open range by one sample; merge takes a later range over and tells by its
 * result whether the two met, joining them even when they did not. figures turns the sums into a
 * stretch's figures, and a window's row goes through it too, with a drift reader and a spectrum of
 * its own. The plot's trace is kept apart from these sums and joins by interval number.
 */
#include "meter/pass/stretch_sums.h"

#include <algorithm>
#include <cstddef>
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

// The range grows although the tally does not, so end - first counts bridged samples too: ten
// samples from 100 on, three of them passed over, give the range [100, 110) and a tally of seven.
void StretchSums::pass(std::int64_t g, std::int64_t tenth, double bridgedRaw) {
    if (first < 0) {
        first = g;
    }
    end = g + 1;
    tenths.add(tenth, bridgedRaw);
}

// An empty stretch takes the later one's start and counts as followed. The later one must hold
// samples, since its end is taken as it stands. [0, 500) joined with [500, 900) gives [0, 900) and
// true; joined with [510, 900) it gives the same range and false.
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
    // The source points at this stretch's tally and at the caller's objects, so they have to stay
    // in place until figuresOf returns. The dropouts are not handed to it and are copied into the
    // result afterwards.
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

bool WindowSums::merge(WindowSums&& later) {
    // Tested before anything is changed: false from here leaves both windows as they were, while
    // false for a gap comes after the parts have been joined.
    if (later.index != index) {
        return false;
    }
    const bool follows = sums.merge(std::move(later.sums));
    spectrumCount += later.spectrumCount;
    full.merge(later.full);
    half.merge(later.half);
    lines.append(later.lines);
    // The joined window now ends where the later part does, so it takes that part's flag;
    // cutAtStart and firstSpectrum stay those of the earlier part.
    cutAtEnd = later.cutAtEnd;
    return follows;
}

std::optional<Figures> WindowSums::row(const PassLayout& layout,
                                       const FilterCascade& unweightedBand,
                                       const FigureSettings& settings) const {
    // Doubled rather than halving windowSamples, which would round an odd count down: of a window
    // of 5, 2 samples are too few (4 < 5) and 3 are enough. Bridged samples count towards the
    // half.
    if (2 * (sums.end - sums.first) < layout.windowSamples) {
        return std::nullopt;
    }
    // Started afresh on the window's own tenths, so the row's drift owes nothing to the windows
    // around it.
    DriftReader drift(layout.grid.deviationRate, layout.tenthSamples);
    drift.add(sums.tenths);
    const std::size_t length = spectrumFrameLength(static_cast<std::size_t>(spectrumCount));
    // The longest frames the window has room for: if full's frames were 4096 long, a length of
    // 4096 would pick full, a shorter one half, and 0 no spectrum at all.
    const WelchSpectrum* spectrum =
        length >= full.frameLength() ? &full : (length > 0 ? &half : nullptr);
    return sums.figures(layout, drift, sums.tenths, spectrum, &lines, unweightedBand, settings);
}

void PlotTrace::add(std::int64_t interval, double seconds, double unweighted, double weighted) {
    // The point stays the interval's first sample and just the range widens: 0.1, -0.3 and 0.2
    // leave the point at 0.1 and the range at -0.3 to 0.2. The test for an empty trace keeps
    // back() valid.
    if (interval == lastInterval && !timeSeconds.empty()) {
        unweightedLowPercent.back() = std::min(unweightedLowPercent.back(), unweighted);
        unweightedHighPercent.back() = std::max(unweightedHighPercent.back(), unweighted);
        weightedLowPercent.back() = std::min(weightedLowPercent.back(), weighted);
        weightedHighPercent.back() = std::max(weightedHighPercent.back(), weighted);
        return;
    }
    if (timeSeconds.empty()) {
        firstInterval = interval;
    }
    lastInterval = interval;
    timeSeconds.push_back(seconds);
    unweightedPercent.push_back(unweighted);
    weightedPercent.push_back(weighted);
    unweightedLowPercent.push_back(unweighted);
    unweightedHighPercent.push_back(unweighted);
    weightedLowPercent.push_back(weighted);
    weightedHighPercent.push_back(weighted);
}

void PlotTrace::merge(const PlotTrace& later) {
    if (later.timeSeconds.empty()) {
        return;
    }
    std::size_t from = 0;
    // If this trace ends in interval 7 and the later one starts in it, the later one's first entry
    // is folded into the last here and then skipped, so interval 7 keeps one entry and 8 is the
    // next appended.
    if (!timeSeconds.empty() && later.firstInterval == lastInterval) {
        // The interval a span's edge cuts: its min and max from both.
        unweightedLowPercent.back() =
            std::min(unweightedLowPercent.back(), later.unweightedLowPercent.front());
        unweightedHighPercent.back() =
            std::max(unweightedHighPercent.back(), later.unweightedHighPercent.front());
        weightedLowPercent.back() =
            std::min(weightedLowPercent.back(), later.weightedLowPercent.front());
        weightedHighPercent.back() =
            std::max(weightedHighPercent.back(), later.weightedHighPercent.front());
        from = 1;
    }
    appendFrom(later, from);
}

void PlotTrace::append(const PlotTrace& later) {
    appendFrom(later, 0);
}

void PlotTrace::appendFrom(const PlotTrace& later, std::size_t from) {
    // Nothing is left to append when the later trace held just the shared interval; lastInterval
    // is then right already.
    if (later.timeSeconds.size() <= from) {
        return;
    }
    if (timeSeconds.empty()) {
        firstInterval = later.firstInterval;
    }
    lastInterval = later.lastInterval;
    const auto tail = [from](std::vector<double>& to, const std::vector<double>& values) {
        to.insert(to.end(), values.begin() + static_cast<std::ptrdiff_t>(from), values.end());
    };
    tail(timeSeconds, later.timeSeconds);
    tail(unweightedPercent, later.unweightedPercent);
    tail(weightedPercent, later.weightedPercent);
    tail(unweightedLowPercent, later.unweightedLowPercent);
    tail(unweightedHighPercent, later.unweightedHighPercent);
    tail(weightedLowPercent, later.weightedLowPercent);
    tail(weightedHighPercent, later.weightedHighPercent);
}

// A negative factor would put each low above its high. The times are left alone.
void PlotTrace::scale(double factor) {
    for (std::vector<double>* values :
         {&unweightedPercent, &weightedPercent, &unweightedLowPercent, &unweightedHighPercent,
          &weightedLowPercent, &weightedHighPercent}) {
        for (double& value : *values) {
            value *= factor;
        }
    }
}

}  // namespace vorelspin::meter
