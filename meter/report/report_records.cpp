// The HTML report's records, made from a measurement while its plot series
// are still there. Each is reduced here to what its plot can show: one
// value range per pixel column, a histogram's bins, a trace per revolution
// at a fixed angle step.
#include <algorithm>
#include <cmath>

#include "meter/report/console_report.h"
#include "meter/report/html_report.h"

namespace vorelspin::meter {
namespace {

constexpr std::size_t kColumns = SvgPlot::kPlotColumns;
// The spectrum's axis starts here, or at the lowest line plotted when that
// is higher: below 0.1 Hz the weighting takes every line down by 48 dB or
// more, and no figure the meter gives depends on it.
constexpr double kLowestSpectrumHz = 0.1;
// Odd, so that zero deviation is the middle of a bin.
constexpr std::size_t kHistogramBins = 41;
// Room beside the widest deviation, so that its bin is not the frame's edge.
constexpr double kHistogramHeadroom = 1.05;
// Two degrees a column: 180 per turn.
constexpr std::size_t kAngleColumns = 180;
constexpr double kDegreesPerTurn = 360.0;
// A revolution count above this is no recording (a day at 78 rpm is 112 320
// turns); the guard keeps the count inside an integer.
constexpr double kMostRevolutions = 1e7;

// The points of the plot series inside [start, end].
struct PointRange {
    std::size_t first = 0;
    std::size_t last = 0;  // one past
};

PointRange pointsWithin(const std::vector<double>& time, double start, double end) {
    const auto first = std::lower_bound(time.begin(), time.end(), start);
    const auto last = std::upper_bound(first, time.end(), end);
    return {static_cast<std::size_t>(first - time.begin()),
            static_cast<std::size_t>(last - time.begin())};
}

// The frame spans the recording, from its start to its end: a column is a
// pixel of the frame, and the ticks fall at round times inside it.
ColumnSeries deviationColumns(const PlotSeries& plot, const std::vector<double>& values,
                              double duration) {
    return {0.0, duration, minMaxColumns(plot.trace.timeSeconds, values, 0.0, duration, kColumns)};
}

// The spectrum's maxima per column of log frequency: a line narrower than a
// column keeps its height, whatever the frequency step.
std::optional<ColumnSeries> spectrumColumns(const PlotSeries& plot) {
    double lowest = INFINITY;
    double highest = 0.0;
    for (const double hz : plot.spectrumFrequencyHz) {
        if (hz > 0.0 && std::isfinite(hz)) {
            lowest = std::min(lowest, hz);
            highest = std::max(highest, hz);
        }
    }
    const double low = std::max(kLowestSpectrumHz, lowest);
    if (!(highest > low)) {
        return std::nullopt;
    }
    std::vector<double> logHz;
    logHz.reserve(plot.spectrumFrequencyHz.size());
    for (const double hz : plot.spectrumFrequencyHz) {
        logHz.push_back(hz > 0.0 ? std::log10(hz) : NAN);
    }
    // The top line is the last column's, not past the range.
    const double logHigh = std::nextafter(std::log10(highest), INFINITY);
    std::vector<std::optional<ColumnRange>> columns =
        minMaxColumns(logHz, plot.spectrumAmplitudePercent, std::log10(low), logHigh, kColumns);
    return ColumnSeries{low, highest, std::move(columns)};
}

std::optional<ReportHistogram> histogramOf(const std::vector<double>& weighted, PointRange range,
                                           double twoSigmaPercent) {
    double widest = std::isfinite(twoSigmaPercent) ? std::abs(twoSigmaPercent) : 0.0;
    for (std::size_t i = range.first; i < range.last; ++i) {
        if (std::isfinite(weighted[i])) {
            widest = std::max(widest, std::abs(weighted[i]));
        }
    }
    if (!(widest > 0.0) || range.last == range.first) {
        return std::nullopt;
    }
    const double reach = widest * kHistogramHeadroom;
    ReportHistogram histogram;
    histogram.lowPercent = -reach;
    histogram.binPercent = 2.0 * reach / static_cast<double>(kHistogramBins);
    histogram.counts.assign(kHistogramBins, 0);
    for (std::size_t i = range.first; i < range.last; ++i) {
        if (const std::optional<std::size_t> bin =
                columnOf(weighted[i], -reach, reach, kHistogramBins)) {
            ++histogram.counts[*bin];
            ++histogram.total;
        }
    }
    return histogram;
}

// Each turn from the segment's start folded onto 0-360 degrees.
RevolutionTraces revolutionTraces(const PlotSeries& plot, PointRange range, double startSeconds,
                                  double revolutionHz) {
    RevolutionTraces traces;
    traces.revolutionHz = revolutionHz;
    std::vector<double> turnSum(kAngleColumns, 0.0), allSum(kAngleColumns, 0.0);
    std::vector<std::size_t> turnCount(kAngleColumns, 0), allCount(kAngleColumns, 0);
    const auto columnDegrees = [](std::size_t column) {
        return (static_cast<double>(column) + 0.5) * kDegreesPerTurn /
               static_cast<double>(kAngleColumns);
    };
    const auto endTurn = [&] {
        std::vector<PlotPoint> turn;
        for (std::size_t c = 0; c < kAngleColumns; ++c) {
            if (turnCount[c] > 0) {
                turn.push_back({columnDegrees(c), turnSum[c] / static_cast<double>(turnCount[c])});
            }
        }
        if (!turn.empty()) {
            traces.revolutions.push_back(std::move(turn));
        }
        std::fill(turnSum.begin(), turnSum.end(), 0.0);
        std::fill(turnCount.begin(), turnCount.end(), 0);
    };
    double currentTurn = -1.0;
    for (std::size_t i = range.first; i < range.last; ++i) {
        const double turns = (plot.trace.timeSeconds[i] - startSeconds) * revolutionHz;
        if (!(turns >= 0.0 && turns < kMostRevolutions) ||
            !std::isfinite(plot.trace.unweightedPercent[i])) {
            continue;
        }
        const double turn = std::floor(turns);
        if (turn != currentTurn) {
            endTurn();
            currentTurn = turn;
        }
        const std::optional<std::size_t> column = columnOf(turns - turn, 0.0, 1.0, kAngleColumns);
        if (!column) {
            continue;
        }
        turnSum[*column] += plot.trace.unweightedPercent[i];
        ++turnCount[*column];
        allSum[*column] += plot.trace.unweightedPercent[i];
        ++allCount[*column];
    }
    endTurn();
    for (std::size_t c = 0; c < kAngleColumns; ++c) {
        if (allCount[c] > 0) {
            traces.mean.push_back({columnDegrees(c), allSum[c] / static_cast<double>(allCount[c])});
        }
    }
    return traces;
}

double durationOf(const RecordingMeasurement& recording) {
    if (recording.format.sampleRate <= 0) {
        return 0.0;
    }
    return static_cast<double>(recording.format.frameCount) /
           static_cast<double>(recording.format.sampleRate);
}

// The segment whose spectrum the plot series carry: the measurement keeps
// that of the longest, the first of equals.
std::size_t longestSegment(const std::vector<Figures>& segments) {
    std::size_t longest = 0;
    for (std::size_t i = 1; i < segments.size(); ++i) {
        if (segments[i].endSeconds - segments[i].startSeconds >
            segments[longest].endSeconds - segments[longest].startSeconds) {
            longest = i;
        }
    }
    return longest;
}

ReportSegment reportSegment(const ChannelMeasurement& channel, std::size_t index,
                            const MeasurementSettings& settings) {
    const Figures& figures = channel.segments[index];
    ReportSegment segment;
    segment.figures = figures;
    for (const Figures& window : channel.timeline) {
        if (window.startSeconds >= figures.startSeconds &&
            window.endSeconds <= figures.endSeconds) {
            segment.windows.push_back(window);
        }
    }
    if (!channel.plot) {
        return segment;
    }
    const PlotSeries& plot = *channel.plot;
    const PointRange range =
        pointsWithin(plot.trace.timeSeconds, figures.startSeconds, figures.endSeconds);
    segment.plotPoints = range.last - range.first;
    segment.histogram =
        histogramOf(plot.trace.weightedPercent, range, figures.weightedPeak2SigmaPercent);
    if (settings.rpm && figures.revolutionHz && *figures.revolutionHz > 0.0) {
        segment.revolution =
            revolutionTraces(plot, range, figures.startSeconds, *figures.revolutionHz);
    }
    if (index == longestSegment(channel.segments)) {
        segment.spectrum = spectrumColumns(plot);
    }
    return segment;
}

}  // namespace

ReportRecording reportRecording(const RecordingMeasurement& recording,
                                const MeasurementSettings& settings) {
    ReportRecording report;
    report.path = recording.path;
    report.formatDescription = recording.format.description;
    report.durationSeconds = durationOf(recording);
    for (const Failure& refusal : recording.refusals) {
        report.refusals.push_back(refusal.message);
    }
    for (const ChannelMeasurement& channel : recording.channels) {
        ReportChannel reported;
        reported.channel = channel.channel;
        reported.name = channelName(channel.channel, recording.format.channelCount);
        reported.shortSegments = channel.shortSegments;
        // The plot series must fit the pairs they are drawn from.
        if (channel.plot &&
            channel.plot->trace.timeSeconds.size() ==
                channel.plot->trace.unweightedPercent.size() &&
            channel.plot->trace.timeSeconds.size() == channel.plot->trace.weightedPercent.size() &&
            channel.plot->spectrumFrequencyHz.size() ==
                channel.plot->spectrumAmplitudePercent.size()) {
            const PlotSeries& plot = *channel.plot;
            const double duration =
                report.durationSeconds > 0.0
                    ? report.durationSeconds
                    : (plot.trace.timeSeconds.empty() ? 0.0 : plot.trace.timeSeconds.back());
            if (duration > 0.0) {
                reported.rawDeviation =
                    deviationColumns(plot, plot.trace.unweightedPercent, duration);
                reported.weightedDeviation =
                    deviationColumns(plot, plot.trace.weightedPercent, duration);
            }
            for (std::size_t i = 0; i < channel.segments.size(); ++i) {
                reported.segments.push_back(reportSegment(channel, i, settings));
            }
        } else {
            ChannelMeasurement withoutPlot = channel;
            withoutPlot.plot.reset();
            for (std::size_t i = 0; i < channel.segments.size(); ++i) {
                reported.segments.push_back(reportSegment(withoutPlot, i, settings));
            }
        }
        report.channels.push_back(std::move(reported));
    }
    return report;
}

ReportRecording failedRecording(const std::string& path, const Failure& failure) {
    ReportRecording report;
    report.path = path;
    report.status = failure.kind == FailureKind::unmeasurable ? RecordingStatus::nothingToMeasure
                                                              : RecordingStatus::failed;
    report.message = failure.message;
    return report;
}

}  // namespace vorelspin::meter
