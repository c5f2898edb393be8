// The measurement of a recording: a survey of the whole file finds the tone
// segments of each channel and their mean frequencies; each segment is then
// demodulated at that frequency in spans of a few minutes, each span read by
// a stream of its own, so that spans run in parallel and their statistics add.
#include "meter/measure/measurement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "meter/demodulation/frequency_demodulator.h"
#include "meter/measure/run_tasks.h"
#include "meter/measure/tone_runs.h"
#include "meter/segments/tone_segments.h"
#include "meter/statistics/deviation_bands.h"
#include "meter/statistics/deviation_histogram.h"
#include "meter/statistics/deviation_spectrum.h"

namespace vorelspin::meter {
namespace {

// Each stream reads at most this many frames at a time, and at most this
// many bytes of samples (as doubles), so that a read buffer stays small for
// any number of channels.
constexpr std::size_t kReadFrames = 8192;
constexpr std::size_t kReadBytes = 512 * 1024;

// Segment edges come from 0.1 s survey blocks; a block at an edge may be part
// silence, so the demodulation starts and ends two blocks inside.
constexpr double kEdgeTrimSeconds = 0.2;
// The band filters start at rest with the first deviation sample, whose mean
// is near zero (the oscillator runs at the survey's mean frequency), so their
// start-up is small; after this long the slowest pole (the unweighted band's,
// at 0.2 Hz) is down to 0.39 of it, and the known answers from 0.2 Hz up read
// within 0.1 % of the theory.
constexpr double kSettleSeconds = 1.5;
// A segment is measured in spans of this length (whole timeline windows), each
// preceded by this much of the recording to bring its filters to the state a
// single pass would have: the slowest, drift's 0.05 Hz high-pass, decays to
// 1e-2 of its start in that time, the unweighted band's to 3e-6.
constexpr double kSpanSeconds = 180.0;
constexpr double kWarmUpSeconds = 20.0;
// The survey runs in spans of this length, shorter when the channels are so
// many that a span's blocks would pass kSurveySpanBlocks (about 460 KiB).
constexpr double kSurveySpanSeconds = 60.0;
constexpr std::size_t kSurveySpanBlocks = 8192;

constexpr double kTwoSigmaShare = 0.95;
constexpr double kFarFromNominalPercent = 3.0;
// Drift RMS needs at least one period of its lowest frequency.
constexpr double kMinimumDriftRmsSeconds = 20.0;
// Lines are sought over the band the unweighted figure is quoted for.
constexpr double kLowestLineHz = 0.3;
constexpr double kHighestLineHz = 200.0;
constexpr std::size_t kStrongestLines = 3;
// The spectrum is taken of the unweighted band, every second deviation sample:
// about 2 kHz, with the 400 Hz low-pass as its anti-alias filter.
constexpr int kSpectrumDecimation = 2;
// Turntable rotation rates: 33 1/3, 45 and 78 rpm.
constexpr double kRevolutionRatesHz[] = {100.0 / 3.0 / 60.0, 45.0 / 60.0, 78.0 / 60.0};
// A line within this share of a rotation rate is taken as the platter's.
constexpr double kRevolutionTolerance = 0.04;
constexpr std::size_t kMaxPlotPoints = 20000;
constexpr double kMinimumWindowSeconds = 1.0;
// A running span holds about 2.6 MiB (its filters, blocks, spectrum and two
// histograms) beside the 17 MiB the rest of a run needs at most: sixteen at
// once, of the survey's and of the measurement's, stay under 64 MiB however
// many cores there are.
constexpr unsigned kMostSpansAtOnce = 16;

double toPercent(double relative) {
    return 100.0 * relative;
}

// Frames per read for this many channels: a power of two, at least one. The
// figures depend in their last bits on where the reads break, so files of up
// to eight channels all read in the same pieces and measure alike exactly.
std::size_t readFramesFor(std::size_t channels) {
    const std::size_t fit =
        std::min(kReadFrames, kReadBytes / (std::max<std::size_t>(1, channels) * sizeof(double)));
    std::size_t frames = 1;
    while (frames * 2 <= fit) {
        frames *= 2;
    }
    return frames;
}

// ---- Survey ----

struct SurveyResult {
    std::vector<std::vector<SurveyBlock>> blocks;  // [surveyed channel][block]
    std::optional<Failure> failure;
};

// Surveys frames [first, end) of one channel, or of all when `channel` is empty.
SurveyResult surveyFrames(const std::string& path, std::uint64_t first, std::uint64_t end,
                          std::size_t blockFrames, std::optional<int> channel) {
    SurveyResult result;
    auto opened = WavStream::open(path);
    if (!opened) {
        result.failure = opened.failure();
        return result;
    }
    WavStream stream = std::move(opened).value();
    const int channels = stream.format().channelCount;
    const auto width = static_cast<std::size_t>(channels);
    const std::size_t readFrames = readFramesFor(width);
    std::vector<double> buffer(readFrames * width);
    // One channel asked for: only its samples go to the survey.
    std::vector<double> picked(channel ? readFrames : 0);
    const auto samplesOf = [&](std::size_t frames) -> const double* {
        if (!channel) {
            return buffer.data();
        }
        const auto offset = static_cast<std::size_t>(*channel);
        for (std::size_t i = 0; i < frames; ++i) {
            picked[i] = buffer[i * width + offset];
        }
        return picked.data();
    };
    ToneSurvey survey(channel ? 1 : channels, blockFrames, first);
    std::uint64_t position = first;
    if (first > 0) {
        if (auto sought = stream.seekToFrame(first - 1); !sought) {
            result.failure = sought.failure();
            return result;
        }
        auto read = stream.readFrames(buffer, 1);
        if (!read) {
            result.failure = read.failure();
            return result;
        }
        if (read.value() == 1) {
            survey.setPreviousFrame(samplesOf(1));
        }
    } else if (auto sought = stream.seekToFrame(0); !sought) {
        result.failure = sought.failure();
        return result;
    }
    while (position < end) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(readFrames, end - position));
        auto read = stream.readFrames(buffer, want);
        if (!read) {
            result.failure = read.failure();
            return result;
        }
        if (read.value() == 0) {
            break;
        }
        survey.push(samplesOf(read.value()), read.value());
        position += read.value();
    }
    result.blocks = survey.blocks();
    return result;
}

