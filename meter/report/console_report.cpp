// The console report. Percent figures have three decimals, "± x.xxx %" as
// the standard writes the weighted peak; the exports carry every digit.
#include "meter/report/console_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "meter/report/number_text.h"
#include "meter/statistics/platter.h"

namespace vorelspin::meter {
namespace {

constexpr int kPercentDecimals = 3;
constexpr int kFrequencyDecimals = 3;
constexpr int kLineFrequencyDecimals = 2;
constexpr int kSecondsDecimals = 3;
// Wide enough for the longest label, a revolution rate found in the spectrum.
constexpr std::size_t kLabelWidth = 54;
constexpr std::string_view kFigureIndent = "    ";

std::string percent(double value) {
    return fixedText(value, kPercentDecimals) + " %";
}

// The sign stands in the column before the digits, where the others have a
// blank, so that every figure's digits line up.
std::string signedPercent(double value) {
    const std::string text = fixedText(value, kPercentDecimals, true);
    return (text.front() == '+' || text.front() == '-' ? " " : "  ") + text + " %";
}

std::string peakPercent(double value) {
    return "\u00B1 " + percent(value);
}

std::string seconds(double value) {
    return fixedText(value, kSecondsDecimals);
}

std::string timeRange(double start, double end) {
    return seconds(start) + "-" + seconds(end) + " s";
}

void addRow(std::string& text, std::string_view label, const std::string& value) {
    text += kFigureIndent;
    text += label;
    // The label's width in characters, not bytes: none of them is wider
    // than ASCII, so bytes are characters here.
    text.append(label.size() < kLabelWidth ? kLabelWidth - label.size() : 1, ' ');
    text += value;
    text += '\n';
}

std::string optionalPercent(const std::optional<double>& value) {
    return value ? "  " + percent(*value) : std::string{"  n/a (segment too short)"};
}

std::string strongestLines(const std::vector<SpectrumPeak>& peaks) {
    if (peaks.empty()) {
        return "  none";
    }
    std::string text = " ";
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        text += i == 0 ? " " : ", ";
        text += fixedText(peaks[i].frequencyHz, kLineFrequencyDecimals) + " Hz " +
                percent(peaks[i].amplitudePercent);
    }
    return text;
}

void addRevolution(std::string& text, const Figures& figures, std::optional<int> rpm) {
    if (!figures.revolutionHz || !figures.oncePerRevolutionPercent) {
        addRow(text, "once per revolution",
               rpm ? std::string{"  n/a"} : std::string{"  none found (--rpm 33|45|78 names it)"});
        return;
    }
    const std::string source = rpm ? platterSpeedName(*rpm) : std::string{"found in the spectrum"};
    addRow(text,
           "once per revolution (" + fixedText(*figures.revolutionHz, kFrequencyDecimals) +
               " Hz, " + source + ")",
           "  " + percent(*figures.oncePerRevolutionPercent));
}

// "3 (27 ms) at 7.10, 15.55, 22.90 s": the count, the time lost in all, and
// where the first few start.
constexpr std::size_t kDropoutsNamed = 5;
constexpr int kDropoutDecimals = 2;

void addDropouts(std::string& text, const std::vector<Dropout>& dropouts) {
    if (dropouts.empty()) {
        return;
    }
    double lost = 0.0;
    for (const Dropout& dropout : dropouts) {
        lost += dropout.durationSeconds;
    }
    std::string value = "  " + std::to_string(dropouts.size()) + " (" +
                        fixedText(1000.0 * lost, 0) + " ms) at ";
    const std::size_t named = std::min(dropouts.size(), kDropoutsNamed);
    for (std::size_t i = 0; i < named; ++i) {
        value += (i == 0 ? "" : ", ") + fixedText(dropouts[i].startSeconds, kDropoutDecimals);
    }
    value += " s";
    if (dropouts.size() > named) {
        value += " and " + std::to_string(dropouts.size() - named) + " more";
    }
    addRow(text, "dropouts", value);
}

void addFigures(std::string& text, const Figures& figures, std::optional<int> rpm) {
    addRow(text, "mean tone frequency",
           "  " + fixedText(figures.meanFrequencyHz, kFrequencyDecimals) + " Hz");
    addRow(text,
           "speed error against " + shortestText(figures.nominalFrequencyHz) + " Hz (+ is fast)",
           signedPercent(figures.speedErrorPercent));
    if (figures.farFromNominal) {
        text += kFigureIndent;
        text += "note: the tone is far (over 3 %) from the nominal " +
                shortestText(figures.nominalFrequencyHz) +
                " Hz; if the test tone was another, give it with --nominal HZ\n";
    }
    addRow(text, "weighted peak, 2 sigma (AES6/IEC 60386/DIN 45507)",
           peakPercent(figures.weightedPeak2SigmaPercent));
    addRow(text, "unweighted peak, 2 sigma (0.5-200 Hz)",
           peakPercent(figures.unweightedPeak2SigmaPercent));
    addRow(text, "WRMS (JIS/NAB)", "  " + percent(figures.weightedRmsPercent));
    addRow(text, "wow RMS (0.5-6 Hz)", "  " + percent(figures.wowRmsPercent));
    addRow(text, "flutter RMS (6-200 Hz)", "  " + percent(figures.flutterRmsPercent));
    addRow(text, "drift, span of the mean speed over 1 s steps",
           optionalPercent(figures.driftSpanPercent));
    addRow(text, "drift RMS (0.05-0.5 Hz)", optionalPercent(figures.driftRmsPercent));
    addRow(text, "strongest lines", strongestLines(figures.spectrumPeaks));
    addRevolution(text, figures, rpm);
    addDropouts(text, figures.dropouts);
}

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
    std::vector<bool> measured(
        static_cast<std::size_t>(std::max(recording.format.channelCount, 0)));
    for (const ChannelMeasurement& channel : recording.channels) {
        if (channel.channel >= 0 && static_cast<std::size_t>(channel.channel) < measured.size()) {
            measured[static_cast<std::size_t>(channel.channel)] = true;
        }
    }
    // Runs of channels as "3-8", so that a file of many channels with the
    // tone on one stays one short line.
    std::string names;
    std::size_t count = 0;
    for (std::size_t first = 0; first < measured.size(); ++first) {
        if (measured[first]) {
            continue;
        }
        std::size_t last = first;
        while (last + 1 < measured.size() && !measured[last + 1]) {
            ++last;
        }
        names += count == 0 ? "" : ", ";
        if (last == first) {
            names += channelName(static_cast<int>(first), recording.format.channelCount)
                         .substr(std::string_view{"channel "}.size());
        } else {
            names += std::to_string(first + 1) + "-" + std::to_string(last + 1);
        }
        count += last - first + 1;
        first = last;
    }
    if (count > 0) {
        text += std::string{"  no steady tone in "} + (count == 1 ? "channel " : "channels ") +
                names + "\n";
    }
}

}  // namespace

