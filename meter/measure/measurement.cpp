// The measurement of a recording in one pass: two-minute spans are read in
// parallel, each surveying its frames for tone and demodulating every run of
// it at once with an oscillator at the nominal tone. The spans are joined in
// order: their survey blocks give the segments, exactly as one reading of
// the whole file would, and the statistics each span gathered for a run are
// added to its segment.
//
// A segment whose tone lies further from the nominal than the demodulator's
// design allows for (5 %: a tone other than the nominal, or a deck far off
// speed) is read again on its own, with an oscillator at its own tone.
#include "meter/measure/measurement.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "meter/demodulation/frequency_demodulator.h"
#include "meter/measure/run_tasks.h"
#include "meter/measure/span_pass.h"
#include "meter/measure/stretch_statistics.h"
#include "meter/segments/tone_segments.h"
#include "meter/statistics/deviation_bands.h"
#include "meter/statistics/deviation_spectrum.h"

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
// The oscillator at the nominal tone reads a segment whose tone is within
// this share of it: the design's passband holds a deck 5 % off speed beside
// the widest deviation it reads.
constexpr double kNominalReach = 0.05;
// Files of many channels are measured this many channels to a pass, so that
// a span's filters, histograms and spectra stay within a few MiB; such a file
// is surveyed first, in spans whose blocks of all channels stay under this
// many (about 460 KiB).
constexpr std::size_t kChannelsPerPass = 8;
constexpr std::size_t kSurveySpanBlocks = 8192;
constexpr std::size_t kChannelsPerSurvey = 8192;
// A running span holds about 0.6 MiB of its own (its read buffers and a
// frame's transform) and 1.1 MiB per channel (filters, histograms, spectra
// and the samples its frames are cut from), 0.35 MiB more with a timeline
// (a window's histograms and spectra). The spans at once are as many as keep
// that under 50 MiB beside the 8 MiB the rest of a run needs, however many
// cores there are: sixteen for stereo.
constexpr unsigned kMostSpansAtOnce = 16;
constexpr double kSpanBudgetMiB = 50.0;
constexpr double kSpanOwnMiB = 0.6;
constexpr double kSpanChannelMiB = 1.1;
constexpr double kSpanTimelineChannelMiB = 0.35;

unsigned spansAtOnce(unsigned threads, std::size_t channels, bool timeline) {
    const double perChannel = kSpanChannelMiB + (timeline ? kSpanTimelineChannelMiB : 0.0);
    const double perSpan = kSpanOwnMiB + perChannel * static_cast<double>(channels);
    const auto fit = static_cast<unsigned>(std::max(1.0, std::floor(kSpanBudgetMiB / perSpan)));
    return std::max(1u, std::min({threads, kMostSpansAtOnce, fit}));
}

constexpr std::size_t kMaxPlotPoints = 20000;
constexpr double kMinimumWindowSeconds = 1.0;
constexpr double kHighestPlotHz = 200.0;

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

// A measured segment of one channel, with what the plot and the timeline
// take from it.
struct MeasuredSegment {
    Figures figures;
    std::vector<Figures> windows;
    std::vector<double> plotTime, plotRaw, plotWeighted;
    std::int64_t samples = 0;
    std::vector<double> spectrumHz, spectrumPercent;  // for the plot
};

// What one pass found in one channel.
struct ChannelFindings {
    int channel = 0;
    std::vector<MeasuredSegment> measured;
    std::vector<ShortSegment> shortSegments;
    // Segments to be read again on their own: at their own tone, when it is
    // beyond the nominal's reach, or at the nominal, when the spans' surveys
    // saw their runs otherwise than the whole recording does.
    struct ReadAgain {
        ToneSegment tone;
        bool atNominal = false;
    };
    std::vector<ReadAgain> readAgain;
};

// Joins a pass's spans in order, one channel at a time: the survey blocks
// find the segments, and the pieces of runs are added to the segment they
// lie in.
class PassJoiner {
  public:
    PassJoiner(const PassLayout& layout, const MeasurementSettings& settings,
               std::optional<ToneSegment> knownSegment)
        : layout_(layout), settings_(settings), knownSegment_(knownSegment) {
        for (int channel : layout.channels) {
            channels_.emplace_back(layout, channel);
        }
        if (!layout.surveyOnly) {
            bands_.emplace(layout.design.deviationRate);
        }
    }