// ---- Segment plans ----

// One segment of one channel, and the grid its deviation samples lie on:
// sample g of the segment is centred at frame origin + g x decimation.
struct SegmentPlan {
    int channel = 0;
    ToneSegment tone;
    DemodulatorDesign design;
    std::uint64_t demodulationFirst = 0;  // frames
    std::uint64_t demodulationEnd = 0;
    std::int64_t measuredFirst = 0;  // deviation samples
    std::int64_t measuredEnd = 0;
    std::int64_t windowSamples = 0;  // timeline window
    std::int64_t spanSamples = 0;
    std::size_t spectrumFrame = 0;  // for the whole segment, in spectrum samples

    double origin() const {
        return static_cast<double>(demodulationFirst) + design.firstOutputOffset();
    }
    double secondsAt(std::int64_t g) const {
        return (origin() + static_cast<double>(g) * design.decimation) / design.sampleRate;
    }
};

std::optional<SegmentPlan> planSegment(int channel, const ToneSegment& tone,
                                       DemodulatorDesign design, double sampleRate,
                                       const MeasurementSettings& settings) {
    SegmentPlan plan;
    plan.channel = channel;
    plan.tone = tone;
    plan.design = std::move(design);
    const auto trim = static_cast<std::uint64_t>(std::llround(kEdgeTrimSeconds * sampleRate));
    if (tone.endFrame <= tone.firstFrame + 2 * trim) {
        return std::nullopt;
    }
    plan.demodulationFirst = tone.firstFrame + trim;
    plan.demodulationEnd = tone.endFrame - trim;
    const std::uint64_t frames = plan.demodulationEnd - plan.demodulationFirst;
    const std::size_t taps = plan.design.taps.size();
    const auto step = static_cast<std::uint64_t>(plan.design.decimation);
    if (frames < taps + 4 * step) {
        return std::nullopt;
    }
    // Low-pass outputs M = (frames - taps) / R + 1; the deviation needs three
    // of them before its first sample.
    const auto outputs = static_cast<std::int64_t>((frames - taps) / step + 1);
    const double rate = plan.design.deviationRate;
    plan.measuredFirst = std::llround(kSettleSeconds * rate);
    // The last deviation sample is outputs - 4; the detector's interpolation
    // needs two beyond the last one measured.
    plan.measuredEnd = outputs - 5;
    if (plan.measuredEnd <= plan.measuredFirst) {
        return std::nullopt;
    }
    // A window longer than the segment is the whole segment.
    const double windowSeconds = std::min(
        settings.windowSeconds, static_cast<double>(tone.endFrame - tone.firstFrame) / sampleRate);
    plan.windowSamples = std::max<std::int64_t>(1, std::llround(windowSeconds * rate));
    const auto windowsPerSpan = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(
               std::ceil(kSpanSeconds * rate / static_cast<double>(plan.windowSamples))));
    plan.spanSamples = windowsPerSpan * plan.windowSamples;
    const auto measured = static_cast<std::size_t>(plan.measuredEnd - plan.measuredFirst);
    plan.spectrumFrame = spectrumFrameLength(measured / kSpectrumDecimation);
    return plan;
}

// ---- Accumulation ----

// Statistics of one stretch of deviation samples [first, end) of a segment.
// The spectrum takes the frames that start inside [framesFrom, framesTo).
struct Stretch {
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::uint64_t count = 0;
    double sumRaw = 0.0;
    double sumWeighted2 = 0.0;
    double sumUnweighted2 = 0.0;
    double sumWow2 = 0.0;
    double sumFlutter2 = 0.0;
    double sumDrift2 = 0.0;
    DeviationHistogram weighted;
    DeviationHistogram unweighted;
    // Raw deviation summed over each whole second from `first`, for the
    // seconds from stepFirst on that this stretch's own part touches.
    std::size_t stepFirst = 0;
    std::vector<double> stepSums;
    std::vector<std::uint64_t> stepCounts;

    WelchSpectrum spectrum;
    std::int64_t frameFirst = 0;  // spectrum frame indices to compute
    std::int64_t frameEnd = 0;
    std::vector<double> frameBuffer;
    std::int64_t bufferStart = 0;  // spectrum sample index of frameBuffer[0]

