// The HTML report: its records made from a measurement (columns, gaps,
// histogram, turns), and the page: figures beside their export keys, the
// summary's statuses and limit marks, escaped file names, a size that does
// not grow with the recording, and nothing to fetch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "meter/report/html_report.h"
#include "support/fm_tone_file.h"
#include "support/measured_tone_file.h"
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
        plot.trace.add(static_cast<std::int64_t>(i), t,
                       0.1 * std::sin(2.0 * std::numbers::pi * 4.0 * t),
                       0.05 * std::sin(2.0 * std::numbers::pi * 4.0 * t));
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

// An hour at 8 kHz, 16-bit mono, of a 3150 Hz tone with 12 Hz flutter of
// 0.1 %: the signal repeats every 4000 frames (1575 tone cycles, six
// flutter cycles), so one half second is computed and written 7200 times.
bool writeFlutteredHour(const std::string& path) {
    constexpr int kRate = 8000;
    constexpr std::uint32_t kPeriod = 4000;
    constexpr std::uint32_t kRepeats = 7200;
    const ToneStretch tone{0.0, 3600.0, 3150.0, {{12.0, 0.1}}};
    std::vector<unsigned char> block;
    for (std::uint32_t n = 0; n < kPeriod; ++n) {
        const double cycles = tone.cyclesAt(static_cast<double>(n) / kRate);
        const double value =
            tone.level * std::sin(2.0 * std::numbers::pi * (cycles - std::floor(cycles)));
        putLittleEndian(block, static_cast<std::uint32_t>(std::lround(value * 32767.0)), 2);
    }
    const std::uint32_t dataBytes = kPeriod * kRepeats * 2;
    std::vector<unsigned char> header;
    putCanonicalHeader(header, kRate, 1, 16, dataBytes);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    for (std::uint32_t i = 0; i < kRepeats && written; ++i) {
        written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
    }
    return std::fclose(file) == 0 && written;
}

// The hour's plot interval is 1440 frames (0.18 s, 2.16 flutter cycles): its
// points fall 0.16 of a cycle further on each time, the 25 of a 4.5 s column
// 0.04 of a cycle apart, and can miss the crest by 0.02 of a cycle, reading
// 0.1 cos(0.04 pi) = 0.0992 %. Each column's range is that of every kept
// sample, about 4000 a second: the crest on every column, within 0.4 % (the
// 16-bit tone's noise), and the highest the peak of 0.1 % within 2 %.
TEST(ReportRecords, AnHoursFlutterReachesItsPeakInEveryColumn) {
    const std::string path = testFilePath("hour.wav");
    ASSERT_TRUE(writeFlutteredHour(path));
    MeasurementSettings settings;
    settings.wantPlotSeries = true;
    settings.threadCount = 4;
    auto measured = measureRecording(path, settings);
    std::remove(path.c_str());
    ASSERT_TRUE(measured.ok()) << measured.failure().message;
    const ReportRecording report = reportRecording(measured.value(), settings);
    ASSERT_EQ(report.channels.size(), 1u);
    ASSERT_TRUE(report.channels[0].rawDeviation);
    const ColumnSeries& raw = *report.channels[0].rawDeviation;
    ASSERT_EQ(raw.columns.size(), SvgPlot::kPlotColumns);
    double highest = 0.0;
    for (std::size_t i = 0; i < raw.columns.size(); ++i) {
        ASSERT_TRUE(raw.columns[i]) << "column " << i << " has tone";
        EXPECT_GE(raw.columns[i]->high, 0.0996) << "column " << i;
        EXPECT_LE(raw.columns[i]->low, -0.0996) << "column " << i;
        highest = std::max(highest, raw.columns[i]->high);
    }
    EXPECT_NEAR(highest, 0.1, 0.002);
}

