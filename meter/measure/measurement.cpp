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
#include <numbers>
#include <optional>
#include <utility>

#include "meter/demodulation/frequency_demodulator.h"
#include "meter/pass/pass_layout.h"
#include "meter/pass/run_pass.h"
#include "meter/survey/tone_survey.h"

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
    std::vector<std::string> items;
    for (const ShortSegment& stretch : stretches) {
        char range[64];
        std::snprintf(range, sizeof range, "%.1f-%.1f s", stretch.startSeconds, stretch.endSeconds);
        items.emplace_back(range);
    }
    return listedStretches(items);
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
        auto surveyed = runPass(path, survey, settings.figureSettings(), settings.threadCount,
                       settings.spanSlots);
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

// Settings the measurement cannot work with, named with their value.
std::optional<Failure> refusedSettings(const std::string& path, const WavFormat& format,
                                       const MeasurementSettings& settings) {
    const auto refused = [&](const std::string& why) {
        return Failure{FailureKind::unmeasurable, path + ": " + why};
    };
    if (settings.channel && (*settings.channel < 0 || *settings.channel >= format.channelCount)) {
        return refused("channel " + std::to_string(*settings.channel + 1) +
                       " asked for, but the file has " + std::to_string(format.channelCount));
    }
    if (!(settings.nominalFrequencyHz > 0.0) || !std::isfinite(settings.nominalFrequencyHz)) {
        return refused("nominal tone of " + std::to_string(settings.nominalFrequencyHz) +
                       " Hz: it must be a positive frequency");
    }
    if (!(settings.windowSeconds >= kMinimumWindowSeconds)) {
        return refused("timeline window of " + std::to_string(settings.windowSeconds) +
                       " s: it must be at least 1 s");
    }
    if (!(settings.spanSeconds > 0.0 && settings.spanSeconds <= kLongestSpanSeconds)) {
        return refused("span of " + std::to_string(settings.spanSeconds) +
                       " s: it must be positive and at most 1e9 s");
    }
    return std::nullopt;
}

// What every pass over the recording shares.
struct Reading {
    Reading(const std::string& file, const WavFormat& wav, const MeasurementSettings& asked)
        : path(file),
          format(wav),
          settings(asked),
          sampleRate(static_cast<double>(wav.sampleRate)),
          blockFrames(std::max<std::size_t>(
              1, static_cast<std::size_t>(std::llround(kSurveyBlockSeconds * sampleRate)))),
          // One plot point per this many frames: at most kMaxPlotPoints for
          // the whole recording, whatever its segments.
          products{asked.windowSeconds, asked.wantTimeline,
                   asked.wantPlotSeries
                       ? std::max<std::uint64_t>(
                             1, (wav.frameCount + kMaxPlotPoints - 1) / kMaxPlotPoints)
                       : 0},
          nominalDesign(designDemodulator(sampleRate, asked.nominalFrequencyHz)) {}

    Result<std::vector<ChannelFindings>> run(const PassLayout& layout) const {
        return runPass(path, layout, settings.figureSettings(), settings.threadCount,
                       settings.spanSlots);
    }

    const std::string& path;
    const WavFormat& format;
    const MeasurementSettings& settings;
    double sampleRate;
    std::size_t blockFrames;
    PassProducts products;
    Result<DemodulatorDesign> nominalDesign;
};

// The channels asked for; of a file of many, only those the survey finds
// tone in.
Result<std::vector<int>> channelsToMeasure(const Reading& reading) {
    std::vector<int> asked;
    for (int c = 0; c < reading.format.channelCount; ++c) {
        if (!reading.settings.channel || *reading.settings.channel == c) {
            asked.push_back(c);
        }
    }
    if (asked.size() <= kChannelsPerPass) {
        return asked;
    }
    return channelsWithTone(reading.path, reading.format, asked, reading.blockFrames,
                            reading.settings);
}

// The pass itself, a group of channels at a time. No demodulator reads the
// nominal tone: the pass only surveys, and every segment is measured by a
// pass of its own.
Result<std::vector<ChannelFindings>> measureInOnePass(const Reading& reading,
                                                      const std::vector<int>& channels) {
    std::vector<ChannelFindings> findings;
    for (std::vector<int>& group : groupsOf(channels, kChannelsPerPass)) {
        const std::uint64_t frames = reading.format.frameCount;
        const double span = reading.settings.spanSeconds;
        const PassLayout layout =
            reading.nominalDesign
                ? PassLayout::measure(reading.nominalDesign.value(), std::move(group), frames,
                                      reading.blockFrames, reading.products, span)
                : PassLayout::survey(reading.sampleRate, std::move(group), frames,
                                     reading.blockFrames, span);
        auto found = reading.run(layout);
        if (!found) {
            return found.failure();
        }
        for (ChannelFindings& channel : found.value()) {
            findings.push_back(std::move(channel));
        }
    }
    return findings;
}