    void merge(const Stretch& other) {
        count += other.count;
        sumRaw += other.sumRaw;
        sumWeighted2 += other.sumWeighted2;
        sumUnweighted2 += other.sumUnweighted2;
        sumWow2 += other.sumWow2;
        sumFlutter2 += other.sumFlutter2;
        sumDrift2 += other.sumDrift2;
        weighted.merge(other.weighted);
        unweighted.merge(other.unweighted);
        for (std::size_t i = 0; i < other.stepSums.size(); ++i) {
            const std::size_t step = other.stepFirst + i;
            if (step >= stepFirst && step - stepFirst < stepSums.size()) {
                stepSums[step - stepFirst] += other.stepSums[i];
                stepCounts[step - stepFirst] += other.stepCounts[i];
            }
        }
        spectrum.merge(other.spectrum);
    }
};

// A stretch of a segment: [first, end) with the spectrum frames that start
// in [ownFirst, ownEnd) of it (frames are numbered from `first`).
Stretch makeStretch(const SegmentPlan& plan, std::int64_t first, std::int64_t end,
                    std::int64_t ownFirst, std::int64_t ownEnd, std::size_t frameLength) {
    Stretch stretch;
    stretch.first = first;
    stretch.end = end;
    const double rate = plan.design.deviationRate;
    // Whole seconds only; the own part [ownFirst, ownEnd) touches these.
    const auto wholeSteps =
        static_cast<std::size_t>(std::floor(static_cast<double>(end - first) / rate));
    const auto stepOf = [&](std::int64_t g) {
        return static_cast<std::size_t>(std::floor(static_cast<double>(g - first) / rate));
    };
    stretch.stepFirst = std::min(wholeSteps, stepOf(ownFirst));
    const std::size_t stepEnd = std::min(wholeSteps, stepOf(ownEnd) + 1);
    stretch.stepSums.assign(stepEnd - stretch.stepFirst, 0.0);
    stretch.stepCounts.assign(stepEnd - stretch.stepFirst, 0);
    if (frameLength > 0) {
        stretch.spectrum = WelchSpectrum(frameLength, rate / kSpectrumDecimation);
        const auto hop = static_cast<std::int64_t>(frameLength / 2);
        const auto length = static_cast<std::int64_t>(frameLength);
        const std::int64_t available = (end - first) / kSpectrumDecimation;
        const std::int64_t frames = available >= length ? (available - length) / hop + 1 : 0;
        const auto frameAt = [&](std::int64_t g) {  // first frame starting at or after g
            const std::int64_t s = (g - first + kSpectrumDecimation - 1) / kSpectrumDecimation;
            return (s + hop - 1) / hop;
        };
        stretch.frameFirst = std::min(frames, frameAt(ownFirst));
        stretch.frameEnd = std::min(frames, frameAt(ownEnd));
        stretch.bufferStart = stretch.frameFirst * hop;
    }
    return stretch;
}

// The last deviation sample a stretch's spectrum frames need, plus one.
std::int64_t spectrumNeedsUntil(const Stretch& stretch) {
    if (stretch.frameEnd <= stretch.frameFirst) {
        return stretch.first;
    }
    const auto hop = static_cast<std::int64_t>(stretch.spectrum.frameLength() / 2);
    const auto length = static_cast<std::int64_t>(stretch.spectrum.frameLength());
    return stretch.first + ((stretch.frameEnd - 1) * hop + length) * kSpectrumDecimation;
}

// The two-sigma detector reads each band at four times the deviation rate:
// at 4 kHz a 200 Hz modulation has exactly 20 samples per period, always at
// the same phases, and the 95th percentile of so few phases can miss the
// sinusoid's by 2 %. Four-point Lagrange interpolation at the quarter points
// (exact for cubics, 4e-4 off at 200 Hz) gives 80 phases: at most 0.3 %.
struct DetectorInput {
    double weighted[4];
    double unweighted[4];
};

constexpr double lagrangeWeight(int point, double t) {
    const double nodes[4] = {-1.0, 0.0, 1.0, 2.0};
    double weight = 1.0;
    for (int k = 0; k < 4; ++k) {
        if (k != point) {
            weight *= (t - nodes[k]) / (nodes[point] - nodes[k]);
        }
    }
    return weight;
}

DetectorInput interpolatedPeaks(const DeviationBands::Sample& before,
                                const DeviationBands::Sample& here,
                                const DeviationBands::Sample& next,
                                const DeviationBands::Sample& after) {
    static constexpr double kWeights[3][4] = {{lagrangeWeight(0, 0.25), lagrangeWeight(1, 0.25),
                                               lagrangeWeight(2, 0.25), lagrangeWeight(3, 0.25)},
                                              {lagrangeWeight(0, 0.5), lagrangeWeight(1, 0.5),
                                               lagrangeWeight(2, 0.5), lagrangeWeight(3, 0.5)},
                                              {lagrangeWeight(0, 0.75), lagrangeWeight(1, 0.75),
                                               lagrangeWeight(2, 0.75), lagrangeWeight(3, 0.75)}};
    DetectorInput input{};
    input.weighted[0] = here.weighted;
    input.unweighted[0] = here.unweighted;
    for (int q = 0; q < 3; ++q) {
        const double* w = kWeights[q];
        input.weighted[q + 1] = w[0] * before.weighted + w[1] * here.weighted +
                                w[2] * next.weighted + w[3] * after.weighted;
        input.unweighted[q + 1] = w[0] * before.unweighted + w[1] * here.unweighted +
                                  w[2] * next.unweighted + w[3] * after.unweighted;
    }
    return input;
}

