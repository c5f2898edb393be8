// The measurement of a recording: which channels, which passes (pass/ reads
// the file in parallel spans and joins them in order into segments), and
// the records the report reads, made from what the passes found.
//
// A segment whose tone lies further from the nominal than the demodulator's
// design allows for (5 %: a tone other than the nominal, or a deck far off
// speed) is read again on its own, with an oscillator at its own tone.
#include "meter/measure/measurement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "meter/demodulation/frequency_demodulator.h"
#include "meter/pass/pass_layout.h"
#include "meter/pass/run_pass.h"
#include "meter/segments/tone_segments.h"

namespace vorelspin::meter {
namespace {

// Files of many channels are measured this many channels to a pass, so that
// a span's filters, histograms and spectra stay within a few MiB; such a file
// is surveyed first, in spans whose blocks of all channels stay under this
// many (about 460 KiB).
constexpr std::size_t kChannelsPerPass = 8;
constexpr std::size_t kSurveySpanBlocks = 8192;
constexpr std::size_t kChannelsPerSurvey = 8192;
constexpr std::size_t kMaxPlotPoints = 20000;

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
        // Spans of as few blocks as keep every channel's blocks of a span
        // within kSurveySpanBlocks.
        const double spanFrames =
            static_cast<double>(blockFrames) *
            std::max(1.0, std::floor(static_cast<double>(kSurveySpanBlocks) / count));
        const PassLayout survey =
            PassLayout::survey(sampleRate, std::move(channels), format.frameCount, blockFrames,
                               spanFrames / sampleRate);
        auto surveyed = runPass(path, survey, settings.figureSettings(), settings.threadCount);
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
    if (!(settings.windowSeconds >= kMinimumWindowSeconds)) {
        return Failure{FailureKind::unmeasurable, path + ": timeline window of " +
                                                      std::to_string(settings.windowSeconds) +
                                                      " s: it must be at least 1 s"};
    }
    if (!(settings.spanSeconds > 0.0 && settings.spanSeconds <= kLongestSpanSeconds)) {
        return Failure{FailureKind::unmeasurable, path + ": span of " +
                                                      std::to_string(settings.spanSeconds) +
                                                      " s: it must be positive and at most 1e9 s"};
    }

    const auto blockFrames = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::llround(kSurveyBlockSeconds * sampleRate)));
    // One plot point per this many frames: at most kMaxPlotPoints for the
    // whole recording, whatever its segments.
    const std::uint64_t plotFrames =
        settings.wantPlotSeries
            ? std::max<std::uint64_t>(1, (format.frameCount + kMaxPlotPoints - 1) / kMaxPlotPoints)
            : 0;
    const PassProducts products{settings.windowSeconds, settings.wantTimeline, plotFrames};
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
        // No demodulator reads the nominal tone: the pass only surveys, and
        // every segment is measured by a pass of its own.
        const PassLayout layout =
            nominalDesign
                ? PassLayout::measure(nominalDesign.value(), std::move(channels), format.frameCount,
                                      blockFrames, products, settings.spanSeconds)
                : PassLayout::survey(sampleRate, std::move(channels), format.frameCount,
                                     blockFrames, settings.spanSeconds);
        auto found = runPass(path, layout, settings.figureSettings(), settings.threadCount);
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
            const PassLayout layout =
                PassLayout::measureAgain(std::move(design).value(), channel.channel, segment,
                                         blockFrames, products, settings.spanSeconds);
            auto found = runPass(path, layout, settings.figureSettings(), settings.threadCount);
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