// A tone no design reads, and the channels it was found in. Refusals are
// named once each: the whole file's Failure when nothing else is measured,
// beside the report if not.
struct Refusal {
    Failure reason;
    std::vector<int> channels;  // 0-based, in order
};

void noteRefusal(std::vector<Refusal>& refusals, const Failure& reason, int channel) {
    auto same = std::find_if(refusals.begin(), refusals.end(),
                             [&](const Refusal& r) { return r.reason.message == reason.message; });
    if (same == refusals.end()) {
        refusals.push_back({reason, {}});
        same = refusals.end() - 1;
    }
    if (same->channels.empty() || same->channels.back() != channel) {
        same->channels.push_back(channel);
    }
}

// "rec.wav: channels 1, 2: a 3500 Hz tone is too close to ..."
std::vector<Failure> namedRefusals(const std::string& path, const std::vector<Refusal>& refusals) {
    std::vector<Failure> named;
    for (const Refusal& refusal : refusals) {
        std::string which = refusal.channels.size() > 1 ? "channels " : "channel ";
        for (std::size_t i = 0; i < refusal.channels.size(); ++i) {
            which += (i > 0 ? ", " : "") + std::to_string(refusal.channels[i] + 1);
        }
        named.push_back({refusal.reason.kind, path + ": " + which + ": " + refusal.reason.message});
    }
    return named;
}

