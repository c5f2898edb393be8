// The --report export: one self-contained HTML page for a whole run, with
// inline CSS and SVG and no script, that reads and prints anywhere: a
// summary of every file, then per recording the figures and plots of each
// channel and segment.
//
// The report draws from records of its own, each bounded by the plots'
// pixel widths, made from a recording's measurement as soon as it is
// measured (reportRecording): the run can then drop the measurement's plot
// series, and an hour's recording makes a report no larger than a minute's.
//
// They are built from what RecordingMeasurement holds: Figures, and the
// PlotSeries, whose trace has per plot interval (frameCount / 20000 frames)
// the least and greatest deviation of every kept sample, and per segment the
// weighted magnitudes the 2-sigma detector counted and the segment's own
// spectrum. So ReportChannel::rawDeviation and weightedDeviation are the
// range of every demodulated sample in each pixel column, and each
// ReportSegment has its own histogram and spectrum. One field still comes
// from the trace's points, for full fidelity later from the measurement:
//   ReportSegment::revolution: the deviation at its full rate folded at the
//     revolution rate; the plotted points are too sparse for it in a long
//     recording (10 per turn of 33 1/3 rpm in an hour).
#pragma once

#include <chrono>
#include <functional>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meter/measure/measurement.h"
#include "meter/report/svg_plot.h"

namespace vorelspin::meter {

// One plot's data reduced to its pixel columns over [xLow, xHigh) (for a
// log axis, the columns are equal in log10 of x).
struct ColumnSeries {
    double xLow = 0.0;
    double xHigh = 1.0;
    std::vector<std::optional<ColumnRange>> columns;
};

// The weighted deviation's distribution: counts[i] values in
// [lowPercent + i binPercent, lowPercent + (i + 1) binPercent); either the
// magnitudes the two-sigma detector counted, from zero, or plotted points.
struct ReportHistogram {
    double lowPercent = 0.0;
    double binPercent = 0.0;
    std::vector<std::size_t> counts;
    std::size_t total = 0;
    bool detectorMagnitudes = false;
};

// The unweighted deviation against the platter's angle, 0-360 degrees from
// the segment's start: each revolution's mean per angle column, and the mean
// of all revolutions.
struct RevolutionTraces {
    double revolutionHz = 0.0;
    std::vector<std::vector<PlotPoint>> revolutions;  // x in degrees, y in percent
    std::vector<PlotPoint> mean;
};

struct ReportSegment {
    Figures figures;
    std::optional<ColumnSeries> spectrum;  // per-column maxima, log frequency
    std::optional<ReportHistogram> histogram;
    std::optional<RevolutionTraces> revolution;  // with --rpm only
    std::vector<Figures> windows;                // the timeline's windows in the segment
    std::size_t plotPoints = 0;                  // the points the plots were made from
};

struct ReportChannel {
    int channel = 0;  // 0-based
    std::string name;
    std::optional<ColumnSeries> rawDeviation;  // over the whole recording
    std::optional<ColumnSeries> weightedDeviation;
    std::vector<ReportSegment> segments;
    std::vector<ShortSegment> shortSegments;
};

enum class RecordingStatus { measured, nothingToMeasure, failed };

struct ReportRecording {
    std::string path;
    RecordingStatus status = RecordingStatus::measured;
    std::string message;  // why it failed, or why nothing was measured
    std::string formatDescription;
    double durationSeconds = 0.0;
    std::vector<ReportChannel> channels;
    std::vector<std::string> refusals;  // segments beside those measured
};

// What the page says about the run itself.
struct ReportRun {
    std::string version;    // "vorelspin-meter 0.20"
    std::string createdAt;  // UTC, ISO 8601
    std::vector<std::string> arguments;
    std::optional<double> limitPercent;  // --limit: the weighted 2-sigma allowed
    std::optional<int> rpm;
};

// The report's records of a measured recording. `settings` are those it was
// measured with (--rpm makes the revolution traces).
ReportRecording reportRecording(const RecordingMeasurement& recording,
                                const MeasurementSettings& settings);

// A file the run could not measure, with the message it printed.
ReportRecording failedRecording(const std::string& path, const Failure& failure);

std::string htmlReport(const ReportRun& run, std::span<const ReportRecording> recordings);

// The same page handed to `write` a piece at a time, each recording's
// section made only when its turn comes, for a run of many files.
void writeHtmlReport(const ReportRun& run, std::span<const ReportRecording> recordings,
                     const std::function<void(std::string_view)>& write);

// "2026-12-21T13:05:09Z".
std::string utcTimestamp(std::chrono::system_clock::time_point time);

}  // namespace vorelspin::meter
