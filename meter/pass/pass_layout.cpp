#include "meter/pass/pass_layout.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
// A span is about this long (whole timeline windows), and is preceded by this
// much of the recording, read again: longer than the longest spectrum frame
// (16.4 s) and the settling after a restart, so that the span cuts every
// frame that ends in it (a frame ending at a span's first samples reaches
// back to 2.6 s after its filters start, where its lines read within 5e-7 of
// one unbroken reading's), and long enough to bring its band filters to the
// state a single reading would have (the unweighted band's 0.2 Hz poles decay
// to 4e-6 in it). A sixth of the recording is read twice so that its spans
// can run in parallel: two-minute spans keep that share small and still give
// an hour's recording thirty spans to share among the cores. Drift, whose
// 0.05 Hz band would need far longer, is filtered when the spans are joined,
// in order, from their tenth-second sums.
constexpr double kSpanSeconds = 120.0;
constexpr double kWarmUpSeconds = 19.0;
}  // namespace

std::uint64_t PassLayout::keptTailFrames() const {
    return static_cast<std::uint64_t>(design.taps.size() / 2) +
           4 * static_cast<std::uint64_t>(design.decimation) + trimFrames;
}

std::int64_t PassLayout::settledAfter() const {
    return std::max<std::int64_t>(1, settleSamples);
}

std::int64_t PassLayout::firstOutputOf(std::uint64_t runFirstFrame) const {
    const auto step = static_cast<std::uint64_t>(design.decimation);
    return static_cast<std::int64_t>((runFirstFrame + trimFrames + step - 1) / step);
}

bool PassLayout::keptBefore(std::int64_t g, std::uint64_t runEndFrame) const {
    return centreOf(g) + static_cast<double>(keptTailFrames()) <= static_cast<double>(runEndFrame);
}

std::pair<std::int64_t, std::int64_t> PassLayout::keptSamplesOf(const ToneSegment& run) const {
    const std::int64_t first = firstOutputOf(run.firstFrame) + settledAfter();
    // The last sample kept, from its centre, then settled on the rule itself.
    auto last = static_cast<std::int64_t>(
        std::floor((static_cast<double>(run.endFrame) - static_cast<double>(keptTailFrames()) -
                    design.firstOutputOffset()) /
                   design.decimation));
    while (keptBefore(last + 1, run.endFrame)) {
        ++last;
    }
    while (last >= first && !keptBefore(last, run.endFrame)) {
        --last;
    }
    return {first, std::max(first, last + 1)};
}

double PassLayout::centreOf(std::int64_t g) const {
    return static_cast<double>(g) * design.decimation + design.firstOutputOffset();
}

double PassLayout::secondsAt(std::int64_t g) const {
    return centreOf(g) / design.sampleRate;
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

PassLayout layoutFor(DemodulatorDesign design, std::vector<int> channels, std::uint64_t rangeFirst,
                     std::uint64_t rangeEnd, std::size_t blockFrames, std::uint64_t plotFrames,
                     double windowSeconds, bool wantTimeline) {
    PassLayout layout;
    layout.channels = std::move(channels);
    layout.rangeFirst = rangeFirst;
    layout.rangeEnd = rangeEnd;
    layout.blockFrames = blockFrames;
    const double sampleRate = design.sampleRate;
    const double rate = design.deviationRate;
    layout.trimFrames = static_cast<std::uint64_t>(std::llround(kEdgeTrimSeconds * sampleRate));
    layout.warmUpFrames = static_cast<std::uint64_t>(std::llround(kWarmUpSeconds * sampleRate));
    layout.settleSamples = std::llround(kSettleSeconds * rate);
    layout.windowSamples = std::max<std::int64_t>(1, std::llround(windowSeconds * rate));
    const auto windowsPerSpan = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(
               std::ceil(kSpanSeconds * rate / static_cast<double>(layout.windowSamples))));
    layout.spanSamples = windowsPerSpan * layout.windowSamples;
    layout.tenthSamples = std::max<std::int64_t>(1, std::llround(rate / 10.0));
    layout.plotFrames = plotFrames;
    layout.wantTimeline = wantTimeline;
    layout.design = std::move(design);
    return layout;
}

DemodulatorDesign surveyGrid(double sampleRate, double nominalHz) {
    DemodulatorDesign design;
    design.sampleRate = sampleRate;
    design.carrierHz = nominalHz;
    design.decimation = std::max(1, static_cast<int>(std::lround(sampleRate / 4000.0)));
    design.deviationRate = sampleRate / design.decimation;
    design.taps = {1.0};
    return design;
}

}  // namespace vorelspin::meter
