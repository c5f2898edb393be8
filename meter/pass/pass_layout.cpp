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
// A span of a measuring pass (whole timeline windows) is preceded by this
// much of the recording, read again: longer than the longest spectrum frame
// (16.4 s) and the settling after a restart, so that the span cuts every
// frame that ends in it (a frame ending at a span's first samples reaches
// back to 2.6 s after its filters start, where its lines read within 5e-7 of
// one unbroken reading's), and long enough to bring its band filters to the
// state a single reading would have (the unweighted band's 0.2 Hz poles decay
// to 6.5e-6 in it). Drift, whose
// 0.05 Hz band would need far longer, is filtered when the spans are joined,
// in order, from their tenth-second sums.
constexpr double kWarmUpSeconds = 19.0;
// The survey cuts its spans on a grid near the demodulator's 4 kHz.
constexpr double kSurveyGridHz = 4000.0;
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

std::pair<std::int64_t, std::int64_t> PassLayout::keptSamplesOf(const ToneRun& run) const {
    const std::int64_t first = firstOutputOf(run.firstFrame) + settledAfter();
    // The last sample kept, from its centre, then settled on the rule itself.
    auto last = static_cast<std::int64_t>(
        std::floor((static_cast<double>(run.endFrame) - static_cast<double>(keptTailFrames()) -
                    grid.firstOutputOffset) /
                   grid.decimation));
    while (keptBefore(last + 1, run.endFrame)) {
        ++last;
    }
    while (last >= first && !keptBefore(last, run.endFrame)) {
        --last;
    }
    return {first, std::max(first, last + 1)};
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
    layout.warmUpFrames =
        static_cast<std::uint64_t>(std::llround(kWarmUpSeconds * layout.grid.sampleRate));
    layout.windowSamples = std::max<std::int64_t>(1, std::llround(products.windowSeconds * rate));
    const auto windowsPerSpan = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(
               std::ceil(spanSeconds * rate / static_cast<double>(layout.windowSamples))));
    layout.spanSamples = windowsPerSpan * layout.windowSamples;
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