std::string channelName(int channel, int channelCount) {
    std::string name = "channel " + std::to_string(static_cast<std::int64_t>(channel) + 1);
    if (channelCount == 2) {
        name += channel == 0 ? " (left)" : " (right)";
    }
    return name;
}

std::string consoleReport(const RecordingMeasurement& recording,
                          const MeasurementSettings& settings) {
    const std::optional<int> rpm = settings.rpm;
    std::string text = recording.path + "\n  " + recording.format.description +
                       durationOf(recording.format) + "\n";
    for (const ChannelMeasurement& channel : recording.channels) {
        const std::string name = channelName(channel.channel, recording.format.channelCount);
        const std::size_t count = channel.segments.size();
        for (std::size_t i = 0; i < count; ++i) {
            const Figures& segment = channel.segments[i];
            text += "  " + name;
            if (count > 1) {
                text += ", segment " + std::to_string(i + 1) + " of " + std::to_string(count);
            }
            text += ": " + timeRange(segment.startSeconds, segment.endSeconds) + " (" +
                    seconds(segment.endSeconds - segment.startSeconds) + " s)\n";
            addFigures(text, segment, rpm);
        }
        if (!channel.shortSegments.empty()) {
            text += "  " + name + ": tone too short to measure (under 5 s) at ";
            for (std::size_t i = 0; i < channel.shortSegments.size(); ++i) {
                text += i == 0 ? "" : ", ";
                text += timeRange(channel.shortSegments[i].startSeconds,
                                  channel.shortSegments[i].endSeconds);
            }
            text += '\n';
        }
    }
    if (!settings.channel) {
        addSilentChannels(text, recording);
    }
    return text;
}

}  // namespace vorelspin::meter