void addStatistics(Stretch& stretch, std::int64_t g, double raw,
                   const DeviationBands::Sample& bands, const DetectorInput& peaks, double rate) {
    ++stretch.count;
    stretch.sumRaw += raw;
    stretch.sumWeighted2 += bands.weighted * bands.weighted;
    stretch.sumUnweighted2 += bands.unweighted * bands.unweighted;
    stretch.sumWow2 += bands.wow * bands.wow;
    stretch.sumFlutter2 += bands.flutter * bands.flutter;
    stretch.sumDrift2 += bands.drift * bands.drift;
    for (int q = 0; q < 4; ++q) {
        stretch.weighted.add(std::fabs(peaks.weighted[q]));
        stretch.unweighted.add(std::fabs(peaks.unweighted[q]));
    }
    const auto step =
        static_cast<std::size_t>(std::floor(static_cast<double>(g - stretch.first) / rate));
    if (step >= stretch.stepFirst && step - stretch.stepFirst < stretch.stepSums.size()) {
        stretch.stepSums[step - stretch.stepFirst] += raw;
        ++stretch.stepCounts[step - stretch.stepFirst];
    }
}

void addSpectrumSample(Stretch& stretch, std::int64_t g, double value) {
    if (stretch.frameEnd <= stretch.frameFirst || (g - stretch.first) % kSpectrumDecimation != 0) {
        return;
    }
    const std::int64_t s = (g - stretch.first) / kSpectrumDecimation;
    if (s < stretch.bufferStart) {
        return;
    }
    stretch.frameBuffer.push_back(value);
    const auto length = stretch.spectrum.frameLength();
    const auto hop = length / 2;
    if (stretch.frameBuffer.size() == length) {
        stretch.spectrum.addFrame(stretch.frameBuffer.data());
        ++stretch.frameFirst;
        stretch.frameBuffer.erase(stretch.frameBuffer.begin(),
                                  stretch.frameBuffer.begin() + static_cast<std::ptrdiff_t>(hop));
        stretch.bufferStart += static_cast<std::int64_t>(hop);
        if (stretch.frameFirst >= stretch.frameEnd) {
            stretch.frameBuffer.clear();
            stretch.frameBuffer.shrink_to_fit();
        }
    }
}

// ---- Figures ----

// The two-sigma peaks of a stretch, read from its histograms: a window's
// while its span runs, a segment's as soon as its last span is done.
struct TwoSigmaPeaks {
    double weighted = 0.0;
    double unweighted = 0.0;
};

TwoSigmaPeaks twoSigmaPeaks(const DeviationHistogram& weighted,
                            const DeviationHistogram& unweighted) {
    return {weighted.percentile(kTwoSigmaShare), unweighted.percentile(kTwoSigmaShare)};
}

Figures figuresOf(const Stretch& stretch, const TwoSigmaPeaks& peaks, const SegmentPlan& plan,
                  const FilterCascade& band, const MeasurementSettings& settings) {
    Figures figures;
    figures.startSeconds = plan.secondsAt(stretch.first);
    figures.endSeconds = plan.secondsAt(stretch.end);
    const double carrier = plan.design.carrierHz;
    const double n = static_cast<double>(std::max<std::uint64_t>(stretch.count, 1));
    figures.meanFrequencyHz = carrier * (1.0 + stretch.sumRaw / n);
    figures.nominalFrequencyHz = settings.nominalFrequencyHz;
    figures.speedErrorPercent =
        toPercent(figures.meanFrequencyHz / settings.nominalFrequencyHz - 1.0);
    figures.farFromNominal = std::fabs(figures.speedErrorPercent) > kFarFromNominalPercent;

    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    std::size_t steps = 0;
    for (std::size_t i = 0; i < stretch.stepSums.size(); ++i) {
        if (stretch.stepCounts[i] == 0) {
            continue;
        }
        const double mean = stretch.stepSums[i] / static_cast<double>(stretch.stepCounts[i]);
        lowest = std::min(lowest, mean);
        highest = std::max(highest, mean);
        ++steps;
    }
    if (steps >= 2) {
        // Speeds relative to the mean, in percent of it.
        figures.driftSpanPercent = toPercent(highest - lowest) / (1.0 + stretch.sumRaw / n);
    }
    if (static_cast<double>(stretch.end - stretch.first) >=
        kMinimumDriftRmsSeconds * plan.design.deviationRate) {
        figures.driftRmsPercent = toPercent(std::sqrt(stretch.sumDrift2 / n));
    }
    figures.weightedPeak2SigmaPercent = toPercent(peaks.weighted);
    figures.unweightedPeak2SigmaPercent = toPercent(peaks.unweighted);
    figures.weightedRmsPercent = toPercent(std::sqrt(stretch.sumWeighted2 / n));
    figures.wowRmsPercent = toPercent(std::sqrt(stretch.sumWow2 / n));
    figures.flutterRmsPercent = toPercent(std::sqrt(stretch.sumFlutter2 / n));

    // Line amplitudes are read through the unweighted band and divided by its
    // gain there, so that a line at 0.3 Hz reads its own amplitude.
    const auto corrected = [&band](const WelchSpectrum::Line& line) {
        const double gain = band.gainAt(line.frequencyHz);
        return SpectrumPeak{line.frequencyHz, toPercent(gain > 0.0 ? line.amplitude / gain : 0.0)};
    };
    for (const auto& line :
         stretch.spectrum.strongestLines(kStrongestLines, kLowestLineHz, kHighestLineHz)) {
        figures.spectrumPeaks.push_back(corrected(line));
    }
    if (stretch.spectrum.frameCount() > 0) {
        if (settings.rpm) {
            const double rate = *settings.rpm == 33 ? kRevolutionRatesHz[0]
                                                    : static_cast<double>(*settings.rpm) / 60.0;
            // The platter turns as fast as the tone says the deck runs.
            const double speed = figures.meanFrequencyHz / settings.nominalFrequencyHz;
            figures.revolutionHz = rate * speed;
            figures.oncePerRevolutionPercent =
                corrected(stretch.spectrum.lineNear(*figures.revolutionHz)).amplitudePercent;
        } else {
            for (const SpectrumPeak& peak : figures.spectrumPeaks) {
                const bool rotation = std::any_of(
                    std::begin(kRevolutionRatesHz), std::end(kRevolutionRatesHz), [&](double rate) {
                        return std::fabs(peak.frequencyHz / rate - 1.0) <= kRevolutionTolerance;
                    });
                if (rotation) {
                    figures.revolutionHz = peak.frequencyHz;
                    figures.oncePerRevolutionPercent = peak.amplitudePercent;
                    break;
                }
            }
        }
    }
    return figures;
}