// Two segments of a 4 Hz sinusoid of 0.1 %, which the weighting passes
// whole: each has its own histogram, of the magnitudes the 2-sigma detector
// counted (four per deviation sample), all inside 0.1 % (to the bin that
// holds the crest) and reaching 95 % in the bin of the segment's weighted
// 2-sigma figure, give or take one; and each has its own spectrum, its
// highest column at 4 Hz.
TEST(ReportRecords, EachSegmentHasTheDetectorsHistogramAndItsOwnSpectrum) {
    ToneFile file;
    file.sampleRate = 8000;
    file.bitsPerSample = 16;
    file.seconds = 40.0;
    file.stretches = {ToneStretch{0.0, 18.0, 3150.0, {{4.0, 0.1}}},
                      ToneStretch{20.0, 40.0, 3150.0, {{4.0, 0.1}}}};
    MeasurementSettings settings;
    settings.wantPlotSeries = true;
    auto measured = measureToneFile(file, settings);
    ASSERT_TRUE(measured.ok()) << measured.failure().message;
    const ReportRecording report = reportRecording(measured.value(), settings);
    ASSERT_EQ(report.channels.size(), 1u);
    ASSERT_EQ(report.channels[0].segments.size(), 2u);
    for (const ReportSegment& segment : report.channels[0].segments) {
        SCOPED_TRACE("segment from " + std::to_string(segment.figures.startSeconds) + " s");
        ASSERT_TRUE(segment.histogram);
        const ReportHistogram& histogram = *segment.histogram;
        EXPECT_EQ(histogram.lowPercent, 0.0);
        ASSERT_GT(histogram.binPercent, 0.0);
        const double length = segment.figures.endSeconds - segment.figures.startSeconds;
        // About 4000 deviation samples a second, the 1.5 s of settling not counted.
        EXPECT_GT(static_cast<double>(histogram.total), 4.0 * 3900.0 * (length - 2.0));
        std::size_t outside = 0;
        std::size_t below = 0;
        std::optional<std::size_t> at95;
        for (std::size_t i = 0; i < histogram.counts.size(); ++i) {
            const double from = histogram.binPercent * static_cast<double>(i);
            if (from > 0.1) {
                outside += histogram.counts[i];
            }
            below += histogram.counts[i];
            if (!at95 &&
                static_cast<double>(below) >= 0.95 * static_cast<double>(histogram.total)) {
                at95 = i;
            }
        }
        EXPECT_EQ(outside, 0u);
        ASSERT_TRUE(at95);
        const double twoSigma = segment.figures.weightedPeak2SigmaPercent;
        EXPECT_NEAR(twoSigma, 0.1 * std::sin(0.95 * std::numbers::pi / 2.0), 0.002);
        const double middle = histogram.binPercent * (static_cast<double>(*at95) + 0.5);
        EXPECT_LE(std::fabs(middle - twoSigma), 1.5 * histogram.binPercent);
        ASSERT_TRUE(segment.spectrum);
        const ColumnSeries& spectrum = *segment.spectrum;
        std::size_t strongest = 0;
        for (std::size_t i = 0; i < spectrum.columns.size(); ++i) {
            if (spectrum.columns[i] &&
                (!spectrum.columns[strongest] ||
                 spectrum.columns[i]->high > spectrum.columns[strongest]->high)) {
                strongest = i;
            }
        }
        ASSERT_TRUE(spectrum.columns[strongest]);
        const double logStep = std::log10(spectrum.xHigh / spectrum.xLow) /
                               static_cast<double>(spectrum.columns.size());
        const double hz =
            spectrum.xLow * std::pow(10.0, logStep * (static_cast<double>(strongest) + 0.5));
        EXPECT_NEAR(hz, 4.0, 0.2);
        EXPECT_NEAR(spectrum.columns[strongest]->high, 0.1, 0.01);
    }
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

// A segment's dropouts stand on both deviation plots of its channel where
// each starts, with its start and length on hover.
TEST(HtmlReport, DropoutsAreMarkedOnTheDeviationAgainstTime) {
    const ReportRecording report = reportRecording(plottedRecording(), MeasurementSettings{});
    const std::string page = htmlReport(sampleRun(), {&report, 1});
    // fullFigures' two dropouts, in each of the left channel's two segments,
    // on its unweighted and its weighted plot: four times each.
    EXPECT_EQ(occurrences(page, "<title>dropout at 7.1 s, 7.812 ms</title>"), 4u);
    EXPECT_EQ(occurrences(page, "<title>dropout at 15.55 s, 23.44 ms</title>"), 4u);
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
    for (std::vector<double>* unweighted :
         {&plot.trace.unweightedPercent, &plot.trace.unweightedLowPercent,
          &plot.trace.unweightedHighPercent}) {
        unweighted->insert(unweighted->end(), {1.0, 2.0, 3.0, 4.0, 5.0, huge, -huge});
    }
    for (std::vector<double>* weighted :
         {&plot.trace.weightedPercent, &plot.trace.weightedLowPercent,
          &plot.trace.weightedHighPercent}) {
        weighted->insert(weighted->end(), {nan, inf, -inf, huge, -huge, huge, nan});
    }
    plot.spectrumFrequencyHz.insert(plot.spectrumFrequencyHz.end(), {-1.0, 0.0, nan, inf, huge});
    plot.spectrumAmplitudePercent.insert(plot.spectrumAmplitudePercent.end(),
                                         {huge, -huge, 1.0, nan, inf});
    left.segments[0].revolutionHz = huge;
    left.segments[0].weightedPeak2SigmaPercent = nan;
    left.segments[1].startSeconds = 29.5;
    left.segments[1].endSeconds = 20.0;
    left.segments[1].spectrumPeaks = {{nan, inf, {}}, {-huge, huge, {}}};
    left.timeline.push_back(fullFigures(nan, inf));
    left.timeline.back().weightedPeak2SigmaPercent = huge;
    ChannelMeasurement& right = recording.channels[1];
    PlotTrace mismatched;  // lengths that do not match
    mismatched.timeSeconds = {1.0, 2.0};
    mismatched.unweightedPercent = {1.0};
    right.plot = PlotSeries{mismatched, {}, {}, {}, {}};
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