    void add(SpanOutcome span) {
        for (std::size_t c = 0; c < channels_.size() && c < span.channels.size(); ++c) {
            addChannel(channels_[c], std::move(span.channels[c]));
        }
    }

    std::vector<ChannelFindings> finish() {
        std::vector<ChannelFindings> findings;
        for (ChannelState& state : channels_) {
            if (knownSegment_) {
                closeAccumulator(state, *knownSegment_);
            } else {
                state.runs.finish();
                for (const ToneSegment& segment : state.runs.segments()) {
                    closeAccumulator(state, segment);
                }
                state.runs.forgetSegments();
            }
            findings.push_back(std::move(state.findings));
        }
        return findings;
    }

  private:
    // The segment being joined: its first frame, and what its pieces add up to.
    struct Accumulator {
        std::uint64_t segmentFirst = 0;
        std::int64_t first = -1;
        std::int64_t end = 0;
        bool broken = false;  // a piece does not follow on from the one before
        DeviationTally tally;
        TenthSums carry;  // the last tenth, which the next piece may share
        DriftReader drift;
        std::map<std::size_t, WelchSpectrum> spectra;
        std::vector<Figures> windows;
        std::vector<double> plotTime, plotRaw, plotWeighted;
    };

    struct ChannelState {
        ChannelState(const PassLayout& layout, int fileChannel)
            : runs(layout.blockFrames, layout.design.sampleRate,
                   layout.rangeFirst / layout.blockFrames) {
            findings.channel = fileChannel;
        }
        ToneRunFinder runs;
        std::unique_ptr<Accumulator> accumulator;
        ChannelFindings findings;
    };

    void addChannel(ChannelState& state, ChannelSpan span) {
        std::vector<ToneSegment> closed;
        if (!knownSegment_) {
            for (const SurveyBlock& block : span.blocks) {
                state.runs.add(block);
            }
            closed = state.runs.segments();
            state.runs.forgetSegments();
        }
        for (RunPiece& piece : span.pieces) {
            const double centre = layout_.centreOf(piece.first);
            std::uint64_t segmentFirst = 0;
            if (knownSegment_) {
                segmentFirst = knownSegment_->firstFrame;
            } else {
                const auto within =
                    std::find_if(closed.begin(), closed.end(), [&](const ToneSegment& s) {
                        return centre >= static_cast<double>(s.firstFrame) &&
                               centre < static_cast<double>(s.endFrame);
                    });
                if (within != closed.end()) {
                    segmentFirst = within->firstFrame;
                } else if (state.runs.isOpen() &&
                           centre >= static_cast<double>(state.runs.openFirstFrame())) {
                    segmentFirst = state.runs.openFirstFrame();
                } else {
                    continue;  // a run this span saw that is no segment
                }
            }
            // Segments closed before this piece's own are done.
            while (!closed.empty() && closed.front().firstFrame < segmentFirst) {
                closeAccumulator(state, closed.front());
                closed.erase(closed.begin());
            }
            if (state.accumulator && state.accumulator->segmentFirst != segmentFirst) {
                state.accumulator.reset();  // pieces of a run no segment holds
            }
            if (!state.accumulator) {
                state.accumulator = std::make_unique<Accumulator>();
                state.accumulator->segmentFirst = segmentFirst;
                state.accumulator->drift =
                    DriftReader(layout_.design.deviationRate, layout_.tenthSamples);
            }
            addPiece(*state.accumulator, std::move(piece));
        }
        for (const ToneSegment& segment : closed) {
            closeAccumulator(state, segment);
        }
    }