// ---- Spans ----

struct SpanResult {
    Stretch segment;
    std::vector<Figures> windows;
    std::vector<double> plotTime, plotRaw, plotWeighted;
    std::optional<Failure> failure;
};

struct SpanTask {
    std::size_t plan = 0;
    std::int64_t first = 0;  // statistics over [first, end)
    std::int64_t end = 0;
};

SpanResult measureSpan(const std::string& path, const SegmentPlan& plan, const SpanTask& task,
                       const MeasurementSettings& settings, std::int64_t plotStep) {
    SpanResult result;
    const double rate = plan.design.deviationRate;
    result.segment = makeStretch(plan, plan.measuredFirst, plan.measuredEnd, task.first, task.end,
                                 plan.spectrumFrame);
    const std::int64_t until = std::max(task.end, spectrumNeedsUntil(result.segment));

    // Start early enough to warm the filters up; on the segment's grid.
    const std::int64_t start =
        std::max<std::int64_t>(0, task.first - std::llround(kWarmUpSeconds * rate) -
                                      (task.first == plan.measuredFirst ? plan.measuredFirst : 0));
    const auto step = static_cast<std::uint64_t>(plan.design.decimation);
    const std::uint64_t readFirst =
        plan.demodulationFirst + static_cast<std::uint64_t>(start) * step;

    auto opened = WavStream::open(path);
    if (!opened) {
        result.failure = opened.failure();
        return result;
    }
    WavStream stream = std::move(opened).value();
    if (auto sought = stream.seekToFrame(readFirst); !sought) {
        result.failure = sought.failure();
        return result;
    }
    const auto width = static_cast<std::size_t>(stream.format().channelCount);
    const std::size_t readFrames = readFramesFor(width);
    std::vector<double> buffer(readFrames * width);
    FrequencyDemodulator demodulator(plan.design);
    DeviationBands bands(rate);
    FrequencyDemodulator::Output out;

    // Timeline windows lie whole in one span, as spans are whole windows.
    std::optional<Stretch> window;
    const auto windowAt = [&](std::int64_t g) {
        const std::int64_t index = (g - plan.measuredFirst) / plan.windowSamples;
        const std::int64_t first = plan.measuredFirst + index * plan.windowSamples;
        std::int64_t end = first + plan.windowSamples;
        // The last window takes the remainder when that is at least half a window.
        if (plan.measuredEnd - end < plan.windowSamples / 2) {
            end = plan.measuredEnd;
        }
        return std::make_pair(first, std::min(end, plan.measuredEnd));
    };
    const auto finishWindow = [&]() {
        if (window && window->count > 0) {
            result.windows.push_back(figuresOf(*window,
                                               twoSigmaPeaks(window->weighted, window->unweighted),
                                               plan, bands.unweighted, settings));
        }
        window.reset();
    };

    constexpr std::int64_t kHistory = 4;
    DeviationBands::Sample recent[kHistory];
    double recentRaw[kHistory] = {};
    std::uint64_t position = readFirst;
    std::int64_t g = start;
    while (g < until + 2 && position < plan.demodulationEnd) {
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(readFrames, plan.demodulationEnd - position));
        auto read = stream.readFrames(buffer, want);
        if (!read) {
            result.failure = read.failure();
            return result;
        }
        if (read.value() == 0) {
            break;
        }
        position += read.value();
        out.raw.clear();
        out.deviation.clear();
        demodulator.push(buffer.data() + plan.channel, read.value(), width, out);
        for (std::size_t i = 0; i < out.deviation.size(); ++i, ++g) {
            // Sample h = g - 2 is taken once the two after it are known, for
            // the detector's interpolation.
            const auto slot = static_cast<std::size_t>(g % kHistory);
            recent[slot] = bands.process(out.deviation[i]);
            recentRaw[slot] = out.raw[i];
            const std::int64_t h = g - 2;
            if (g - start < kHistory - 1 || h < task.first) {
                continue;
            }
            if (h >= until) {
                break;
            }
            const auto at = [&recent](std::int64_t k) -> const DeviationBands::Sample& {
                return recent[static_cast<std::size_t>(k % kHistory)];
            };
            const DeviationBands::Sample& sample = at(h);
            const double raw = recentRaw[static_cast<std::size_t>(h % kHistory)];
            addSpectrumSample(result.segment, h, sample.unweighted);
            if (h >= task.end) {
                continue;
            }
            const DetectorInput peaks = interpolatedPeaks(at(h - 1), sample, at(h + 1), at(h + 2));
            addStatistics(result.segment, h, raw, sample, peaks, rate);
            if (settings.wantTimeline) {
                if (!window || h >= window->end) {
                    finishWindow();
                    const auto [first, end] = windowAt(h);
                    window = makeStretch(plan, first, end, first, end,
                                         spectrumFrameLength(static_cast<std::size_t>(end - first) /
                                                             kSpectrumDecimation));
                }
                addStatistics(*window, h, raw, sample, peaks, rate);
                addSpectrumSample(*window, h, sample.unweighted);
            }
            if (plotStep > 0 && (h - plan.measuredFirst) % plotStep == 0) {
                result.plotTime.push_back(plan.secondsAt(h));
                result.plotRaw.push_back(toPercent(sample.unweighted));
                result.plotWeighted.push_back(toPercent(sample.weighted));
            }
        }
    }
    finishWindow();
    return result;
}

