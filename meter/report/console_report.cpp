// The console report: the figures' rows (figure_rows) under a heading per
// channel and segment.
#include "meter/report/console_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "meter/report/figure_rows.h"
#include "meter/report/number_text.h"

namespace vorelspin::meter {
namespace {

constexpr int kSecondsDecimals = 3;
// Wide enough for the longest label, a revolution rate found in the spectrum.
constexpr std::size_t kLabelWidth = 54;
constexpr std::string_view kFigureIndent = "    ";

std::string seconds(double value) {
    return fixedText(value, kSecondsDecimals);
}

std::string timeRange(double start, double end) {
    return seconds(start) + "-" + seconds(end) + " s";
}

// Values line up after the indent and kLabelWidth characters: a label of 50 is followed by 4
// spaces, and one of 54 or more by a single space, so that it never runs into its value.
void addRow(std::string& text, std::string_view label, const std::string& value) {
    text += kFigureIndent;
    text += label;
    // The label's width in characters, not bytes: none of them is wider
    // than ASCII, so bytes are characters here.
    text.append(label.size() < kLabelWidth ? kLabelWidth - label.size() : 1, ' ');
    text += value;
    text += '\n';
}

void addFigures(std::string& text, const Figures& figures, std::optional<int> rpm) {
    for (const FigureRow& row : figureRows(figures, rpm)) {
        // An empty dropout list gets no row, so the row shows up just where there is something to
        // tell.
        if (row.key == kDropoutsKey && figures.dropouts.empty()) {
            continue;
        }
        addRow(text, row.label, row.text);
        if (!row.note.empty()) {
            text += kFigureIndent;
            text += row.note;
            text += '\n';
        }
    }
}

// Brings its own leading comma, so the heading can append it directly to the description. Without
// a sample rate there is no length to work out, and the empty text leaves the heading whole.
// 441000 frames at 44100 Hz make 10 s.
std::string durationOf(const WavFormat& format) {
    if (format.sampleRate == 0) {
        return "";
    }
    return ", " +
           seconds(static_cast<double>(format.frameCount) /
                   static_cast<double>(format.sampleRate)) +
           " s";
}

// A channel missing from the measurement carried no steady tone; saying so
// keeps a stereo file with the tone on one side from looking half-read.
void addSilentChannels(std::string& text, const RecordingMeasurement& recording) {
    // A negative channel count is taken as 0, since the cast would turn it into a huge size.
    std::vector<bool> measured(
        static_cast<std::size_t>(std::max(recording.format.channelCount, 0)));
    for (const ChannelMeasurement& channel : recording.channels) {
        // A channel number outside the format's count would index past the flags, so it is passed
        // over. Being listed is enough to count as measured, even without segments: a channel with
        // nothing but short stretches gets a line of its own in measuredChannels.
        if (channel.channel >= 0 && static_cast<std::size_t>(channel.channel) < measured.size()) {
            measured[static_cast<std::size_t>(channel.channel)] = true;
        }
    }
    // Runs of channels as "3-8", so that a file of many channels with the
    // tone on one stays one short line.
    std::string names;
    std::size_t count = 0;
    // Each turn takes one whole run of unmeasured channels. With six channels and the tone on the
    // third, the first run is 0 to 1 and the second 3 to 5, which gives "channels 1-2, 4-6".
    for (std::size_t first = 0; first < measured.size(); ++first) {
        if (measured[first]) {
            continue;
        }
        std::size_t last = first;
        while (last + 1 < measured.size() && !measured[last + 1]) {
            ++last;
        }
        names += count == 0 ? "" : ", ";
        // The word "channel " is cut off because the line's start says it once for all the names;
        // the side stays, as in "2 (right)". This relies on channelName beginning with exactly
        // that word.
        if (last == first) {
            names += channelName(static_cast<int>(first), recording.format.channelCount)
                         .substr(std::string_view{"channel "}.size());
        } else {
            names += std::to_string(first + 1) + "-" + std::to_string(last + 1);
        }
        // Counts channels, not runs, so that a single run such as "3-8" still gets the plural.
        count += last - first + 1;
        // The loop's own step then moves on to the channel after the run.
        first = last;
    }
    if (count > 0) {
        text += std::string{"  no steady tone in "} + (count == 1 ? "channel " : "channels ") +
                names + "\n";
    }
}

}  // namespace

// Channels count from 0 inside and from 1 in the text. The sum is made in 64 bits so that the
// largest int does not overflow. Sides are named for two channels alone: 0 is left, and any other
// number is right.
std::string channelName(int channel, int channelCount) {
    std::string name = "channel " + std::to_string(static_cast<std::int64_t>(channel) + 1);
    if (channelCount == 2) {
        name += channel == 0 ? " (left)" : " (right)";
    }
    return name;
}

std::string recordingHeading(const std::string& path, const WavFormat& format) {
    return path + "\n  " + format.description + durationOf(format) + "\n";
}

std::string consoleReport(const RecordingMeasurement& recording,
                          const MeasurementSettings& settings) {
    return recordingHeading(recording.path, recording.format) +
           measuredChannels(recording, settings);
}

// Gives the channels without the recording's heading, which consoleReport puts in front. Segments
// come first within a channel, then its short stretches on one line.
std::string measuredChannels(const RecordingMeasurement& recording,
                             const MeasurementSettings& settings) {
    const std::optional<int> rpm = settings.rpm;
    std::string text;
    for (const ChannelMeasurement& channel : recording.channels) {
        const std::string name = channelName(channel.channel, recording.format.channelCount);
        const std::size_t count = channel.segments.size();
        for (std::size_t i = 0; i < count; ++i) {
            const Figures& segment = channel.segments[i];
            text += "  " + name;
            // A lone segment is not numbered, as "segment 1 of 1" would tell nothing.
            if (count > 1) {
                text += ", segment " + std::to_string(i + 1) + " of " + std::to_string(count);
            }
            text += ": " + timeRange(segment.startSeconds, segment.endSeconds) + " (" +
                    seconds(segment.endSeconds - segment.startSeconds) + " s)\n";
            addFigures(text, segment, rpm);
        }
        // Stands outside the segment loop, so a channel without a single full segment still
        // reports where its tone was, and the line has to name the channel itself.
        if (!channel.shortSegments.empty()) {
            std::vector<std::string> ranges;
            for (const ShortSegment& stretch : channel.shortSegments) {
                ranges.push_back(timeRange(stretch.startSeconds, stretch.endSeconds));
            }
            text += "  " + name + ": tone too short to measure (under 5 s) at " +
                    listedStretches(ranges) + '\n';
        }
    }
    // When one channel was asked for, the absence of the others says nothing about their tone, so
    // they are not called silent.
    if (!settings.channel) {
        addSilentChannels(text, recording);
    }
    return text;
}

}  // namespace vorelspin::meter