    void addPiece(Accumulator& a, RunPiece piece) {
        if (a.first < 0) {
            a.first = piece.first;
        } else if (piece.first != a.end) {
            a.broken = true;
        }
        const std::int64_t firstSpectrum = spectrumSampleFrom(a.first);
        a.end = piece.end;
        a.tally.merge(piece.tally);
        piece.tally = {};
        a.carry.append(piece.tenths);
        if (a.carry.sums.size() > 1) {
            a.drift.add(a.carry, 0, a.carry.sums.size() - 1);
            TenthSums last;
            last.first = a.carry.first + static_cast<std::int64_t>(a.carry.sums.size() - 1);
            last.sums = {a.carry.sums.back()};
            last.counts = {a.carry.counts.back()};
            a.carry = std::move(last);
        }
        for (auto& [length, spectrum] : piece.spectra) {
            auto [entry, added] = a.spectra.try_emplace(length, spectrum);
            if (!added) {
                entry->second.merge(spectrum);
            }
        }
        // Shorter frame lengths the segment has outgrown are let go.
        const std::int64_t count = spectrumSampleFrom(a.end) - firstSpectrum;
        for (auto it = a.spectra.begin(); it != a.spectra.end();) {
            it =
                spectrumLengthStillPossible(it->first, count) ? std::next(it) : a.spectra.erase(it);
        }
        a.windows.insert(a.windows.end(), piece.windows.begin(), piece.windows.end());
        a.plotTime.insert(a.plotTime.end(), piece.plotTime.begin(), piece.plotTime.end());
        a.plotRaw.insert(a.plotRaw.end(), piece.plotRaw.begin(), piece.plotRaw.end());
        a.plotWeighted.insert(a.plotWeighted.end(), piece.plotWeighted.begin(),
                              piece.plotWeighted.end());
    }

    // A segment is done: measured, listed as short, or left for a pass at
    // its own tone.
    void closeAccumulator(ChannelState& state, const ToneSegment& segment) {
        std::unique_ptr<Accumulator> a;
        if (state.accumulator && state.accumulator->segmentFirst == segment.firstFrame) {
            a = std::move(state.accumulator);
        }
        const double rate = layout_.design.sampleRate;
        const ShortSegment asShort{static_cast<double>(segment.firstFrame) / rate,
                                   static_cast<double>(segment.endFrame) / rate};
        // The tone's length is known to a cycle.
        if (segment.toneSeconds + 1.0 / segment.meanFrequencyHz < kMinimumSegmentSeconds) {
            state.findings.shortSegments.push_back(asShort);
            return;
        }
        if (layout_.surveyOnly ||
            std::fabs(segment.meanFrequencyHz / layout_.design.carrierHz - 1.0) > kNominalReach) {
            state.findings.readAgain.push_back({segment, false});
            return;
        }
        const auto [keptFirst, keptEnd] = layout_.keptSamplesOf(segment);
        if (keptEnd <= keptFirst) {
            state.findings.shortSegments.push_back(asShort);
            return;
        }
        // The spans saw the runs as the whole recording does exactly when
        // their pieces make up what the segment keeps. A tone that glides
        // into a steady one can have a span's survey, which starts reading
        // within the glide, open its run elsewhere; the segment is then read
        // again on its own.
        if (!knownSegment_ && (!a || a->broken || a->first != keptFirst || a->end != keptEnd)) {
            state.findings.readAgain.push_back({segment, true});
            return;
        }
        if (!a || a->tally.count == 0) {
            state.findings.shortSegments.push_back(asShort);
            return;
        }
        a->drift.add(a->carry);
        MeasuredSegment measured;
        measured.samples = a->end - a->first;
        const std::int64_t firstSpectrum = spectrumSampleFrom(a->first);
        const std::int64_t endSpectrum = spectrumSampleFrom(a->end);
        const std::size_t length = segmentSpectrumLength(endSpectrum - firstSpectrum);
        const auto spectrum = a->spectra.find(length);
        StretchFigureSource source;
        source.startSeconds = layout_.secondsAt(a->first);
        source.endSeconds = layout_.secondsAt(a->end);
        source.carrierHz = layout_.design.carrierHz;
        source.tally = &a->tally;
        source.weightedPeak = twoSigmaOf(a->tally.weighted);
        source.unweightedPeak = twoSigmaOf(a->tally.unweighted);
        source.drift = &a->drift;
        source.spectrum = spectrum != a->spectra.end() ? &spectrum->second : nullptr;
        source.unweightedBand = &bands_->unweighted;
        measured.figures = figuresOf(source, settings_);
        measured.windows = std::move(a->windows);
        // The plot's deviation, like the figures, relative to the mean speed.
        const double toMean = 1.0 / (1.0 + a->tally.meanRaw());
        for (double& value : a->plotRaw) {
            value *= toMean;
        }
        for (double& value : a->plotWeighted) {
            value *= toMean;
        }
        measured.plotTime = std::move(a->plotTime);
        measured.plotRaw = std::move(a->plotRaw);
        measured.plotWeighted = std::move(a->plotWeighted);
        if (layout_.plotFrames > 0 && source.spectrum) {
            source.spectrum->amplitudeSpectrum(kHighestPlotHz, measured.spectrumHz,
                                               measured.spectrumPercent);
            for (std::size_t k = 0; k < measured.spectrumHz.size(); ++k) {
                double& amplitude = measured.spectrumPercent[k];
                amplitude = toPercent(
                    throughBand(bands_->unweighted, measured.spectrumHz[k], amplitude) * toMean);
            }
        }
        state.findings.measured.push_back(std::move(measured));
    }

