// The plot document: its names, its text where file names meet Python and
// Veusz's markup, and every page rendered by the real Veusz.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "meter/report/plot_document.h"
#include "support/meter_test_folder.h"
#include "support/sample_measurements.h"
#include "support/process.h"

namespace vorelspin::meter::testing {
namespace {

namespace fs = std::filesystem;

// A 4 Hz deviation of 0.1 % over 10 s, its weighted twin, and a spectrum
// with the line at 4 Hz: enough for every page to have something to draw.
PlotSeries samplePlot() {
    PlotSeries plot;
    constexpr double kPi = 3.14159265358979323846;
    for (int i = 0; i < 2000; ++i) {
        const double t = i * 0.005;
        plot.trace.add(i, t, 0.1 * std::sin(2.0 * kPi * 4.0 * t) + 0.01,
                       0.1 * std::sin(2.0 * kPi * 4.0 * t));
    }
    for (int i = 0; i <= 2000; ++i) {
        const double f = i * 0.1;
        plot.spectrumFrequencyHz.push_back(f);
        plot.spectrumAmplitudePercent.push_back(i == 40 ? 0.1 : 0.001);
    }
    return plot;
}

RecordingMeasurement plottedRecording() {
    RecordingMeasurement recording = sampleRecording();
    for (ChannelMeasurement& channel : recording.channels) {
        channel.plot = samplePlot();
        for (int window = 0; window < 6; ++window) {
            Figures figures = fullFigures(window * 5.0, window * 5.0 + 5.0);
            figures.weightedPeak2SigmaPercent += 0.002 * window;
            figures.speedErrorPercent -= 0.001 * window;
            channel.timeline.push_back(figures);
        }
    }
    return recording;
}

TEST(PlotDocument, NamedAfterTheRecordingAndNeverTwice) {
    const std::vector<std::string> paths = plotDocumentPaths(
        "plots", {"a/take.wav", "b/take.wav", "side-a.WAV", "c/take.wav", "noext", "dir/"});
    const std::vector<std::string> expected = {(fs::path("plots") / "take.vsz").string(),
                                               (fs::path("plots") / "take-2.vsz").string(),
                                               (fs::path("plots") / "side-a.vsz").string(),
                                               (fs::path("plots") / "take-3.vsz").string(),
                                               (fs::path("plots") / "noext.vsz").string(),
                                               (fs::path("plots") / "recording.vsz").string()};
    EXPECT_EQ(paths, expected);
}

TEST(PlotDocument, FileNamesStayAsciiAndLiteralInTitles) {
    RecordingMeasurement recording = plottedRecording();
    recording.path = "tapes/it's_caf\xC3\xA9\xFF.wav";
    recording.channels.resize(1);
    const std::string document = plotDocument(recording);
    // The quote is escaped for Python, the underscore for Veusz's markup,
    // é is \u00e9 and the stray byte U+FFFD.
    EXPECT_NE(document.find("Set('label', u'it\\'s\\\\_caf\\u00e9\\ufffd.wav, channel 1 (left): "
                            "speed deviation against time')"),
              std::string::npos)
        << document.substr(0, 2000);
    for (const char c : document) {
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << int(c);
    }
    EXPECT_NE(document.find("ImportString(u'rawHighChannel1(numeric)','''\n0.01\n"),
              std::string::npos);
    EXPECT_NE(document.find("ImportString(u'rawLowChannel1(numeric)','''\n0.01\n"),
              std::string::npos);
    EXPECT_NE(document.find("SetDataText(u'lineLabelChannel1', [u'4.00 Hz motor x1', "
                            "u'0.56 Hz platter x1', u'8.00 Hz'])"),
              std::string::npos);
    // The right channel was dropped, so it has no pages.
    EXPECT_EQ(document.find("Channel2"), std::string::npos);
}

// Two segments with no tone between them: the deviation pages leave a gap
// (a nan row, which Veusz draws as none) between their plot intervals rather
// than a ramp across the silence, and the spectrum, which is the longer
// segment's, carries that segment's lines alone, not both segments' labels
// on top of each other.
TEST(PlotDocument, SegmentsAreApartAndTheSpectrumCarriesItsOwnLines) {
    RecordingMeasurement recording = sampleRecording();
    recording.channels.resize(1);
    ChannelMeasurement& channel = recording.channels[0];
    Figures first = fullFigures(1.0, 4.0);
    first.spectrumPeaks = {{4.0, 0.1, ""}};
    Figures second = fullFigures(6.0, 10.0);
    second.spectrumPeaks = {{4.0, 0.1, ""}, {12.0, 0.05, ""}};
    channel.segments = {first, second};
    PlotSeries plot;
    for (const double t : {1.0, 2.0, 3.0, 4.0, 6.0, 7.0, 8.0, 9.0, 10.0}) {
        plot.trace.add(static_cast<std::int64_t>(t), t, 0.01 * t, 0.02 * t);
    }
    plot.spectrumFrequencyHz = {1.0, 4.0, 12.0};
    plot.spectrumAmplitudePercent = {0.0, 0.1, 0.05};
    plot.spectrumSegment = 1;
    channel.plot = plot;
    const std::string document = plotDocument(recording);
    EXPECT_NE(document.find("ImportString(u'timeChannel1(numeric)','''\n1\n2\n3\n4\nnan\n6\n7\n"),
              std::string::npos)
        << document.substr(0, 1500);
    EXPECT_NE(document.find("ImportString(u'rawHighChannel1(numeric)','''\n0.01\n0.02\n0.03\n0.04\n"
                            "nan\n0.06\n"),
              std::string::npos);
    EXPECT_NE(document.find("SetDataText(u'lineLabelChannel1', [u'4.00 Hz', u'12.00 Hz'])"),
              std::string::npos);
}

// A plot interval of three samples is drawn as its lowest and highest
// sample in each band, at the time of its first: no trace of points.
TEST(PlotDocument, DeviationTracesAreEachIntervalsLowestAndHighest) {
    RecordingMeasurement recording = plottedRecording();
    recording.channels.resize(1);
    PlotTrace trace;
    trace.add(0, 0.5, 0.02, -0.01);
    trace.add(0, 0.6, 0.07, -0.04);
    trace.add(0, 0.7, -0.03, 0.05);
    recording.channels[0].plot->trace = trace;
    const std::string document = plotDocument(recording);
    const std::string q = "'''";
    EXPECT_NE(document.find("ImportString(u'timeChannel1(numeric)'," + q + "\n0.5\n" + q),
              std::string::npos);
    EXPECT_NE(document.find("ImportString(u'rawHighChannel1(numeric)'," + q + "\n0.07\n" + q),
              std::string::npos);
    EXPECT_NE(document.find("ImportString(u'rawLowChannel1(numeric)'," + q + "\n-0.03\n" + q),
              std::string::npos);
    EXPECT_NE(document.find("ImportString(u'weightedHighChannel1(numeric)'," + q + "\n0.05\n" + q),
              std::string::npos);
    EXPECT_NE(document.find("ImportString(u'weightedLowChannel1(numeric)'," + q + "\n-0.04\n" + q),
              std::string::npos);
    EXPECT_EQ(document.find("u'rawChannel1(numeric)'"), std::string::npos);
}

// The dropouts are marked on the raw deviation of the channel whose segments
// have them, and nowhere else.
TEST(PlotDocument, DropoutsAreMarkedWhereTheyStart) {
    const std::string document = plotDocument(plottedRecording());
    EXPECT_NE(document.find("ImportString(u'dropoutTimeChannel1(numeric)','''\n7.1\n15.55\n''')"),
              std::string::npos);
    EXPECT_EQ(document.find("dropoutTimeChannel2"), std::string::npos);
}

TEST(PlotDocument, WithoutSeriesOnlyTheTimelinePage) {
    RecordingMeasurement recording = plottedRecording();
    recording.channels[0].plot.reset();
    recording.channels[1].timeline.clear();
    const std::string document = plotDocument(recording);
    EXPECT_EQ(document.find("Add('page', name='deviationChannel1'"), std::string::npos);
    EXPECT_NE(document.find("Add('page', name='timelineChannel1'"), std::string::npos);
    EXPECT_NE(document.find("Add('page', name='spectrumChannel2'"), std::string::npos);
    EXPECT_EQ(document.find("Add('page', name='timelineChannel2'"), std::string::npos);
}

// Three pages per channel: deviation, spectrum, timeline.
constexpr int kPageCount = 6;
TEST(PlotDocument, EveryPageRendersInVeusz) {
    VORELSPIN_REQUIRE_PROGRAM("veusz");
    ScratchFolder folder;
    const fs::path document = folder.path() / "take_1.vsz";
    writeWholeFile(document, plotDocument(plottedRecording()));
    for (int page = 0; page < kPageCount; ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        const fs::path png = folder.path() / ("page" + std::to_string(page + 1) + ".png");
        const vorelspin::testing::ChildRun veusz =
            vorelspin::testing::renderWithVeusz(document, page, png);
        const std::string& errorText = veusz.console;
        EXPECT_EQ(veusz.exitStatus, 0) << errorText;
        // Veusz reports a failing document command as a Python traceback on
        // standard error but still exits with 0.
        EXPECT_EQ(errorText.find("Traceback"), std::string::npos) << errorText;
        EXPECT_EQ(errorText.find("rror"), std::string::npos) << errorText;
        ASSERT_TRUE(fs::exists(png)) << errorText;
        vorelspin::testing::expectRenderedPage(png);
    }
}

}  // namespace
}  // namespace vorelspin::meter::testing
