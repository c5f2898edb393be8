// The HTML page. Every figure it prints comes from figureRows, in the
// console's words and precision, and carries its export key and every digit
// in data attributes (data-key, data-value) beside the file, channel and
// segment it belongs to, so that a program can check the page against the
// JSON export of the same run.
#include "meter/report/html_report.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "files/open_file.h"
#include "meter/report/figure_rows.h"
#include "meter/report/number_text.h"

namespace vorelspin::meter {
namespace {

// One colour keeps one meaning across the page: this one marks unweighted data, the next weighted
// data. The spectrum also borrows the weighted colour for the dots of its strongest lines.
constexpr std::string_view kRawColour = "#1f5fbf";
constexpr std::string_view kWeightedColour = "#c0392b";
constexpr std::string_view kSpeedColour = "#2e8b57";
constexpr std::string_view kLineColour = "#222222";
constexpr std::string_view kDropoutColour = "#8a6d00";
// Eight files side by side at most: beyond that the spectra are a tangle.
constexpr std::size_t kMostCompared = 8;
// One colour per compared spectrum, indexed by its place in the overlay. Raising kMostCompared
// without adding colours still compiles, but leaves the extra entries as empty strings.
constexpr std::array<std::string_view, kMostCompared> kSeriesColours = {
    "#1f5fbf", "#c0392b", "#2e8b57", "#8e44ad", "#d35400", "#16a085", "#7f8c8d", "#b7950b"};
// Three decimals show times to the millisecond.
constexpr int kSecondsDecimals = 3;
// The platter's angle is read in eighths of a turn.
constexpr double kDegreesPerTick = 45.0;
// A faint turn still shows where a thousand overlap.
constexpr double kTurnOpacity = 0.18;
// The timeline is worth a plot from three windows on.
constexpr std::size_t kFewestTimelineWindows = 3;
// A window's dot, 6 pixels across, stands clear of the next from 4 pixels apart.
constexpr std::size_t kPixelsPerMarkedWindow = 4;

// Inline, like everything the page shows. In print each recording starts a
// page and no plot or figures table is cut across two.
constexpr std::string_view kStyle = R"(
body{font-family:"DejaVu Sans",Verdana,Arial,sans-serif;font-size:14px;color:#222;margin:24px auto;max-width:1000px;padding:0 12px}
h1{font-size:22px;margin:0 0 8px}h2{font-size:19px;margin:28px 0 8px;border-bottom:2px solid #bbb}
h3{font-size:16px;margin:22px 0 6px}h4{font-size:15px;margin:18px 0 6px}
dl.run{display:grid;grid-template-columns:max-content 1fr;gap:2px 14px;margin:0}
dl.run dt{font-weight:bold}dl.run dd{margin:0;font-family:monospace;word-break:break-all}
table{border-collapse:collapse;margin:6px 0 12px}th,td{padding:3px 8px;border-bottom:1px solid #ddd;text-align:left;vertical-align:top}
td.number,th.number{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
table.summary{font-size:13px}table.summary th,table.summary td{padding:3px 6px;white-space:nowrap}
table.summary td.message{color:#8a1c1c}
.status-measured{color:#1e6b3a}.status-failed{color:#8a1c1c;font-weight:bold}.status-nothing{color:#8a5a00;font-weight:bold}
.pass{color:#1e6b3a;font-weight:bold}.fail{color:#8a1c1c;font-weight:bold}
.wide{overflow-x:auto}
figure.plot{margin:10px 0 18px}figcaption{font-weight:bold;margin-bottom:2px}
figure.plot p{margin:2px 0;color:#555;font-size:12px}
svg.plot{max-width:100%;height:auto;font-family:"DejaVu Sans",Verdana,Arial,sans-serif;font-size:11px}
svg.plot .frame{fill:none;stroke:#444}svg.plot .grid line{stroke:#e3e3e3}
svg.plot .axis line{stroke:#444}svg.plot .axis-title{font-size:12px}
ul.legend{list-style:none;padding:0;margin:4px 0;display:flex;flex-wrap:wrap;gap:4px 18px}
span.swatch{display:inline-block;width:12px;height:12px;margin-right:6px;vertical-align:-1px}
p.note{color:#8a5a00}p.failure{color:#8a1c1c;font-weight:bold}
@media print{body{margin:0;max-width:none}section.recording,section.comparison{break-before:page}
figure.plot,table.figures,svg{break-inside:avoid;page-break-inside:avoid}h2,h3,h4{break-after:avoid}}
)";

// Starts with a blank so that calls can be chained straight after a tag name or another attribute.
// Only the value passes through markupText; the name is written as it stands and has to be a
// literal.
std::string attribute(std::string_view name, std::string_view value) {
    return " " + std::string{name} + "=\"" + markupText(value) + "\"";
}

// Gives the bare number; the caller adds the unit, so that a span can carry it once at its end.
std::string seconds(double value) {
    return fixedText(value, kSecondsDecimals);
}

// Both ends with one unit: 1 and 6.5 give "1.000–6.500 s".
std::string span(double start, double end) {
    return seconds(start) + "\u2013" + seconds(end) + " s";
}

// A path that ends in a separator has an empty file name; the whole path is then used, so that
// headings and table cells are not blank.
std::string fileNameOf(const std::string& path) {
    const std::string name = files::utf8FromPath(files::pathFromUtf8(path).filename());
    return name.empty() ? path : name;
}

// The console's text without the blanks that line it up in a column.
std::string trimmed(const std::string& text) {
    // Text made of blanks alone gives an empty string; without the check, substr would be called
    // with npos and throw.
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string{} : text.substr(first);
}

// A word of the command as a shell would need it to read it back.
std::string shellWord(const std::string& word) {
    // Only a word made wholly of these characters goes unquoted. An empty word has to be quoted
    // too, or it would vanish from the command line and shift the arguments after it.
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789-_=./,:+%@") == std::string::npos) {
        return word;
    }
    // Inside single quotes a POSIX shell takes each character literally except the quote itself.
    // That one is written by closing the quotes, adding an escaped quote and opening them again:
    // it's.wav becomes 'it'\''s.wav'.
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string{"'\\''"} : std::string(1, c);
    }
    return quoted + "'";
}

// Where a figure belongs, for the page's reader programs.
std::string placeAttributes(const std::string& path, int channel, std::size_t segment) {
    // The channel is numbered from 1 but the segment from 0, so the first segment of the left
    // channel has data-channel 1 and data-segment 0. Visible headings and ids number segments from
    // 1. Widening the channel before adding 1 keeps the sum from overflowing an int.
    return attribute("data-path", path) + " data-channel=\"" +
           std::to_string(static_cast<std::int64_t>(channel) + 1) + "\" data-segment=\"" +
           std::to_string(segment) + "\"";
}

// A figure's cell: the console's text, and the number behind it.
std::string figureCell(const FigureRow& row, std::string_view extraAttributes = {}) {
    // The extra attributes are inserted unescaped, so they must be finished markup with a leading
    // blank, as placeAttributes builds it.
    std::string cell = "<td class=\"number\"";
    // Without a key or a finite value the cell holds text alone. A reader program thus finds no
    // data-value on "n/a" cells, the strongest lines or the dropouts, and never has to parse an
    // infinity or NaN.
    if (!row.key.empty() && row.value && std::isfinite(*row.value)) {
        cell += attribute("data-key", row.key) + attribute("data-value", shortestText(*row.value));
    }
    cell += extraAttributes;
    return cell + ">" + markupText(trimmed(row.text)) + "</td>";
}

// The pointer returned leads into the caller's vector and holds only while that vector lives
// unchanged. An unknown key gives null, which the summary turns into an empty cell.
const FigureRow* rowWithKey(const std::vector<FigureRow>& rows, std::string_view key) {
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const FigureRow& row) { return row.key == key; });
    return found == rows.end() ? nullptr : &*found;
}

// The summary's columns, by their export keys: short headings for a table
// that must fit a page, the console's label on hover.
struct SummaryColumn {
    // Has to match a key from figureRows letter for letter; a mismatch raises no error and only
    // leaves the column's cells empty.
    std::string_view key;
    std::string_view heading;
    // The speed error has its own wording here because the row's label names the nominal
    // frequency, which belongs to a segment's figures and not to a whole column.
    std::string_view label;
};
constexpr std::array<SummaryColumn, 5> kSummaryColumns = {
    SummaryColumn{"mean_frequency_hz", "mean frequency", kMeanFrequencyLabel},
    SummaryColumn{"speed_error_percent", "speed error", "speed error (+ is fast)"},
    SummaryColumn{"weighted_peak_2sigma_percent", "weighted 2\u03C3", kWeightedPeakLabel},
    SummaryColumn{"unweighted_peak_2sigma_percent", "unweighted 2\u03C3", kUnweightedPeakLabel},
    SummaryColumn{"weighted_rms_percent", "WRMS", kWeightedRmsLabel}};

// The limit line appears only when the run had a limit, as do the limit column of the summary and
// the limit row of the figures tables.
void writeRunHeader(std::string& page, const ReportRun& run) {
    page += "<header><h1>Wow and flutter report</h1><dl class=\"run\">";
    page += "<dt>Program</dt><dd>" + markupText(run.version) + "</dd>";
    page += "<dt>Created (UTC)</dt><dd>" + markupText(run.createdAt) + "</dd>";
    // The program's name is supplied here, so the run's arguments are expected to start after it.
    // Words are quoted for the shell one by one, and the finished line is then escaped once for
    // the page; the other way round, the quoting would act on the escapes.
    std::string command = "vorelspin-meter";
    for (const std::string& word : run.arguments) {
        command += ' ';
        command += shellWord(word);
    }
    page += "<dt>Command</dt><dd>" + markupText(command) + "</dd>";
    if (run.limitPercent) {
        page += "<dt>Limit</dt><dd>weighted peak, 2 sigma \u2264 " +
                markupText(shortestText(*run.limitPercent)) + " %</dd>";
    }
    page += "</dl></header>";
}

std::string statusCell(RecordingStatus status) {
    // There is no default case, so a compiler that checks enum switches can point out a status
    // added later. The break for failed leads to the return below, which also answers for a value
    // outside the enumeration.
    switch (status) {
        case RecordingStatus::measured:
            return "<td class=\"status-measured\">measured</td>";
        case RecordingStatus::nothingToMeasure:
            return "<td class=\"status-nothing\">nothing to measure</td>";
        case RecordingStatus::failed:
            break;
    }
    return "<td class=\"status-failed\">failed</td>";
}

// The comparison uses the full number, not the printed one: 0.1004 shows as 0.100 % yet fails a
// limit of 0.1. A figure equal to the limit passes, and NaN fails because it compares false.
// Without a limit the result is no cell at all, not an empty one, so the header must leave its
// column out as well.
std::string limitCell(const ReportRun& run, double weightedPercent) {
    if (!run.limitPercent) {
        return {};
    }
    return weightedPercent <= *run.limitPercent ? "<td class=\"pass\">pass</td>"
                                                : "<td class=\"fail\">fail</td>";
}

// A recording that was not measured takes a single row with its message; a measured one takes a
// row per segment of each channel. A measured recording whose channels hold no segments therefore
// adds no row.
void writeSummary(std::string& page, const ReportRun& run,
                  std::span<const ReportRecording> recordings) {
    page +=
        "<section class=\"summary\"><h2>Summary</h2><div class=\"wide\"><table "
        "class=\"summary\"><thead><tr><th>file</th><th>channel</th><th>segment</th>"
        "<th>status</th>";
    for (const SummaryColumn& column : kSummaryColumns) {
        page += "<th class=\"number\"" + attribute("title", column.label) + ">" +
                markupText(column.heading) + "</th>";
    }
    if (run.limitPercent) {
        page += "<th" +
                attribute("title", "weighted peak, 2 sigma \u2264 " +
                                       shortestText(*run.limitPercent) + " %") +
                ">limit</th>";
    }
    page += "</tr></thead><tbody>";
    // The width of the message cell in place of the figures: five columns, or six with the limit.
    // It has to follow the header cells written above, or rows of unmeasured files would come out
    // too narrow or too wide.
    const std::size_t figureColumns = kSummaryColumns.size() + (run.limitPercent ? 1 : 0);
    for (const ReportRecording& recording : recordings) {
        const std::string file = "<td>" + markupText(fileNameOf(recording.path)) + "</td>";
        if (recording.status != RecordingStatus::measured) {
            page += "<tr" + attribute("data-path", recording.path) + ">" + file +
                    "<td></td><td></td>" + statusCell(recording.status) + "<td class=\"message\"" +
                    " colspan=\"" + std::to_string(figureColumns) + "\">" +
                    markupText(recording.message) + "</td></tr>";
            // Nothing further is written for this recording here; its own section still prints any
            // refusals and channels.
            continue;
        }
        for (const ReportChannel& channel : recording.channels) {
            for (std::size_t i = 0; i < channel.segments.size(); ++i) {
                const Figures& figures = channel.segments[i].figures;
                const std::vector<FigureRow> rows = figureRows(figures, run.rpm);
                // The zero-based index goes into the attributes, while the cell shows it plus one
                // beside the segment's start and end.
                page += "<tr" + placeAttributes(recording.path, channel.channel, i) + ">" + file +
                        "<td>" + std::to_string(static_cast<std::int64_t>(channel.channel) + 1) +
                        "</td><td>" + std::to_string(i + 1) + ": " +
                        markupText(fixedText(figures.startSeconds, 1) + "\u2013" +
                                   fixedText(figures.endSeconds, 1) + " s") +
                        "</td>" + statusCell(recording.status);
                // Cells follow the order of kSummaryColumns, the same array the header was built
                // from, so reordering the array moves both together.
                for (const SummaryColumn& column : kSummaryColumns) {
                    const FigureRow* row = rowWithKey(rows, column.key);
                    // A missing row must still take up its cell, or the figures after it would
                    // slide under the wrong headings.
                    page += row ? figureCell(*row) : std::string{"<td></td>"};
                }
                page += limitCell(run, figures.weightedPeak2SigmaPercent) + "</tr>";
            }
        }
    }
    page += "</tbody></table></div></section>";
}

// The index has to be below the channel's segment count; it is not checked here.
void writeFiguresTable(std::string& page, const ReportRun& run, const ReportRecording& recording,
                       const ReportChannel& channel, std::size_t index) {
    const Figures& figures = channel.segments[index].figures;
    // The place stands on the table itself, and the cells inside carry only key and value. In the
    // side-by-side table, where neighbouring cells belong to different files, it stands on each
    // cell instead.
    page += "<table class=\"figures\"" + placeAttributes(recording.path, channel.channel, index) +
            "><tbody>";
    for (const FigureRow& row : figureRows(figures, run.rpm)) {
        page += "<tr><th>" + markupText(row.label) + "</th>" + figureCell(row) + "</tr>";
        // A note gets a row of its own under its figure, across both columns. It has no data-key,
        // so a program collecting figures passes over it.
        if (!row.note.empty()) {
            page += "<tr><td colspan=\"2\" class=\"note\">" + markupText(row.note) + "</td></tr>";
        }
    }
    if (run.limitPercent) {
        page += "<tr><th>against the limit of " + markupText(shortestText(*run.limitPercent)) +
                " %</th>" + limitCell(run, figures.weightedPeak2SigmaPercent) + "</tr>";
    }
    page += "</tbody></table>";
}

// Opens the element that endFigure closes, and the plot's SVG goes between the two. The kind is
// written to data-plot to identify the plot independently of its caption.
void beginFigure(std::string& page, const std::string& kind, const std::string& caption) {
    page += "<figure class=\"plot\"" + attribute("data-plot", kind) + "><figcaption>" +
            markupText(caption) + "</figcaption>";
}

// An empty note writes no paragraph.
void endFigure(std::string& page, const std::string& note) {
    if (!note.empty()) {
        page += "<p>" + markupText(note) + "</p>";
    }
    page += "</figure>";
}

// The axis range of the columns' values, with the base line in it when the
// bars stand on it.
AxisRange columnValueRange(std::span<const std::optional<ColumnRange>> columns, bool fromZero,
                           std::size_t ticks) {
    // Starting from opposite infinities lets the first filled column set both ends. If no column
    // is filled they stay infinite, and the default range is returned instead of rounding an
    // infinite one. With fromZero the two start at the base line.
    double low = fromZero ? 0.0 : INFINITY;
    double high = fromZero ? 0.0 : -INFINITY;
    for (const std::optional<ColumnRange>& column : columns) {
        if (column) {
            low = std::min(low, column->low);
            high = std::max(high, column->high);
        }
    }
    if (!std::isfinite(low) || !std::isfinite(high)) {
        return {};
    }
    return roundRange(fromZero ? std::min(0.0, low) : low, high, ticks);
}

// Accepts the column count itself as an index, which gives xHigh, so the end of column i is the
// start of i + 1. With 100 columns from 10 s to 110 s, column 5 runs from 15 s to 16 s. The series
// must have at least one column.
double columnStart(const ColumnSeries& series, std::size_t column) {
    return series.xLow + (series.xHigh - series.xLow) * static_cast<double>(column) /
                             static_cast<double>(series.columns.size());
}

// The dropouts bridged in the channel's segments stand on the deviation as
// dashed lines where each starts, its start and length on hover: the trace
// runs across them, and they count in no figure.
void writeDeviationPlot(std::string& page, const ColumnSeries& series, const std::string& kind,
                        const std::string& caption, const std::string& axisTitle,
                        std::string_view colour, const std::vector<ReportSegment>& segments) {
    // The series already holds a lowest and highest value per column, so a bar spans the deviation
    // within its slice of time and short peaks survive the reduction. The vertical axis is fitted
    // to the data and need not include zero.
    beginFigure(page, kind, caption);
    SvgPlot plot{caption,
                 {"Time (s)", {series.xLow, series.xHigh}, false},
                 {axisTitle, columnValueRange(series.columns, false, kMostYTicks), false},
                 220.0};
    // The callback writes a column's hover text from its time span and its extremes, for instance
    // "15.000–16.000 s: " followed by the low and the high in percent.
    plot.columnBars(series.columns, colour, false, [&](std::size_t i, const ColumnRange& range) {
        return span(columnStart(series, i), columnStart(series, i + 1)) + ": " +
               compactNumber(range.low) + " to " + compactNumber(range.high) + " %";
    });
    // The plot covers the channel, so the dropouts of its segments are gathered onto the one time
    // axis. A length of 0.012 s reads as 12 ms.
    for (const ReportSegment& segment : segments) {
        for (const Dropout& dropout : segment.figures.dropouts) {
            plot.verticalLine(dropout.startSeconds, kDropoutColour,
                              "dropout at " + compactNumber(dropout.startSeconds) + " s, " +
                                  compactNumber(1000.0 * dropout.durationSeconds) + " ms");
        }
    }
    page += plot.finish();
    endFigure(page, {});
}

// The centre of each column of a log-frequency series, and its start.
double logColumnHz(const ColumnSeries& series, double column) {
    // Columns are equally wide in log10 of the frequency, so xLow must be above zero. From 0.1 Hz
    // to 100 Hz over 300 columns, each decade takes 100 and column 100 starts at 1 Hz. A whole
    // number gives a column's start, and adding 0.5 gives its centre on the logarithmic axis.
    const double low = std::log10(series.xLow);
    // Moving the upper end one representable step higher puts a frequency of exactly xHigh inside
    // the last column instead of on its outer edge.
    const double high = std::nextafter(std::log10(series.xHigh), INFINITY);
    return std::pow(10.0, low + (high - low) * column / static_cast<double>(series.columns.size()));
}

// Only the upper end is searched for, since amplitudes are drawn from zero.
AxisRange spectrumRange(const ColumnSeries& spectrum, const std::vector<SpectrumPeak>& peaks) {
    double highest = 0.0;
    for (const std::optional<ColumnRange>& column : spectrum.columns) {
        highest = column ? std::max(highest, column->high) : highest;
    }
    // The peaks count as well as the columns, because a dot is placed at its own amplitude and
    // could stand above the column under it. An amplitude that is not finite is passed over, so
    // that it cannot spoil the axis.
    for (const SpectrumPeak& peak : peaks) {
        highest = std::isfinite(peak.amplitudePercent) ? std::max(highest, peak.amplitudePercent)
                                                       : highest;
    }
    // Headroom for the lines' labels above their dots.
    return roundRange(0.0, highest * 1.25, kMostYTicks);
}

// Columns and dots share one logarithmic frequency axis: the columns come from the reduced
// spectrum, the dots from the peaks in the figures table.
void writeSpectrumPlot(std::string& page, const ColumnSeries& spectrum,
                       const std::vector<SpectrumPeak>& peaks) {
    const std::string caption = "Spectrum of the speed deviation";
    beginFigure(page, "spectrum", caption);
    SvgPlot plot{caption,
                 {"Modulation frequency (Hz)", {spectrum.xLow, spectrum.xHigh}, true},
                 {"Peak amplitude (%)", spectrumRange(spectrum, peaks), false},
                 300.0};
    // Bars stand on the base line, and the hover text gives only the top value, with the band of
    // frequencies the column covers.
    plot.columnBars(
        spectrum.columns, kRawColour, true, [&](std::size_t i, const ColumnRange& range) {
            return compactNumber(logColumnHz(spectrum, static_cast<double>(i))) + "\u2013" +
                   compactNumber(logColumnHz(spectrum, static_cast<double>(i + 1))) +
                   " Hz: " + compactNumber(range.high) + " %";
        });
    for (const SpectrumPeak& peak : peaks) {
        const std::string text = spectrumLineText(peak);
        // The same words serve as hover text and as the label beside the dot, and they match the
        // table's "strongest lines" row because both come from spectrumLineText.
        plot.marker({peak.frequencyHz, peak.amplitudePercent}, kWeightedColour, text, text);
    }
    page += plot.finish();
    endFigure(page,
              "Each column is the highest line in its band of frequencies; the dots are "
              "the strongest lines the figures list.");
}

// Covers the points of each trace, so that the turns share one scale. Without any point low stays
// infinite and the default range is used.
AxisRange pointsRange(const std::vector<std::vector<PlotPoint>>& traces) {
    double low = INFINITY;
    double high = -INFINITY;
    for (const std::vector<PlotPoint>& trace : traces) {
        for (const PlotPoint& point : trace) {
            low = std::min(low, point.y);
            high = std::max(high, point.y);
        }
    }
    return std::isfinite(low) ? roundRange(low, high, kMostYTicks) : AxisRange{};
}

// Needs a revolution rate other than zero, because the note divides by it. writeSegment calls this
// only when the traces have a mean.
void writeRevolutionPlot(std::string& page, const RevolutionTraces& traces) {
    const std::string caption = "Deviation against the platter's angle";
    beginFigure(page, "revolution", caption);
    SvgPlot plot{caption,
                 {"Platter angle (\u00B0)", {0.0, 360.0}, false},
                 {"Unweighted deviation (%)", pointsRange(traces.revolutions), false},
                 280.0};
    // Fixed steps give marks at 0, 45, 90 and so on to 360 degrees, where steps rounded to decimal
    // numbers would miss the quarter turns.
    plot.setXTickStep(kDegreesPerTick);
    for (const std::vector<PlotPoint>& turn : traces.revolutions) {
        // Overlapping lines add up: one turn covers 18 % of what lies beneath it, ten on the same
        // spot about 86 %. What repeats from turn to turn darkens, and what wanders stays pale.
        plot.polyline(turn, kRawColour, 1.0, kTurnOpacity);
    }
    // Added after the turns, thicker and fully opaque, to stand out from the band they form. Hover
    // values are offered on this line alone, which keeps the page from carrying a title for each
    // point of each turn.
    plot.polyline(traces.mean, kLineColour, 2.2, 1.0);
    for (const PlotPoint& point : traces.mean) {
        plot.hoverDot(point, kLineColour,
                      compactNumber(point.x) + "\u00B0: " + compactNumber(point.y) + " %");
    }
    const std::string turns = std::to_string(traces.revolutions.size());
    const std::array<LegendEntry, 2> legend = {
        LegendEntry{"each of " + turns + " turns", std::string{kRawColour}},
        LegendEntry{"their mean", std::string{kLineColour}}};
    plot.legend(legend);
    page += plot.finish();
    // The length of a turn is the inverse of the rate: 0.5556 turns a second, 33 1/3 rpm, gives
    // 1.800 s.
    endFigure(page, "Turns of " + fixedText(1.0 / traces.revolutionHz, 3) +
                        " s from the segment's start. A line that repeats at the same angle on "
                        "every turn is the platter's (an off-centre record or spindle); one that "
                        "wanders from turn to turn is not.");
}

// Counts are turned into shares of the total, so that segments of different length can be
// compared, while the raw count stays in the bar for its hover text.
void writeHistogramPlot(std::string& page, const ReportHistogram& histogram,
                        const Figures& figures) {
    const std::string caption = "Distribution of the weighted deviation";
    beginFigure(page, "histogram", caption);
    std::vector<std::optional<ColumnRange>> bars;
    double highest = 0.0;
    for (const std::size_t count : histogram.counts) {
        // With 50 of 200 values in a bin the bar is 25 % high. Taking at least 1 as the divisor
        // gives zero shares for an empty histogram instead of a division by zero.
        const double share = 100.0 * static_cast<double>(count) /
                             static_cast<double>(std::max<std::size_t>(1, histogram.total));
        highest = std::max(highest, share);
        // An empty bin becomes a missing column, so no bar of zero height and no hover text of "0
        // points" is made for it.
        bars.push_back(count == 0 ? std::nullopt : std::optional{ColumnRange{0.0, share, count}});
    }
    // The bins are equally wide and start at lowPercent, so the right end follows from their
    // number: 40 bins of 0.01 % from -0.2 % end at 0.2 %.
    const double high =
        histogram.lowPercent + histogram.binPercent * static_cast<double>(histogram.counts.size());
    // The flag says what was counted, magnitudes or signed points. It changes the axis title, the
    // noun in the hover text and the note, while the bars are computed the same way for both.
    const bool magnitudes = histogram.detectorMagnitudes;
    const std::string values = magnitudes ? "values" : "points";
    SvgPlot plot{
        caption,
        {magnitudes ? "Weighted deviation, magnitude (%)" : "Weighted deviation (%)",
         {histogram.lowPercent, high},
         false},
        {"Share of the " + values + " (%)", roundRange(0.0, highest * 1.2, kMostYTicks), false},
        240.0};
    // A bin's edges are worked out from its index and the bin width; the count comes from the bar
    // itself, so the text gives the exact number beside the rounded share.
    plot.columnBars(bars, kWeightedColour, true, [&](std::size_t i, const ColumnRange& range) {
        const double from = histogram.lowPercent + histogram.binPercent * static_cast<double>(i);
        return compactNumber(from) + " to " + compactNumber(from + histogram.binPercent) +
               " %: " + std::to_string(range.count) + " " + values + " (" +
               compactNumber(range.high) + " %)";
    });
    // Printed with three decimals like the figures table, so the line's label and the table's
    // weighted peak agree digit for digit.
    const std::string twoSigma = "\u00B1 " + fixedText(figures.weightedPeak2SigmaPercent, 3) + " %";
    plot.verticalLine(figures.weightedPeak2SigmaPercent, kLineColour, "+2\u03C3 " + twoSigma);
    plot.verticalLine(-figures.weightedPeak2SigmaPercent, kLineColour, "\u22122\u03C3");
    page += plot.finish();
    endFigure(page, magnitudes
                        ? "Of the " + std::to_string(histogram.total) +
                              " magnitudes the 2-sigma detector counted in the segment (four per "
                              "deviation sample); the dashed line is the measured weighted "
                              "2-sigma figure, which 95 % of them stay within."
                        : "Of the " + std::to_string(histogram.total) +
                              " plotted points of the segment; the dashed lines are the measured "
                              "weighted 2-sigma figure, which 95 % of the deviation stays within.");
}

// One point per window, at its middle, joined by a line; more windows than
// columns become a column's minimum and maximum.
void writeWindowPlot(std::string& page, const std::vector<Figures>& windows, const Figures& segment,
                     const std::string& kind, const std::string& caption,
                     const std::string& axisTitle, std::string_view colour,
                     double (*figureOf)(const Figures&)) {
    // The two vectors run parallel to the windows: entry i of each belongs to window i, and the
    // drawing below relies on that.
    std::vector<double> middles;
    std::vector<double> values;
    for (const Figures& window : windows) {
        middles.push_back((window.startSeconds + window.endSeconds) / 2.0);
        values.push_back(figureOf(window));
    }
    // The axis spans the whole segment and not just the windows' middles, so the line may stop
    // short of either edge.
    const AxisRange time{segment.startSeconds, segment.endSeconds};
    // Both iterators are dereferenced for the axis, so there must be at least one window.
    // writeSegment sees to that by asking for kFewestTimelineWindows before it draws a timeline.
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    beginFigure(page, kind, caption);
    SvgPlot plot{caption,
                 {"Time (s)", time, false},
                 {axisTitle, roundRange(*lowest, *highest, kMostYTicks), false},
                 200.0};
    // Up to one window per plot column, each window keeps its own point; beyond that, neighbours
    // would fall on the same column and single values could no longer be told apart.
    if (windows.size() <= SvgPlot::kPlotColumns) {
        std::vector<PlotPoint> points;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            points.push_back({middles[i], values[i]});
        }
        plot.polyline(points, colour, 1.2, 1.0);
        // Dots a reader can see while they stand apart; closer, only their
        // values on hover.
        const bool marked = windows.size() * kPixelsPerMarkedWindow <= SvgPlot::kPlotColumns;
        // Marked or not, each window gets hover text with its own span and value, so thinning out
        // the dots loses no information.
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const std::string title = span(windows[i].startSeconds, windows[i].endSeconds) + ": " +
                                      fixedText(values[i], 3) + " %";
            if (marked) {
                plot.marker(points[i], colour, title);
            } else {
                plot.hoverDot(points[i], colour, title);
            }
        }
    } else {
        // Several windows can share a column here, so the bar shows their lowest and highest value
        // and the hover text gives the column's time span, not a window's.
        const std::vector<std::optional<ColumnRange>> columns =
            minMaxColumns(middles, values, time.low, time.high, SvgPlot::kPlotColumns);
        // Built only so that columnStart can turn a column index back into a time; the bars are
        // drawn from the columns themselves.
        const ColumnSeries series{time.low, time.high, columns};
        plot.columnBars(columns, colour, false, [&](std::size_t i, const ColumnRange& range) {
            return span(columnStart(series, i), columnStart(series, i + 1)) + ": " +
                   compactNumber(range.low) + " to " + compactNumber(range.high) + " %";
        });
    }
    page += plot.finish();
    endFigure(page, {});
}

// Both plots read the same windows and differ in the figure picked from each. The parameter is a
// plain function pointer, so the lambdas must not capture anything.
void writeTimeline(std::string& page, const ReportSegment& segment) {
    writeWindowPlot(page, segment.windows, segment.figures, "timeline-weighted",
                    "Weighted peak, 2 sigma, per window", "Weighted 2\u03C3 (%)", kWeightedColour,
                    [](const Figures& f) { return f.weightedPeak2SigmaPercent; });
    writeWindowPlot(page, segment.windows, segment.figures, "timeline-speed",
                    "Speed error per window (+ is fast)", "Speed error (%)", kSpeedColour,
                    [](const Figures& f) { return f.speedErrorPercent; });
}

// "recording-1-channel-2-segment-1": an address for a link into the page.
std::string segmentId(const std::string& recordingId, const ReportChannel& channel,
                      std::size_t index) {
    // Channel and segment count from 1 here, unlike data-segment, which counts from 0. The id
    // consists of fixed words and digits, so it goes into the page without escaping.
    return recordingId + "-channel-" +
           std::to_string(static_cast<std::int64_t>(channel.channel) + 1) + "-segment-" +
           std::to_string(index + 1);
}

// The table is written for each segment, and the plots follow only where their data exist: the
// optional members decide for themselves, and the timeline asks for a minimum number of windows.
void writeSegment(std::string& page, const ReportRun& run, const ReportRecording& recording,
                  const std::string& recordingId, const ReportChannel& channel, std::size_t index) {
    const ReportSegment& segment = channel.segments[index];
    const Figures& figures = segment.figures;
    page += "<section class=\"segment\" id=\"" + segmentId(recordingId, channel, index) + "\"><h4>";
    // A channel's only segment is headed by its times alone, without "Segment 1 of 1".
    if (channel.segments.size() > 1) {
        page += "Segment " + std::to_string(index + 1) + " of " +
                std::to_string(channel.segments.size()) + ": ";
    }
    page += markupText(span(figures.startSeconds, figures.endSeconds)) + " (" +
            seconds(figures.endSeconds - figures.startSeconds) + " s)</h4>";
    writeFiguresTable(page, run, recording, channel, index);
    if (segment.spectrum) {
        writeSpectrumPlot(page, *segment.spectrum, figures.spectrumPeaks);
    } else if (channel.rawDeviation) {
        // Shown only if the channel has its deviation plotted; without that, the note would speak
        // of a spectrum on a page that draws none for the channel.
        page +=
            "<p class=\"note\">The spectrum is plotted for the channel's longest segment; "
            "this segment's strongest lines are in its table.</p>";
    }
    // Traces can be present and still have no mean to draw, so both conditions are needed before
    // the plot and its note about the turns are written.
    if (segment.revolution && !segment.revolution->mean.empty()) {
        writeRevolutionPlot(page, *segment.revolution);
    }
    if (segment.histogram) {
        writeHistogramPlot(page, *segment.histogram, figures);
    }
    if (segment.windows.size() >= kFewestTimelineWindows) {
        writeTimeline(page, segment);
    }
    page += "</section>";
}

// The deviation plots cover the channel's whole time and come first, then the stretches too short
// to measure, then the segments one by one.
void writeChannel(std::string& page, const ReportRun& run, const ReportRecording& recording,
                  const std::string& recordingId, const ReportChannel& channel) {
    std::string name = channel.name;
    if (!name.empty()) {
        // Only the first byte is changed: "channel 1 (left)" becomes "Channel 1 (left)". The cast
        // to unsigned char matters because toupper is undefined for negative values, which a plain
        // char can hold. An empty name has no first letter to change and is passed by.
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    }
    page += "<section class=\"channel\"><h3>" + markupText(name) + "</h3>";
    if (channel.rawDeviation) {
        writeDeviationPlot(page, *channel.rawDeviation, "deviation-unweighted",
                           "Unweighted speed deviation (0.5\u2013200 Hz) against time",
                           "Unweighted deviation (%)", kRawColour, channel.segments);
    }
    if (channel.weightedDeviation) {
        writeDeviationPlot(page, *channel.weightedDeviation, "deviation-weighted",
                           "Weighted speed deviation against time", "Weighted deviation (%)",
                           kWeightedColour, channel.segments);
    }
    // The stretches are joined in one sentence, so that tone the reader can see in the plot but
    // not in the tables is accounted for.
    if (!channel.shortSegments.empty()) {
        std::string spans;
        for (const ShortSegment& stretch : channel.shortSegments) {
            spans += (spans.empty() ? "" : ", ") + span(stretch.startSeconds, stretch.endSeconds);
        }
        page += "<p class=\"note\">Tone too short to measure (under 5 s) at " + markupText(spans) +
                ".</p>";
    }
    for (std::size_t i = 0; i < channel.segments.size(); ++i) {
        writeSegment(page, run, recording, recordingId, channel, i);
    }
    page += "</section>";
}

// Nothing returns early: a recording that was not measured still shows its message, its refusals
// and whatever channels it holds.
void writeRecording(std::string& page, const ReportRun& run, const ReportRecording& recording,
                    std::size_t index) {
    // Numbered by position in the run and not named after the file, so two files with the same
    // name in different folders keep distinct ids. The segments' ids are built on this one.
    const std::string id = "recording-" + std::to_string(index + 1);
    page += "<section class=\"recording\" id=\"" + id + "\"" +
            attribute("data-path", recording.path) + "><h2>" +
            markupText(fileNameOf(recording.path)) + "</h2><p>" + markupText(recording.path);
    // The duration is printed only together with the format; without a description the line ends
    // after the path.
    if (!recording.formatDescription.empty()) {
        page += " \u00B7 " + markupText(recording.formatDescription) + " \u00B7 " +
                seconds(recording.durationSeconds) + " s";
    }
    page += "</p>";
    if (recording.status != RecordingStatus::measured) {
        page += "<p class=\"failure\">" + markupText(recording.message) + "</p>";
    }
    for (const std::string& refusal : recording.refusals) {
        page += "<p class=\"note\">" + markupText(refusal) + "</p>";
    }
    for (const ReportChannel& channel : recording.channels) {
        writeChannel(page, run, recording, id, channel);
    }
    page += "</section>";
}

// A column of the side-by-side table: one segment of one file.
struct ComparedSegment {
    // The pointers lead into the caller's recordings and own nothing, so a column must not outlive
    // them. The index counts from 0 within the channel's segments.
    const ReportRecording* recording = nullptr;
    const ReportChannel* channel = nullptr;
    std::size_t index = 0;
};

// Flattens recordings, channels and segments in the order given, which becomes the table's order
// from left to right. A recording without segments adds no column.
std::vector<ComparedSegment> comparedSegments(std::span<const ReportRecording> recordings) {
    std::vector<ComparedSegment> compared;
    for (const ReportRecording& recording : recordings) {
        for (const ReportChannel& channel : recording.channels) {
            for (std::size_t i = 0; i < channel.segments.size(); ++i) {
                compared.push_back({&recording, &channel, i});
            }
        }
    }
    return compared;
}

// Channel and segment are named only where the file has several, so a file with one of each goes
// by its name alone. The fullest form is "a.wav, channel 2 (right), segment 1".
std::string comparedName(const ComparedSegment& column) {
    std::string name = fileNameOf(column.recording->path);
    if (column.recording->channels.size() > 1) {
        name += ", " + column.channel->name;
    }
    if (column.channel->segments.size() > 1) {
        name += ", segment " + std::to_string(column.index + 1);
    }
    return name;
}

void writeSpectrumOverlay(std::string& page, std::span<const ComparedSegment> columns) {
    std::vector<ComparedSegment> plotted;
    double low = INFINITY;
    double high = 0.0;
    double highest = 0.0;
    for (const ComparedSegment& column : columns) {
        // Segments without a spectrum are left out of the overlay but keep their column in the
        // table.
        const std::optional<ColumnSeries>& spectrum =
            column.channel->segments[column.index].spectrum;
        // Files are limited before the comparison, but one file can bring several spectra, so the
        // count is limited here again. It also keeps the index into kSeriesColours in range;
        // spectra past the eighth are not drawn.
        if (spectrum && plotted.size() < kMostCompared) {
            plotted.push_back(column);
            // The axes take in the widest range among the spectra. The height is the largest of
            // their rounded ranges, taken without peaks because no dots are drawn here.
            low = std::min(low, spectrum->xLow);
            high = std::max(high, spectrum->xHigh);
            highest = std::max(highest, spectrumRange(*spectrum, {}).high);
        }
    }
    // Returning before beginFigure leaves no empty figure behind when there is nothing to compare.
    if (plotted.size() < 2) {
        return;
    }
    const std::string caption = "Spectra of the speed deviation, side by side";
    beginFigure(page, "spectrum-overlay", caption);
    SvgPlot plot{caption,
                 {"Modulation frequency (Hz)", {low, high}, true},
                 {"Peak amplitude (%)", {0.0, highest}, false},
                 320.0};
    std::string legend = "<ul class=\"legend\">";
    for (std::size_t s = 0; s < plotted.size(); ++s) {
        // Only segments whose spectrum holds a value were put in the list, so it can be
        // dereferenced without another check.
        const ColumnSeries& spectrum = *plotted[s].channel->segments[plotted[s].index].spectrum;
        const std::string name = comparedName(plotted[s]);
        // A spectrum is a curve: its line runs on over the low columns that
        // fall between two of its frequencies.
        std::vector<PlotPoint> points;
        for (std::size_t i = 0; i < spectrum.columns.size(); ++i) {
            if (spectrum.columns[i]) {
                // A point stands at the middle of its column, hence the 0.5, whereas the bars of
                // the single spectrum give their column's two edges.
                const double hz = logColumnHz(spectrum, static_cast<double>(i) + 0.5);
                points.push_back({hz, spectrum.columns[i]->high});
            }
        }
        plot.polyline(points, kSeriesColours[s], 1.3, 0.9);
        for (const PlotPoint& point : points) {
            plot.hoverDot(
                point, kSeriesColours[s],
                name + ": " + compactNumber(point.x) + " Hz, " + compactNumber(point.y) + " %");
        }
        // The legend is collected as an HTML list and placed below the drawing, where long file
        // names can wrap. The swatch takes the colour of the line with the same index.
        legend +=
            "<li><span class=\"swatch\" style=\"background:" + std::string{kSeriesColours[s]} +
            "\"></span>" + markupText(name) + "</li>";
    }
    page += plot.finish();
    page += legend + "</ul>";
    endFigure(page, {});
}

// With fewer than two segments nothing is written, which also means that rows.front() below has an
// element to refer to.
void writeComparison(std::string& page, const ReportRun& run,
                     std::span<const ReportRecording> recordings) {
    const std::vector<ComparedSegment> columns = comparedSegments(recordings);
    if (columns.size() < 2) {
        return;
    }
    page += "<section class=\"comparison\"><h2>The recordings side by side</h2>";
    writeSpectrumOverlay(page, columns);
    page += "<div class=\"wide\"><table class=\"comparison\"><thead><tr><th></th>";
    for (const ComparedSegment& column : columns) {
        page += "<th class=\"number\">" + markupText(comparedName(column)) + "</th>";
    }
    page += "</tr></thead><tbody>";
    std::vector<std::vector<FigureRow>> rows;
    for (const ComparedSegment& column : columns) {
        // Rows are computed once per column and kept, because the table is written row by row
        // while figureRows delivers a whole segment at a time.
        rows.push_back(figureRows(column.channel->segments[column.index].figures, run.rpm));
    }
    // The first column's row count and labels serve for the others too. That works because
    // figureRows returns the same rows in the same order whatever a segment holds.
    for (std::size_t r = 0; r < rows.front().size(); ++r) {
        page += "<tr><th>" + markupText(rows.front()[r].label) + "</th>";
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // Each cell names its own file, channel and segment, since neighbours in a row come
            // from different ones.
            page += figureCell(
                rows[c][r], placeAttributes(columns[c].recording->path, columns[c].channel->channel,
                                            columns[c].index));
        }
        page += "</tr>";
    }
    page += "</tbody></table></div></section>";
}

}  // namespace

std::string utcTimestamp(std::chrono::system_clock::time_point time) {
    // Floor rounds towards the past, where a plain cast would round towards zero. Half a second
    // before the epoch thus becomes 23:59:59 of the day before, and the remainder after taking off
    // the day is never negative.
    const auto secondsSinceEpoch = std::chrono::floor<std::chrono::seconds>(time);
    const auto day = std::chrono::floor<std::chrono::days>(secondsSinceEpoch);
    const std::chrono::year_month_day date{day};
    // What is left after the whole days lies between zero and 24 hours, and hh_mm_ss splits it
    // into its fields. No time zone is applied.
    const std::chrono::hh_mm_ss clock{secondsSinceEpoch - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

}  // namespace vorelspin::meter

namespace vorelspin::meter {

// Builds the page in one string and passes it on in pieces. The view given to `write` points into
// that string, which is cleared right after the call, so the callback has to use or copy the bytes
// before it returns.
void writeHtmlReport(const ReportRun& run, std::span<const ReportRecording> recordings,
                     const std::function<void(std::string_view)>& write) {
    std::string names;
    for (const ReportRecording& recording : recordings) {
        names += (names.empty() ? "" : ", ") + fileNameOf(recording.path);
    }
    // The page is read without a network and has nothing to fetch: a policy
    // that allows inline styles alone makes any fetch the browser might try
    // fail, whatever a file name or a future change puts in the page.
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Wow and flutter: " +
        markupText(names) + "</title><style>" + std::string{kStyle} + "</style></head><body>";
    writeRunHeader(page, run);
    writeSummary(page, run, recordings);
    // Counts measured files only, because the files that failed would have nothing to show in the
    // comparison.
    const std::size_t measured = static_cast<std::size_t>(
        std::count_if(recordings.begin(), recordings.end(), [](const ReportRecording& recording) {
            return recording.status == RecordingStatus::measured;
        }));
    // Both conditions are needed: nine files get no comparison even if just two were measured, and
    // two files get none if one of them failed.
    if (recordings.size() >= 2 && recordings.size() <= kMostCompared && measured >= 2) {
        writeComparison(page, run, recordings);
    }
    // A recording's section at a time: the page of a run of thousands of
    // files is never held whole.
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        // The first call carries the head, the summary and any comparison; a later one carries the
        // recording before it. The last recording leaves with the closing tags below, so n
        // recordings make n + 1 calls, and an empty run still gets a complete page in one.
        write(page);
        page.clear();
        writeRecording(page, run, recordings[i], i);
    }
    page += "</body></html>\n";
    write(page);
}

// Joins the pieces in the order they arrive, so the string holds the same bytes a streaming caller
// would have written.
std::string htmlReport(const ReportRun& run, std::span<const ReportRecording> recordings) {
    std::string page;
    writeHtmlReport(run, recordings, [&](std::string_view piece) { page += piece; });
    return page;
}

}  // namespace vorelspin::meter