    const PassLayout& layout_;
    const MeasurementSettings& settings_;
    std::optional<ToneSegment> knownSegment_;
    std::optional<DeviationBands> bands_;
    std::vector<ChannelState> channels_;
};

// Runs every span of a pass, joining them in order as they finish: the same
// sums in the same order for any thread count, and memory for the spans
// running or waiting for an earlier one, not for the whole recording.
Result<std::vector<ChannelFindings>> runPass(const std::string& path, const PassLayout& layout,
                                             const MeasurementSettings& settings,
                                             std::optional<ToneSegment> knownSegment) {
    PassJoiner joiner(layout, settings, knownSegment);
    const std::int64_t firstSpan = layout.firstSpan();
    const auto count = static_cast<std::size_t>(layout.endSpan() - firstSpan);
    const unsigned threads =
        spansAtOnce(settings.threadCount, layout.channels.size(), layout.wantTimeline);
    // A span waits to start while it is this far ahead of the next one to
    // join, so that the spans done and waiting stay few however long a slow
    // one takes. The span to join next has started already, and never waits.
    const std::size_t mostAhead = 2 * static_cast<std::size_t>(threads);
    std::mutex mutex;
    std::condition_variable joined;
    std::map<std::size_t, SpanOutcome> waiting;
    std::size_t next = 0;
    std::optional<Failure> failure;
    // A span that throws still takes its turn in the joining, so that no
    // span waits for it; the exception is the caller's once all are done.
    std::exception_ptr thrown;
    runTasks(count, threads, [&](std::size_t i) {
        bool skip = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            joined.wait(lock, [&] { return i < next + mostAhead; });
            // After a failure the rest is not worth reading.
            skip = failure.has_value() || thrown;
        }
        SpanOutcome outcome;
        std::exception_ptr error;
        if (!skip) {
            try {
                outcome =
                    measureSpan(path, layout, firstSpan + static_cast<std::int64_t>(i), settings);
            } catch (...) {
                error = std::current_exception();
            }
        }
        const std::lock_guard<std::mutex> lock(mutex);
        if (error && !thrown) {
            thrown = error;
        }
        try {
            waiting.emplace(i, std::move(outcome));
            for (auto found = waiting.find(next); found != waiting.end();
                 found = waiting.find(++next)) {
                SpanOutcome done = std::move(found->second);
                waiting.erase(found);
                if (failure || thrown) {
                    continue;
                }
                if (done.failure) {
                    failure = done.failure;
                    continue;
                }
                joiner.add(std::move(done));
            }
        } catch (...) {
            // Joining failed (out of memory): every span waiting is let go.
            if (!thrown) {
                thrown = std::current_exception();
            }
            next = count;
        }
        joined.notify_all();
    });
    if (thrown) {
        std::rethrow_exception(thrown);
    }
    if (failure) {
        return *failure;
    }
    return joiner.finish();
}

PassLayout layoutFor(DemodulatorDesign design, std::vector<int> channels, std::uint64_t rangeFirst,
                     std::uint64_t rangeEnd, std::size_t blockFrames, std::uint64_t plotFrames,
                     const MeasurementSettings& settings) {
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
    layout.windowSamples = std::max<std::int64_t>(1, std::llround(settings.windowSeconds * rate));
    const auto windowsPerSpan = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(
               std::ceil(kSpanSeconds * rate / static_cast<double>(layout.windowSamples))));
    layout.spanSamples = windowsPerSpan * layout.windowSamples;
    layout.tenthSamples = std::max<std::int64_t>(1, std::llround(rate / 10.0));
    layout.plotFrames = plotFrames;
    layout.wantTimeline = settings.wantTimeline;
    layout.design = std::move(design);
    return layout;
}