// Segments read again on their own, added to their channel's findings; one
// beyond the nominal oscillator's reach is refused by name when no design
// reads its tone.
Result<std::vector<Failure>> measureAgain(const Reading& reading,
                                          std::vector<ChannelFindings>& findings) {
    std::vector<Refusal> refusals;
    for (ChannelFindings& channel : findings) {
        for (const ChannelFindings::ReadAgain& again : channel.readAgain) {
            const ToneRun& segment = again.tone;
            auto design = again.atNominal
                              ? reading.nominalDesign
                              : designDemodulator(reading.sampleRate, segment.meanFrequencyHz);
            if (!design) {
                noteRefusal(refusals, design.failure(), channel.channel);
                continue;
            }
            auto found = reading.run(PassLayout::measureAgain(
                std::move(design).value(), channel.channel, segment, reading.blockFrames,
                reading.products, reading.settings.spanSeconds));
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
    return namedRefusals(reading.path, refusals);
}

// A channel's segments in the order of time, their windows one timeline and
// their plot intervals one plot, with the spectrum of the longest and each
// one's histogram and spectrum.
ChannelMeasurement channelMeasurementOf(ChannelFindings& found, bool wantPlot) {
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
    if (wantPlot && !found.measured.empty()) {
        channel.plot = PlotSeries{};
    }
    const MeasuredSegment* longest = nullptr;
    for (MeasuredSegment& segment : found.measured) {
        channel.segments.push_back(segment.figures);
        channel.timeline.insert(channel.timeline.end(), segment.windows.begin(),
                                segment.windows.end());
        if (channel.plot) {
            channel.plot->trace.append(segment.plot);
            channel.plot->segments.push_back({std::move(segment.weightedHistogram),
                                              segment.spectrumHz, segment.spectrumPercent});
        }
        if (!longest || segment.samples > longest->samples) {
            longest = &segment;
            if (channel.plot) {
                channel.plot->spectrumSegment = channel.segments.size() - 1;
            }
        }
    }
    if (channel.plot && longest) {
        channel.plot->spectrumFrequencyHz = longest->spectrumHz;
        channel.plot->spectrumAmplitudePercent = longest->spectrumPercent;
    }
    return channel;
}

// The level of a tone too quiet for the survey in the channels asked for,
// as RMS of full scale: the power mean of the blocks that would be tone but
// for their level, when there are at least kMinimumSegmentSeconds of them.
// Read block by block, only once no tone was found, to say why.
Result<std::optional<double>> quietToneRms(const Reading& reading,
                                           const std::vector<int>& channels) {
    if (channels.empty() || channels.size() > kChannelsPerPass) {
        return std::optional<double>{};
    }
    auto opened = WavStream::open(reading.path);
    if (!opened) {
        return opened.failure();
    }
    WavStream& stream = opened.value();
    stream.checkOnlyChannels(channels);
    const auto width = static_cast<std::size_t>(reading.format.channelCount);
    const std::size_t count = channels.size();
    std::vector<double> buffer(reading.blockFrames * width);
    std::vector<double> picked(reading.blockFrames * count);
    double sumSquares = 0.0;
    std::uint64_t samples = 0;
    std::uint64_t quietBlocks = 0;
    for (std::uint64_t first = 0;; first += reading.blockFrames) {
        auto read = stream.readFrames(buffer, reading.blockFrames);
        if (!read) {
            return read.failure();
        }
        const std::size_t frames = read.value();
        if (frames == 0) {
            break;
        }
        for (std::size_t i = 0; i < frames; ++i) {
            for (std::size_t c = 0; c < count; ++c) {
                picked[i * count + c] = buffer[i * width + static_cast<std::size_t>(channels[c])];
            }
        }
        ToneSurvey survey(static_cast<int>(count), reading.blockFrames, first);
        survey.push(picked.data(), frames);
        for (const std::vector<SurveyBlock>& channel : survey.blocks()) {
            for (const SurveyBlock& block : channel) {
                if (isQuietToneBlock(block, reading.sampleRate)) {
                    sumSquares += block.sumSquares;
                    samples += block.samples;
                    ++quietBlocks;
                }
            }
        }
    }
    if (static_cast<double>(quietBlocks) * kSurveyBlockSeconds < kMinimumSegmentSeconds ||
        samples == 0) {
        return std::optional<double>{};
    }
    return std::optional<double>{std::sqrt(sumSquares / static_cast<double>(samples))};
}

// A level as a sine's, in whole dB of full scale: a full-scale sine, of RMS
// 1/sqrt(2), is 0 dBFS.
std::string sineDbfs(double rms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", 20.0 * std::log10(rms * std::numbers::sqrt2));
    return text;
}

// Why nothing was measured: the refusals when a tone was found that no
// design reads, else that there was no tone (or one too quiet, at
// `quietRms`) or only short ones.
Failure nothingMeasured(const std::string& path, const std::vector<Failure>& refusals,
                        const std::vector<ChannelMeasurement>& channels,
                        std::optional<double> quietRms) {
    if (!refusals.empty()) {
        Failure refused = refusals.front();
        for (std::size_t i = 1; i < refusals.size(); ++i) {
            refused.message += "; " + refusals[i].message;
        }
        return refused;
    }
    if (channels.empty() && quietRms) {
        return Failure{FailureKind::unmeasurable, path + ": no test tone found: a tone at " +
                                                      sineDbfs(*quietRms) + " dBFS is below the " +
                                                      sineDbfs(kMinimumToneRms) +
                                                      " dBFS the meter measures"};
    }
    if (channels.empty()) {
        return Failure{FailureKind::unmeasurable, path + ": no test tone found"};
    }
    std::vector<ShortSegment> all;
    for (const ChannelMeasurement& channel : channels) {
        all.insert(all.end(), channel.shortSegments.begin(), channel.shortSegments.end());
    }
    return Failure{FailureKind::unmeasurable,
                   path + ": no test tone of at least 5 s found, only " + describeStretches(all)};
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
    if (settings.headerRead) {
        settings.headerRead(measurement.format);
    }
    if (auto refused = refusedSettings(path, measurement.format, settings)) {
        return *refused;
    }
    const Reading reading(path, measurement.format, settings);
    auto channels = channelsToMeasure(reading);
    if (!channels) {
        return channels.failure();
    }
    auto findings = measureInOnePass(reading, channels.value());
    if (!findings) {
        return findings.failure();
    }
    auto refusals = measureAgain(reading, findings.value());
    if (!refusals) {
        return refusals.failure();
    }
    // The channels that carry a tone.
    bool anyMeasured = false;
    for (ChannelFindings& found : findings.value()) {
        if (!found.measured.empty() || !found.shortSegments.empty()) {
            anyMeasured = anyMeasured || !found.measured.empty();
            measurement.channels.push_back(channelMeasurementOf(found, settings.wantPlotSeries));
        }
    }
    if (!anyMeasured) {
        std::optional<double> quietRms;
        if (refusals.value().empty() && measurement.channels.empty()) {
            auto quiet = quietToneRms(reading, channels.value());
            if (!quiet) {
                return quiet.failure();
            }
            quietRms = quiet.value();
        }
        return nothingMeasured(path, refusals.value(), measurement.channels, quietRms);
    }
    measurement.refusals = std::move(refusals).value();
    return measurement;
}

}  // namespace vorelspin::meter
