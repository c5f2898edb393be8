#include "meter/pass/pass_layout.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "meter/statistics/deviation_bands.h"

namespace vorelspin::meter {
namespace {

// Segment edges come from 0.1 s survey blocks; a block at an edge may be part
// silence, so the demodulation starts and ends two blocks inside.
constexpr double kEdgeTrimSeconds = 0.2;
// The band filters start at rest on the deviation less its mean over the
// first seconds, so their start-up is small; after this long the slowest
// pole (the unweighted band's, at 0.2 Hz) is down to 0.39 of it, and the
// known answers from 0.2 Hz up read within 0.1 % of the theory.
constexpr double kSettleSeconds = 1.5;
// A span of a measuring pass starts its band filters from rest, where one
// unbroken reading has them in the state its past left; what they hold of
// that start fades as the slowest pole's magnitude to the power of the
// samples since (the unweighted band's 0.2 Hz pair, damping 0.5: as exp(-2 pi
// 0.2 Hz t / 2), 44 s to this share). A thousandth of the 1e-9 to which the
// spans' figures agree with one reading's: the start-up is of the size of the
// deviation itself, and the figures that carry it longest (the unweighted
// band's two-sigma, its lines, the wow) carry it at most ten times over.
// Drift, whose 0.05 Hz band would need far longer, is filtered when the spans
// are joined, in order, from their tenth-second sums.
constexpr double kStartUpLeft = 1e-12;
// The survey cuts its spans on a grid near the demodulator's 4 kHz.
constexpr double kSurveyGridHz = 4000.0;
// Deviation samples for the bands' start-up to fade to kStartUpLeft: from the
// slowest pole of any band at this rate.
std::int64_t bandStartUpSamples(double deviationRate) {
    const DeviationBands bands(deviationRate);
    double slowest = 0.0;
    for (const FilterCascade* band :
         {&bands.weighting, &bands.unweighted, &bands.wow, &bands.flutter}) {
        slowest = std::max(slowest, band->slowestPoleMagnitude());
    }
    // The bands are stable at any deviation rate a design has (poles within
    // the unit circle); the bound keeps the count finite all the same.
    slowest = std::clamp(slowest, kStartUpLeft, 1.0 - 1e-12);
    return static_cast<std::int64_t>(std::ceil(std::log(kStartUpLeft) / std::log(slowest)));
}

// What a span reads before its own frames, so that every spectrum frame that
// ends in its own samples is cut by it, from samples its bands have settled
// for: the run its survey opens at the first block read is trimmed, its
// demodulator's first sample is centred firstOutputOffset later (its own
// samples are counted from their centres), the start-up fades (longer than
// the settling) and then the longest frame, of two deviation samples per
// spectrum sample; one deviation sample more for the grid the demodulator
// starts on, and one for the spectrum's.
std::uint64_t warmUpFramesOf(const DeviationGrid& grid, std::uint64_t trimFrames,
                             std::int64_t startUp) {
    const auto samples = static_cast<std::uint64_t>(
        startUp + kSpectrumDecimation * static_cast<std::int64_t>(kMaxSpectrumFrame) + 2);
    return trimFrames + static_cast<std::uint64_t>(std::ceil(grid.firstOutputOffset)) +
           samples * static_cast<std::uint64_t>(grid.decimation);
}

}  // namespace

std::uint64_t PassLayout::keptTailFrames() const {
    return static_cast<std::uint64_t>(grid.filterReach) +
           4 * static_cast<std::uint64_t>(grid.decimation) + trimFrames;
}

std::int64_t PassLayout::settledAfter() const {
    return std::max<std::int64_t>(1, settleSamples);
}

std::int64_t PassLayout::firstOutputOf(std::uint64_t runFirstFrame) const {
    const auto step = static_cast<std::uint64_t>(grid.decimation);
    return static_cast<std::int64_t>((runFirstFrame + trimFrames + step - 1) / step);
}

bool PassLayout::keptBefore(std::int64_t g, std::uint64_t toneEndFrame) const {
    return centreOf(g) + static_cast<double>(keptTailFrames()) <= static_cast<double>(toneEndFrame);
}

std::int64_t PassLayout::firstNotKeptBefore(std::uint64_t toneEndFrame) const {
    // An estimate from the centre's formula, within the range a sample index
    // can take, settled on the rule itself.
    const double estimate = std::floor((static_cast<double>(toneEndFrame) -
                                        static_cast<double>(keptTailFrames()) -
                                        grid.firstOutputOffset) /
                                       grid.decimation);
    constexpr double kFarthest = 0x1p52;
    auto g = static_cast<std::int64_t>(std::clamp(estimate, -kFarthest, kFarthest));
    while (keptBefore(g, toneEndFrame)) {
        ++g;
    }
    while (!keptBefore(g - 1, toneEndFrame)) {
        --g;
    }
    return g;
}

std::pair<std::int64_t, std::int64_t> PassLayout::keptSamplesOf(const ToneRun& run) const {
    const std::int64_t first = firstOutputOf(run.firstFrame) + settledAfter();
    return {first, std::max(first, firstNotKeptBefore(run.endFrame))};
}

double PassLayout::centreOf(std::int64_t g) const {
    return static_cast<double>(g) * grid.decimation + grid.firstOutputOffset;
}

double PassLayout::secondsAt(std::int64_t g) const {
    return centreOf(g) / grid.sampleRate;
}

std::uint64_t PassLayout::spanFirstFrame(std::int64_t span) const {
    if (span <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(std::floor(centreOf(span * spanSamples)));
}

std::int64_t PassLayout::firstSpan() const {
    std::int64_t span = 0;
    while (spanFirstFrame(span + 1) <= rangeFirst) {
        ++span;
    }
    return span;
}

std::int64_t PassLayout::endSpan() const {
    std::int64_t span = firstSpan();
    while (spanFirstFrame(span) < rangeEnd) {
        ++span;
    }
    return span;
}

bool spectrumLengthStillPossible(std::size_t length, std::int64_t count) {
    return length == kMaxSpectrumFrame || count < 3 * static_cast<std::int64_t>(length);
}

std::size_t segmentSpectrumLength(std::int64_t count) {
    return spectrumFrameLength(static_cast<std::size_t>(std::max<std::int64_t>(0, count) / 3 * 2));
}

DeviationGrid DeviationGrid::of(const DemodulatorDesign& design) {
    return {design.sampleRate, design.decimation, design.deviationRate, design.firstOutputOffset(),
            static_cast<std::uint64_t>(design.taps.size() / 2)};
}

DeviationGrid DeviationGrid::forSurvey(double sampleRate) {
    const int decimation = std::max(1, static_cast<int>(std::lround(sampleRate / kSurveyGridHz)));
    // As a demodulator of one tap would have it.
    return {sampleRate, decimation, sampleRate / decimation, 1.5 * decimation, 0};
}

PassLayout::PassLayout(DeviationGrid onGrid, std::vector<int> passChannels, std::uint64_t first,
                       std::uint64_t end, std::size_t block)
    : grid(onGrid),
      channels(std::move(passChannels)),
      rangeFirst(first),
      rangeEnd(end),
      blockFrames(block) {
    trimFrames = static_cast<std::uint64_t>(std::llround(kEdgeTrimSeconds * grid.sampleRate));
    settleSamples = std::llround(kSettleSeconds * grid.deviationRate);
    tenthSamples = std::max<std::int64_t>(1, std::llround(grid.deviationRate / 10.0));
}

PassLayout PassLayout::survey(double sampleRate, std::vector<int> channels,
                              std::uint64_t frameCount, std::size_t blockFrames,
                              double spanSeconds) {
    PassLayout layout(DeviationGrid::forSurvey(sampleRate), std::move(channels), 0, frameCount,
                      blockFrames);
    // Nothing is filtered, so nothing is read before a span's own frames.
    layout.spanSamples = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(spanSeconds * layout.grid.deviationRate));
    layout.windowSamples = layout.spanSamples;
    return layout;
}

PassLayout PassLayout::measure(DemodulatorDesign design, std::vector<int> channels,
                               std::uint64_t frameCount, std::size_t blockFrames,
                               const PassProducts& products, double spanSeconds) {
    PassLayout layout(DeviationGrid::of(design), std::move(channels), 0, frameCount, blockFrames);
    const double rate = layout.grid.deviationRate;
    layout.demodulator = std::move(design);
    const std::int64_t startUp =
        std::max(layout.settleSamples, bandStartUpSamples(layout.grid.deviationRate));
    layout.warmUpFrames = warmUpFramesOf(layout.grid, layout.trimFrames, startUp);
    layout.windowSamples = std::max<std::int64_t>(1, std::llround(products.windowSeconds * rate));
    // A timeline window that a span's start cuts has its frames counted from
    // its first sample, which the span must know: it has, when the window
    // starts after the first sample the span keeps of a run open where it
    // starts reading (the warm-up less its settling and trim). Spans then
    // cut anywhere and the window is merged from their parts; longer
    // windows are kept whole within spans.
    const std::int64_t settledReach =
        startUp - layout.settledAfter() +
        kSpectrumDecimation * static_cast<std::int64_t>(kMaxSpectrumFrame);
    const std::int64_t span =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(spanSeconds * rate)));
    layout.spanSamples =
        layout.windowSamples <= settledReach
            ? span
            : (span + layout.windowSamples - 1) / layout.windowSamples * layout.windowSamples;
    layout.plotFrames = products.plotFrames;
    layout.wantTimeline = products.wantTimeline;
    return layout;
}

PassLayout PassLayout::measureAgain(DemodulatorDesign design, int channel,
                                    const ToneRun& segment, std::size_t blockFrames,
                                    const PassProducts& products, double spanSeconds) {
    PassLayout layout =
        measure(std::move(design), {channel}, segment.endFrame, blockFrames, products, spanSeconds);
    layout.rangeFirst = segment.firstFrame;
    layout.segment = segment;
    return layout;
}

}  // namespace vorelspin::meter