// A grid for a pass that only surveys: every segment beyond the reach of a
// demodulator at the nominal tone.
DemodulatorDesign surveyGrid(double sampleRate, double nominalHz) {
    DemodulatorDesign design;
    design.sampleRate = sampleRate;
    design.carrierHz = nominalHz;
    design.decimation = std::max(1, static_cast<int>(std::lround(sampleRate / 4000.0)));
    design.deviationRate = sampleRate / design.decimation;
    design.taps = {1.0};
    return design;
}

// The channels in groups of at most `size`, in order.
std::vector<std::vector<int>> groupsOf(const std::vector<int>& channels, std::size_t size) {
    std::vector<std::vector<int>> groups;
    for (std::size_t first = 0; first < channels.size(); first += size) {
        const std::size_t end = std::min(channels.size(), first + size);
        groups.emplace_back(channels.begin() + static_cast<std::ptrdiff_t>(first),
                            channels.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return groups;
}

// A file of many channels is first surveyed alone, up to 8192 channels in one
// reading (about 1 KiB each), so that only those that carry a tone are
// measured: the asked-for channels in which the survey finds any.
Result<std::vector<int>> channelsWithTone(const std::string& path, const WavFormat& format,
                                          const std::vector<int>& asked, std::size_t blockFrames,
                                          const MeasurementSettings& settings) {
    const double sampleRate = static_cast<double>(format.sampleRate);
    std::vector<int> withTone;
    for (std::vector<int>& channels : groupsOf(asked, kChannelsPerSurvey)) {
        const double count = static_cast<double>(channels.size());
        PassLayout survey =
            layoutFor(surveyGrid(sampleRate, settings.nominalFrequencyHz), std::move(channels), 0,
                      format.frameCount, blockFrames, 0, settings);
        survey.surveyOnly = true;
        survey.keepBlocks = true;
        survey.warmUpFrames = 0;
        survey.wantTimeline = false;
        // Spans of as few blocks as keep every channel's blocks of a span
        // within kSurveySpanBlocks.
        const double spanFrames =
            static_cast<double>(blockFrames) *
            std::max(1.0, std::floor(static_cast<double>(kSurveySpanBlocks) / count));
        survey.spanSamples = std::max<std::int64_t>(
            1, static_cast<std::int64_t>(spanFrames / survey.design.decimation));
        auto surveyed = runPass(path, survey, settings, std::nullopt);
        if (!surveyed) {
            return surveyed.failure();
        }
        for (const ChannelFindings& channel : surveyed.value()) {
            if (!channel.readAgain.empty() || !channel.shortSegments.empty()) {
                withTone.push_back(channel.channel);
            }
        }
    }
    return withTone;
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

    const auto blockFrames = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::llround(kSurveyBlockSeconds * sampleRate)));
    // One plot point per this many frames: at most kMaxPlotPoints for the
    // whole recording, whatever its segments.
    const std::uint64_t plotFrames =
        settings.wantPlotSeries
            ? std::max<std::uint64_t>(1, (format.frameCount + kMaxPlotPoints - 1) / kMaxPlotPoints)
            : 0;
    std::vector<int> asked;
    for (int c = 0; c < format.channelCount; ++c) {
        if (!settings.channel || *settings.channel == c) {
            asked.push_back(c);
        }
    }
    auto nominalDesign = designDemodulator(sampleRate, settings.nominalFrequencyHz);

    if (asked.size() > kChannelsPerPass) {
        auto withTone = channelsWithTone(path, format, asked, blockFrames, settings);
        if (!withTone) {
            return withTone.failure();
        }
        asked = std::move(withTone).value();
    }

    // The pass itself, a group of channels at a time.
    std::vector<ChannelFindings> findings;
    for (std::vector<int>& channels : groupsOf(asked, kChannelsPerPass)) {
        PassLayout layout =
            layoutFor(nominalDesign ? nominalDesign.value()
                                    : surveyGrid(sampleRate, settings.nominalFrequencyHz),
                      std::move(channels), 0, format.frameCount, blockFrames, plotFrames, settings);
        layout.keepBlocks = true;
        layout.surveyOnly = !nominalDesign;
        auto found = runPass(path, layout, settings, std::nullopt);
        if (!found) {
            return found.failure();
        }
        for (ChannelFindings& channel : found.value()) {
            findings.push_back(std::move(channel));
        }
    }

    // Segments read again on their own; one beyond the nominal
    // oscillator's reach is refused by name when no design reads its tone.
    // Refusals are named once each: the whole file's Failure when nothing
    // else is measured, beside the report if not.
    struct Refusal {
        Failure reason;
        std::vector<int> channels;  // 0-based, in order
    };
    std::vector<Refusal> refusals;
    for (ChannelFindings& channel : findings) {
        for (const ChannelFindings::ReadAgain& again : channel.readAgain) {
            const ToneSegment& segment = again.tone;
            auto design = again.atNominal ? nominalDesign
                                          : designDemodulator(sampleRate, segment.meanFrequencyHz);
            if (!design) {
                const Failure& reason = design.failure();
                auto same = std::find_if(refusals.begin(), refusals.end(), [&](const Refusal& r) {
                    return r.reason.message == reason.message;
                });
                if (same == refusals.end()) {
                    refusals.push_back({reason, {}});
                    same = refusals.end() - 1;
                }
                if (same->channels.empty() || same->channels.back() != channel.channel) {
                    same->channels.push_back(channel.channel);
                }
                continue;
            }
            PassLayout layout =
                layoutFor(std::move(design).value(), {channel.channel}, segment.firstFrame,
                          segment.endFrame, blockFrames, plotFrames, settings);
            auto found = runPass(path, layout, settings, segment);
            if (!found) {
                return found.failure();
            }
            ChannelFindings& own = found.value().front();
            for (MeasuredSegment& measured : own.measured) {
                channel.measured.push_back(std::move(measured));
            }
            channel.shortSegments.insert(channel.shortSegments.end(), own.shortSegments.begin(),
                                         own.shortSegments.end());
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

    // The channels that carry a tone, their segments in the order of time.
    std::vector<ChannelMeasurement> channels;
    bool anyMeasured = false;
    for (ChannelFindings& found : findings) {
        if (found.measured.empty() && found.shortSegments.empty()) {
            continue;
        }
        std::sort(found.measured.begin(), found.measured.end(),
                  [](const MeasuredSegment& a, const MeasuredSegment& b) {
                      return a.figures.startSeconds < b.figures.startSeconds;
                  });
        std::sort(found.shortSegments.begin(), found.shortSegments.end(),
                  [](const ShortSegment& a, const ShortSegment& b) {
                      return a.startSeconds < b.startSeconds;
                  });
        ChannelMeasurement channel;
        channel.channel = found.channel;
        channel.shortSegments = std::move(found.shortSegments);
        if (settings.wantPlotSeries && !found.measured.empty()) {
            channel.plot = PlotSeries{};
        }
        const MeasuredSegment* longest = nullptr;
        for (MeasuredSegment& segment : found.measured) {
            anyMeasured = true;
            channel.segments.push_back(segment.figures);
            channel.timeline.insert(channel.timeline.end(), segment.windows.begin(),
                                    segment.windows.end());
            if (channel.plot) {
                PlotSeries& plot = *channel.plot;
                plot.timeSeconds.insert(plot.timeSeconds.end(), segment.plotTime.begin(),
                                        segment.plotTime.end());
                plot.rawPercent.insert(plot.rawPercent.end(), segment.plotRaw.begin(),
                                       segment.plotRaw.end());
                plot.weightedPercent.insert(plot.weightedPercent.end(),
                                            segment.plotWeighted.begin(),
                                            segment.plotWeighted.end());
            }
            if (!longest || segment.samples > longest->samples) {
                longest = &segment;
            }
        }
        if (channel.plot && longest) {
            channel.plot->spectrumFrequencyHz = longest->spectrumHz;
            channel.plot->spectrumAmplitudePercent = longest->spectrumPercent;
        }
        channels.push_back(std::move(channel));
    }
    if (!anyMeasured && !named.empty()) {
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
    if (!anyMeasured) {
        std::vector<ShortSegment> all;
        for (const ChannelMeasurement& channel : channels) {
            all.insert(all.end(), channel.shortSegments.begin(), channel.shortSegments.end());
        }
        return Failure{
            FailureKind::unmeasurable,
            path + ": no test tone of at least 5 s found, only " + describeStretches(all)};
    }
    measurement.channels = std::move(channels);
    return measurement;
}

}  // namespace vorelspin::meter
