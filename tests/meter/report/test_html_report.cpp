// The HTML report: its records made from a measurement (columns, gaps,
// histogram, turns), and the page: figures beside their export keys, the
// summary's statuses and limit marks, escaped file names, a size that does
// not grow with the recording, and nothing to fetch.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "meter/report/html_report.h"
#include "support/sample_measurements.h"

namespace vorelspin::meter::testing {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// `points` plot points over 30 s: a 4 Hz deviation of 0.1 % (raw) and 0.05 %
// (weighted), nothing between 9 and 20 s, where the two segments of the
// left channel leave a gap; and a spectrum with its line at 4 Hz.
PlotSeries plotOver30Seconds(std::size_t points) {
    PlotSeries plot;
    for (std::size_t i = 0; i < points; ++i) {
        const double t = 30.0 * static_cast<double>(i) / static_cast<double>(points);
        if (t > 9.0 && t < 20.0) {
            continue;
        }
        plot.trace.timeSeconds.push_back(t);
        plot.trace.unweightedPercent.push_back(0.1 * std::sin(2.0 * std::numbers::pi * 4.0 * t));
        plot.trace.weightedPercent.push_back(0.05 * std::sin(2.0 * std::numbers::pi * 4.0 * t));
    }
    for (int i = 1; i <= 2000; ++i) {
        plot.spectrumFrequencyHz.push_back(i * 0.1);
        plot.spectrumAmplitudePercent.push_back(i == 40 ? 0.1 : 0.001);
    }
    return plot;
}

RecordingMeasurement plottedRecording(std::size_t points = 20000) {
    RecordingMeasurement recording = sampleRecording();
    ChannelMeasurement& left = recording.channels[0];
    left.segments = {fullFigures(0.5, 9.0), fullFigures(20.0, 29.5)};
    left.plot = plotOver30Seconds(points);
    for (int window = 0; window < 4; ++window) {
        left.timeline.push_back(fullFigures(20.0 + 2.0 * window, 22.0 + 2.0 * window));
    }
    return recording;
}

MeasurementSettings at33Rpm() {
    MeasurementSettings settings;
    settings.rpm = 33;
    return settings;
}

ReportRun sampleRun() {
    return {"vorelspin-meter 0.20",
            "2026-12-21T13:05:09Z",
            {"--report", "r.html", "take.wav"},
            std::nullopt,
            std::nullopt};
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(ReportRecords, DeviationColumnsSpanTheRecordingAndLeaveTheGapBlank) {
    const ReportRecording report = reportRecording(plottedRecording(), MeasurementSettings{});
    const ReportChannel& left = report.channels[0];
    ASSERT_TRUE(left.rawDeviation);
    const ColumnSeries& raw = *left.rawDeviation;
    EXPECT_EQ(raw.columns.size(), SvgPlot::kPlotColumns);
    EXPECT_DOUBLE_EQ(raw.xHigh, 30.0);  // the recording's 1440000 frames at 48 kHz
    std::size_t blank = 0;
    for (std::size_t i = 0; i < raw.columns.size(); ++i) {
        const double start = 30.0 * static_cast<double>(i) / 800.0;
        const double end = 30.0 * static_cast<double>(i + 1) / 800.0;
        if (start > 9.0 && end < 20.0) {
            EXPECT_FALSE(raw.columns[i]) << "column " << i << " lies in the gap";
        } else if (raw.columns[i]) {
            // 0.0375 s a column holds a sixth of a 4 Hz cycle at most: its
            // range stays inside the deviation's peak of 0.1 %.
            EXPECT_GE(raw.columns[i]->low, -0.1 - 1e-12);
            EXPECT_LE(raw.columns[i]->high, 0.1 + 1e-12);
        } else if (end <= 9.0 || start >= 20.0) {
            ++blank;
        }
    }
    EXPECT_EQ(blank, 0u);
    // Only the longer segment has the spectrum the plot series carry.
    EXPECT_FALSE(left.segments[0].spectrum);
    EXPECT_TRUE(left.segments[1].spectrum);
    EXPECT_EQ(left.segments[1].windows.size(), 4u);
    EXPECT_TRUE(left.segments[0].windows.empty());
}

TEST(ReportRecords, HistogramCountsTheSegmentsPointsAndTurnsFoldAtTheRevolution) {
    const ReportRecording report = reportRecording(plottedRecording(), at33Rpm());
    const ReportSegment& segment = report.channels[0].segments[1];
    ASSERT_TRUE(segment.histogram);
    const ReportHistogram& histogram = *segment.histogram;
    EXPECT_EQ(histogram.total, segment.plotPoints);
    std::size_t counted = 0;
    for (const std::size_t count : histogram.counts) {
        counted += count;
    }
    EXPECT_EQ(counted, histogram.total);
    // The range reaches past the weighted peak of 0.05 % and the measured
    // 2-sigma figure, symmetric about zero.
    const double high =
        histogram.lowPercent + histogram.binPercent * static_cast<double>(histogram.counts.size());
    EXPECT_NEAR(high, -histogram.lowPercent, 1e-12);
    EXPECT_GT(high, 0.0997);
    // 9.5 s at 33 1/3 rpm: 5 whole turns and a part of one.
    ASSERT_TRUE(segment.revolution);
    EXPECT_EQ(segment.revolution->revolutions.size(), 6u);
    for (const PlotPoint& point : segment.revolution->mean) {
        EXPECT_GE(point.x, 0.0);
        EXPECT_LT(point.x, 360.0);
        EXPECT_LE(std::abs(point.y), 0.1 + 1e-12);
    }
    // Without --rpm there are no turns to draw.
    EXPECT_FALSE(reportRecording(plottedRecording(), MeasurementSettings{})
                     .channels[0]
                     .segments[1]
                     .revolution);
}

TEST(HtmlReport, EveryFigureCarriesItsExportKeyAndEveryDigit) {
    const ReportRecording report = reportRecording(plottedRecording(), MeasurementSettings{});
    const std::string page = htmlReport(sampleRun(), {&report, 1});
    // fullFigures' own values, as the JSON export writes them.
    const std::vector<std::pair<std::string, std::string>> figures = {
        {"mean_frequency_hz", "3150.25"},           {"speed_error_percent", "0.0079"},
        {"weighted_peak_2sigma_percent", "0.0997"}, {"unweighted_peak_2sigma_percent", "0.4507"},
        {"weighted_rms_percent", "0.0706"},         {"drift_span_percent", "0.012"},
        {"once_per_revolution_percent", "0.0021"}};
    for (const auto& [key, value] : figures) {
        EXPECT_NE(page.find("data-key=\"" + key + "\" data-value=\"" + value + "\""),
                  std::string::npos)
            << key;
    }
    // The console's labels and precision.
    EXPECT_NE(page.find("<th>weighted peak, 2 sigma (AES6/IEC 60386/DIN 45507)</th>"),
              std::string::npos);
    EXPECT_NE(page.find(">\u00B1 0.100 %</td>"), std::string::npos);
    // The sparse segment is too short for drift: no number, so no key.
    EXPECT_EQ(occurrences(page, "data-key=\"drift_rms_percent\""), 2u);
    EXPECT_NE(page.find("n/a (segment too short)"), std::string::npos);
}

TEST(HtmlReport, SummaryGivesEachFileItsStatusAndEachSegmentItsMark) {
    const ReportRecording measured = reportRecording(plottedRecording(), MeasurementSettings{});
    const std::vector<ReportRecording> recordings = {
        measured,
        failedRecording("gone.wav",
                        {FailureKind::unreadable, "gone.wav: cannot open: No such file"}),
        failedRecording("hiss.wav", {FailureKind::unmeasurable, "hiss.wav: no steady tone found"})};
    ReportRun run = sampleRun();
    run.limitPercent = 0.1;
    const std::string page = htmlReport(run, recordings);
    const std::string summary = page.substr(0, page.find("</table>"));
    // Segments of 0.0997 % pass a limit of 0.1 %; the sparse one of 1.25 % fails.
    EXPECT_EQ(occurrences(summary, "<td class=\"pass\">pass</td>"), 2u);
    EXPECT_EQ(occurrences(summary, "<td class=\"fail\">fail</td>"), 1u);
    EXPECT_EQ(occurrences(summary, ">measured</td>"), 3u);
    EXPECT_NE(summary.find(">failed</td><td class=\"message\" colspan=\"6\">gone.wav: cannot open: "
                           "No such file</td>"),
              std::string::npos);
    EXPECT_NE(summary.find(">nothing to measure</td><td class=\"message\" colspan=\"6\">hiss.wav: "
                           "no steady tone found</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<dt>Created (UTC)</dt><dd>2026-12-21T13:05:09Z</dd>"), std::string::npos);
    EXPECT_NE(page.find("<dd>vorelspin-meter --report r.html take.wav</dd>"), std::string::npos);
}

TEST(HtmlReport, FileNamesAreEscapedWherePathsAppear) {
    RecordingMeasurement recording = plottedRecording();
    recording.path = "tapes/<b>side</b> & \"A\".wav";
    const ReportRecording report = reportRecording(recording, MeasurementSettings{});
    const ReportRecording failed =
        failedRecording("<script>x</script>.wav", {FailureKind::unreadable, "<script>x</script>"});
    const std::vector<ReportRecording> recordings = {report, failed};
    const std::string page = htmlReport(sampleRun(), recordings);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("\"A\""), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;side&lt;/b&gt; &amp; &quot;A&quot;.wav"), std::string::npos);
    EXPECT_NE(page.find("data-path=\"tapes/&lt;b&gt;side&lt;/b&gt; &amp; &quot;A&quot;.wav\""),
              std::string::npos);
}

TEST(HtmlReport, NothingToFetchAndPrintsARecordingPerPage) {
    const ReportRecording report = reportRecording(plottedRecording(), at33Rpm());
    const std::string page = htmlReport(sampleRun(), {&report, 1});
    for (const char* fetching :
         {"<script", "<link", "<img", "src=", "href=", "url(", "@import", "http:", "https:"}) {
        EXPECT_EQ(page.find(fetching), std::string::npos) << fetching;
    }
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(page.find("section.recording,section.comparison{break-before:page}"),
              std::string::npos);
    EXPECT_NE(page.find("figure.plot,table.figures,svg{break-inside:avoid"), std::string::npos);
    for (const char* plot : {"deviation-unweighted", "deviation-weighted", "spectrum", "revolution",
                             "histogram", "timeline-weighted", "timeline-speed"}) {
        EXPECT_NE(page.find(std::string{"data-plot=\""} + plot + "\""), std::string::npos) << plot;
    }
}

TEST(HtmlReport, SizeIsBoundedByThePlotsNotByTheRecording) {
    const ReportRecording minute = reportRecording(plottedRecording(20000), at33Rpm());
    const ReportRecording hour = reportRecording(plottedRecording(400000), at33Rpm());
    const std::string small = htmlReport(sampleRun(), {&minute, 1});
    const std::string large = htmlReport(sampleRun(), {&hour, 1});
    // Twenty times the points; only the turns' traces (at most 180 points a
    // turn) and the histogram's counts may grow a little.
    EXPECT_LT(large.size(), small.size() * 11 / 10);
    const std::regex columns("data-columns=\"([0-9]+)\"");
    for (auto match = std::sregex_iterator(large.begin(), large.end(), columns);
         match != std::sregex_iterator(); ++match) {
        EXPECT_LE(std::stoul((*match)[1]), SvgPlot::kPlotColumns);
    }
}

TEST(HtmlReport, TwoToEightFilesAreSetSideBySide) {
    const ReportRecording a = reportRecording(plottedRecording(), MeasurementSettings{});
    ReportRecording b = a;
    b.path = "tapes/take_2.wav";
    for (const std::size_t files : {1u, 2u, 8u, 9u}) {
        std::vector<ReportRecording> recordings(files, a);
        if (files > 1) {
            recordings[1] = b;
        }
        const std::string page = htmlReport(sampleRun(), recordings);
        const bool compared = files >= 2 && files <= 8;
        EXPECT_EQ(page.find("<table class=\"comparison\">") != std::string::npos, compared)
            << files;
        EXPECT_EQ(page.find("data-plot=\"spectrum-overlay\"") != std::string::npos, compared)
            << files;
        if (compared) {
            EXPECT_NE(
                page.find("<th class=\"number\">take_2.wav, channel 1 (left), segment 2</th>"),
                std::string::npos);
        }
    }
}

// Records no measurement makes, but that the report must still draw without
// undefined behaviour or a coordinate that is not a number: values at and
// beyond the doubles' range, NaN times, a spectrum below zero, a revolution
// rate that would count more turns than an integer holds, a segment that
// ends before it starts, a file of no sample rate.
TEST(ReportRecords, HostileNumbersDrawNoCoordinateThatIsNotANumber) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double huge = std::numeric_limits<double>::max();
    RecordingMeasurement recording = plottedRecording(200);
    recording.format.sampleRate = 0;
    ChannelMeasurement& left = recording.channels[0];
    left.channel = std::numeric_limits<int>::max();
    PlotSeries& plot = *left.plot;
    plot.trace.timeSeconds.insert(plot.trace.timeSeconds.end(),
                                  {nan, inf, -inf, huge, -huge, 25.0, 25.0});
    plot.trace.unweightedPercent.insert(plot.trace.unweightedPercent.end(),
                                        {1.0, 2.0, 3.0, 4.0, 5.0, huge, -huge});
    plot.trace.weightedPercent.insert(plot.trace.weightedPercent.end(),
                                      {nan, inf, -inf, huge, -huge, huge, nan});
    plot.spectrumFrequencyHz.insert(plot.spectrumFrequencyHz.end(), {-1.0, 0.0, nan, inf, huge});
    plot.spectrumAmplitudePercent.insert(plot.spectrumAmplitudePercent.end(),
                                         {huge, -huge, 1.0, nan, inf});
    left.segments[0].revolutionHz = huge;
    left.segments[0].weightedPeak2SigmaPercent = nan;
    left.segments[1].startSeconds = 29.5;
    left.segments[1].endSeconds = 20.0;
    left.segments[1].spectrumPeaks = {{nan, inf}, {-huge, huge}};
    left.timeline.push_back(fullFigures(nan, inf));
    left.timeline.back().weightedPeak2SigmaPercent = huge;
    ChannelMeasurement& right = recording.channels[1];
    right.plot = PlotSeries{PlotTrace{{1.0, 2.0}, {1.0}, {}}, {}, {}};  // lengths that do not match
    for (const ReportRecording& report : {reportRecording(recording, at33Rpm()),
                                          reportRecording(recording, MeasurementSettings{})}) {
        const std::vector<ReportRecording> twice = {report, report};
        const std::string page = htmlReport(sampleRun(), twice);
        const std::regex notANumber(
            R"((x|y|x1|x2|y1|y2|cx|cy|width|height|points)="[^"]*(nan|inf))", std::regex::icase);
        EXPECT_FALSE(std::regex_search(page, notANumber));
        EXPECT_NE(page.find("data-channel=\"2147483648\""), std::string::npos);
    }
}

TEST(HtmlReport, TimestampsAreUtcInIso8601) {
    const std::vector<std::pair<long long, std::string>> cases = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1700000000, "2023-11-14T22:13:20Z"},
        {4102444799, "2099-12-31T23:59:59Z"}};
    for (const auto& [since, expected] : cases) {
        EXPECT_EQ(utcTimestamp(system_clock::time_point{seconds{since}}), expected);
    }
}

}  // namespace
}  // namespace vorelspin::meter::testing