std::string describeStretches(const std::vector<ShortSegment>& stretches) {
    std::string text;
    for (const ShortSegment& stretch : stretches) {
        char line[64];
        std::snprintf(line, sizeof line, "%s%.1f-%.1f s", text.empty() ? "" : ", ",
                      stretch.startSeconds, stretch.endSeconds);
        text += line;
    }
    return text;
}

}  // namespace

Result<RecordingMeasurement> measureRecording(const std::string& path,
                                              const MeasurementSettings& settings) {
    auto opened = WavStream::open(path);
    if (!opened) {
        return opened.failure();
    }
    RecordingMeasurement measurement;
    measurement.path = path;
    measurement.format = opened.value().format();
    const WavFormat& format = measurement.format;
    const double sampleRate = static_cast<double>(format.sampleRate);
    if (settings.channel && (*settings.channel < 0 || *settings.channel >= format.channelCount)) {
        return Failure{FailureKind::unmeasurable,
                       path + ": channel " + std::to_string(*settings.channel + 1) +
                           " asked for, but the file has " + std::to_string(format.channelCount)};
    }
    if (!(settings.nominalFrequencyHz > 0.0) || !std::isfinite(settings.nominalFrequencyHz)) {
        return Failure{FailureKind::unmeasurable, path + ": nominal tone of " +
                                                      std::to_string(settings.nominalFrequencyHz) +
                                                      " Hz: it must be a positive frequency"};
    }
    // Each window holds its own histograms: windows under a second would
    // cost more than the measurement itself.
    if (!(settings.windowSeconds >= kMinimumWindowSeconds)) {
        return Failure{FailureKind::unmeasurable, path + ": timeline window of " +
                                                      std::to_string(settings.windowSeconds) +
                                                      " s: it must be at least 1 s"};
    }

    // Survey, in parallel spans of whole blocks. Each span's blocks join
    // their channel's runs as soon as it and the spans before it are done,
    // and are then let go: the survey holds the blocks of the spans running
    // or waiting for an earlier one, never those of the whole file.
    const std::size_t surveyed =
        settings.channel ? 1 : static_cast<std::size_t>(format.channelCount);
    const auto blockFrames = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::llround(kSurveyBlockSeconds * sampleRate)));
    const std::uint64_t surveySpan =
        blockFrames *
        std::max<std::uint64_t>(
            1, std::min<std::uint64_t>(
                   static_cast<std::uint64_t>(kSurveySpanSeconds * sampleRate) / blockFrames,
                   kSurveySpanBlocks / surveyed));
    const std::size_t surveyCount =
        static_cast<std::size_t>((format.frameCount + surveySpan - 1) / surveySpan);
    std::vector<ToneRunFinder> runs(surveyed, ToneRunFinder(blockFrames, sampleRate));
    std::optional<Failure> surveyFailure;
    {
        std::mutex mutex;
        std::map<std::size_t, SurveyResult> waiting;  // done, after one still running
        std::size_t joined = 0;
        runTasks(surveyCount, std::min(settings.threadCount, kMostSpansAtOnce), [&](std::size_t i) {
            const std::uint64_t first = i * surveySpan;
            SurveyResult survey =
                surveyFrames(path, first, std::min(format.frameCount, first + surveySpan),
                             blockFrames, settings.channel);
            const std::lock_guard<std::mutex> lock(mutex);
            waiting.emplace(i, std::move(survey));
            for (auto found = waiting.find(joined); found != waiting.end();
                 found = waiting.find(++joined)) {
                const SurveyResult& done = found->second;
                if (done.failure && !surveyFailure) {
                    surveyFailure = done.failure;
                }
                for (std::size_t c = 0; c < runs.size() && c < done.blocks.size(); ++c) {
                    for (const SurveyBlock& block : done.blocks[c]) {
                        runs[c].add(block);
                    }
                }
                waiting.erase(found);
            }
        });
    }
    if (surveyFailure) {
        return *surveyFailure;
    }
    for (ToneRunFinder& channelRuns : runs) {
        channelRuns.finish();
    }

    // Segments and their plans.
    std::vector<SegmentPlan> plans;
    std::vector<ChannelMeasurement> channels;
    // Segments the demodulator cannot measure, each named once: the whole
    // file's Failure when nothing else is measured, beside the report if not.
    struct Refusal {
        Failure reason;
        std::vector<int> channels;  // 0-based, in order
    };
    std::vector<Refusal> refusals;
    const auto refuse = [&](int c, const Failure& reason) {
        auto same = std::find_if(refusals.begin(), refusals.end(), [&](const Refusal& r) {
            return r.reason.message == reason.message;
        });
        if (same == refusals.end()) {
            refusals.push_back({reason, {}});
            same = refusals.end() - 1;
        }
        if (same->channels.empty() || same->channels.back() != c) {
            same->channels.push_back(c);
        }
    };
    for (int c = 0; c < format.channelCount; ++c) {
        if (settings.channel && *settings.channel != c) {
            continue;
        }
        ChannelMeasurement channel;
        channel.channel = c;
        const std::size_t surveyIndex = settings.channel ? 0 : static_cast<std::size_t>(c);
        for (const ToneSegment& tone : runs[surveyIndex].segments()) {
            const double seconds =
                static_cast<double>(tone.endFrame - tone.firstFrame) / sampleRate;
            std::optional<SegmentPlan> plan;
            if (seconds >= kMinimumSegmentSeconds) {
                auto design = designDemodulator(sampleRate, tone.meanFrequencyHz);
                if (!design) {
                    refuse(c, design.failure());
                    continue;
                }
                plan = planSegment(c, tone, std::move(design).value(), sampleRate, settings);
            }
            if (plan) {
                plans.push_back(*plan);
            } else {
                channel.shortSegments.push_back({static_cast<double>(tone.firstFrame) / sampleRate,
                                                 static_cast<double>(tone.endFrame) / sampleRate});
            }
        }
        if (!channel.shortSegments.empty() ||
            std::any_of(plans.begin(), plans.end(),
                        [c](const SegmentPlan& p) { return p.channel == c; })) {
            channels.push_back(std::move(channel));
        }
    }
    // "rec.wav: channels 1, 2: a 3500 Hz tone is too close to ..."
    std::vector<Failure> named;
    for (const Refusal& refusal : refusals) {
        std::string which = refusal.channels.size() > 1 ? "channels " : "channel ";
        for (std::size_t i = 0; i < refusal.channels.size(); ++i) {
            which += (i > 0 ? ", " : "") + std::to_string(refusal.channels[i] + 1);
        }
        named.push_back({refusal.reason.kind, path + ": " + which + ": " + refusal.reason.message});
    }
    if (plans.empty() && !named.empty()) {
        Failure refused = named.front();
        for (std::size_t i = 1; i < named.size(); ++i) {
            refused.message += "; " + named[i].message;
        }
        return refused;
    }
    measurement.refusals = std::move(named);
    if (channels.empty()) {
        return Failure{FailureKind::unmeasurable, path + ": no test tone found"};
    }
    if (plans.empty()) {
        std::vector<ShortSegment> all;
        for (const ChannelMeasurement& channel : channels) {
            all.insert(all.end(), channel.shortSegments.begin(), channel.shortSegments.end());
        }
        return Failure{
            FailureKind::unmeasurable,
            path + ": no test tone of at least 5 s found, only " + describeStretches(all)};
    }

    // The timeline keeps a row (a Figures, about 250 bytes with its lines) per
    // window of each channel, the one part of a run that grows with the
    // length: 4 h of stereo at 1 s windows is 28 800 rows, about 7 MiB. Room
    // for them all is made at once, so that growing the rows never holds
    // twice as many.
    if (settings.wantTimeline) {
        for (ChannelMeasurement& channel : channels) {
            std::size_t rows = 0;
            for (const SegmentPlan& plan : plans) {
                if (plan.channel == channel.channel) {
                    const std::int64_t samples = plan.measuredEnd - plan.measuredFirst;
                    rows += static_cast<std::size_t>((samples + plan.windowSamples - 1) /
                                                     plan.windowSamples);
                }
            }
            channel.timeline.reserve(rows);
        }
    }

    // Plot decimation: one step per channel, bounding the points for any length.
    std::vector<std::int64_t> plotSteps(plans.size(), 0);
    if (settings.wantPlotSeries) {
        for (const ChannelMeasurement& channel : channels) {
            std::int64_t samples = 0;
            for (const SegmentPlan& plan : plans) {
                samples +=
                    plan.channel == channel.channel ? plan.measuredEnd - plan.measuredFirst : 0;
            }
            const std::int64_t step = std::max<std::int64_t>(
                1, (samples + static_cast<std::int64_t>(kMaxPlotPoints) - 1) /
                       static_cast<std::int64_t>(kMaxPlotPoints));
            for (std::size_t p = 0; p < plans.size(); ++p) {
                if (plans[p].channel == channel.channel) {
                    plotSteps[p] = step;
                }
            }
        }
    }

    std::vector<SpanTask> tasks;
    for (std::size_t p = 0; p < plans.size(); ++p) {
        const SegmentPlan& plan = plans[p];
        for (std::int64_t first = plan.measuredFirst; first < plan.measuredEnd;) {
            std::int64_t end = std::min(plan.measuredEnd, first + plan.spanSamples);
            // A remainder under half a window joins the last window, and so
            // its span: windows never straddle spans.
            if (plan.measuredEnd - end < plan.windowSamples / 2) {
                end = plan.measuredEnd;
            }
            tasks.push_back({p, first, end});
            first = end;
        }
    }
    // Each span's histograms join their segment's as soon as the span is
    // done (integer counts: the order does not matter), and the segment's
    // peaks are read the moment its last span has joined, so that memory
    // holds a pair of histograms per running span and per segment in
    // progress, not per segment of the recording; the span's sums wait to be
    // added in order.
    struct SegmentHistograms {
        std::mutex mutex;
        DeviationHistogram weighted;
        DeviationHistogram unweighted;
        std::size_t spansLeft = 0;
        TwoSigmaPeaks peaks;
    };
    std::vector<SegmentHistograms> histograms(plans.size());
    for (const auto& task : tasks) {
        ++histograms[task.plan].spansLeft;
    }

    // Each segment's last step: its figures, and the plot's spectrum, that
    // of the channel's longest segment.
    const auto finishSegment = [&](std::size_t p, const Stretch& segment,
                                   ChannelMeasurement& channel) {
        const SegmentPlan& plan = plans[p];
        const DeviationBands bands(plan.design.deviationRate);
        channel.segments.push_back(
            figuresOf(segment, histograms[p].peaks, plan, bands.unweighted, settings));
        if (channel.plot) {
            const bool longest =
                std::none_of(plans.begin(), plans.end(), [&](const SegmentPlan& other) {
                    return other.channel == plan.channel &&
                           other.measuredEnd - other.measuredFirst >
                               plan.measuredEnd - plan.measuredFirst;
                });
            if (longest && channel.plot->spectrumFrequencyHz.empty()) {
                segment.spectrum.amplitudeSpectrum(kHighestLineHz,
                                                   channel.plot->spectrumFrequencyHz,
                                                   channel.plot->spectrumAmplitudePercent);
                for (std::size_t k = 0; k < channel.plot->spectrumFrequencyHz.size(); ++k) {
                    const double gain =
                        bands.unweighted.gainAt(channel.plot->spectrumFrequencyHz[k]);
                    double& amplitude = channel.plot->spectrumAmplitudePercent[k];
                    amplitude = toPercent(gain > 1e-6 ? amplitude / gain : 0.0);
                }
            }
        }
    };

    // Spans join their segment in order, as soon as they and the spans
    // before them are done: the same sums in the same order for any thread
    // count, and memory holds the results of the spans running or waiting
    // for an earlier one, not those of the whole recording.
    std::mutex mergeMutex;
    std::map<std::size_t, SpanResult> waiting;
    std::size_t next = 0;
    std::optional<Stretch> segment;  // of the segment being joined
    std::optional<Failure> spanFailure;
    const auto joinInOrder = [&]() {
        for (auto found = waiting.find(next); found != waiting.end();
             found = waiting.find(++next)) {
            SpanResult span = std::move(found->second);
            waiting.erase(found);
            const std::size_t p = tasks[next].plan;
            if (spanFailure) {
                continue;
            }
            if (span.failure) {
                spanFailure = span.failure;
                continue;
            }
            const SegmentPlan& plan = plans[p];
            ChannelMeasurement& channel = *std::find_if(
                channels.begin(), channels.end(),
                [&](const ChannelMeasurement& m) { return m.channel == plan.channel; });
            if (!segment) {
                segment = makeStretch(plan, plan.measuredFirst, plan.measuredEnd,
                                      plan.measuredFirst, plan.measuredEnd, plan.spectrumFrame);
                if (settings.wantPlotSeries && !channel.plot) {
                    channel.plot = PlotSeries{};
                }
            }
            segment->merge(span.segment);
            channel.timeline.insert(channel.timeline.end(), span.windows.begin(),
                                    span.windows.end());
            if (channel.plot) {
                PlotSeries& plot = *channel.plot;
                plot.timeSeconds.insert(plot.timeSeconds.end(), span.plotTime.begin(),
                                        span.plotTime.end());
                plot.rawPercent.insert(plot.rawPercent.end(), span.plotRaw.begin(),
                                       span.plotRaw.end());
                plot.weightedPercent.insert(plot.weightedPercent.end(), span.plotWeighted.begin(),
                                            span.plotWeighted.end());
            }
            if (next + 1 == tasks.size() || tasks[next + 1].plan != p) {
                finishSegment(p, *segment, channel);
                segment.reset();
            }
        }
    };
    runTasks(tasks.size(), std::min(settings.threadCount, kMostSpansAtOnce), [&](std::size_t i) {
        SpanResult span =
            measureSpan(path, plans[tasks[i].plan], tasks[i], settings, plotSteps[tasks[i].plan]);
        {
            SegmentHistograms& target = histograms[tasks[i].plan];
            const std::lock_guard<std::mutex> lock(target.mutex);
            target.weighted.merge(span.segment.weighted);
            target.unweighted.merge(span.segment.unweighted);
            if (--target.spansLeft == 0) {
                target.peaks = twoSigmaPeaks(target.weighted, target.unweighted);
                target.weighted.release();
                target.unweighted.release();
            }
        }
        span.segment.weighted.release();
        span.segment.unweighted.release();
        const std::lock_guard<std::mutex> lock(mergeMutex);
        waiting.emplace(i, std::move(span));
        joinInOrder();
    });
    if (spanFailure) {
        return *spanFailure;
    }
    return measurement.channels = std::move(channels),
           Result<RecordingMeasurement>(std::move(measurement));
}

}  // namespace vorelspin::meter
