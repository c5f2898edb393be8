// --report and --limit: what they ask the measurement for, what they refuse,
// and the run's report: every file in it, a failed one with its message,
// written whole and never over an earlier one without --force.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "meter/cli/meter_options.h"
#include "meter/cli/meter_run.h"
#include "support/meter_test_folder.h"
#include "support/sample_measurements.h"

namespace vorelspin::meter::testing {
namespace {

// Two parses are compared: one with both options, and a plain one that shows the series is not on
// by default.
TEST(ReportOption, AsksForThePlotSeriesAndTheTimelineAndTakesALimit) {
    // One value follows its option as a separate argument and the other is joined with an equals
    // sign, so both spellings are covered.
    const ParseOutcome parsed =
        parseMeterArguments({"--report", "r.html", "--limit=0.08", "a.wav"}, 4);
    // Stops here on a refusal, since the options checked below mean something only after a parse
    // that succeeded.
    ASSERT_EQ(parsed.status, ParseStatus::run) << parsed.error;
    EXPECT_EQ(parsed.options.reportPath, std::optional<std::string>{"r.html"});
    EXPECT_EQ(parsed.options.limitPercent, std::optional<double>{0.08});
    EXPECT_TRUE(parsed.options.settings.wantPlotSeries);
    EXPECT_TRUE(parsed.options.settings.wantTimeline);
    const ParseOutcome plain = parseMeterArguments({"a.wav"}, 4);
    EXPECT_FALSE(plain.options.settings.wantPlotSeries);
}

TEST(ReportOption, RefusalsNameTheOptionTheValueAndTheReason) {
    // Shared by the five bad values below. Zero itself is refused while 100 would be within the
    // stated range, so 100.5 tests the upper end; "nan" parses as a number in many readers but
    // lies in no range, and "0.1%" has a character left over after its number.
    const std::string limitReason =
        ": expected a weighted 2-sigma figure in percent, above 0 and "
        "up to 100";
    // Each case pairs the arguments with the message, less the program's name. In the last one "x"
    // and "./x" differ as text but name one file, so comparing the strings alone would miss the
    // clash.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--report", "r.html", "--limit", "0", "a"}, "--limit 0" + limitReason},
        {{"--report", "r.html", "--limit", "-0.1", "a"}, "--limit -0.1" + limitReason},
        {{"--report", "r.html", "--limit", "100.5", "a"}, "--limit 100.5" + limitReason},
        {{"--report", "r.html", "--limit", "nan", "a"}, "--limit nan" + limitReason},
        {{"--report", "r.html", "--limit", "0.1%", "a"}, "--limit 0.1%" + limitReason},
        {{"--limit", "0.1", "a"}, "--limit marks the report: give --report FILE.html too"},
        {{"--report=", "a"}, "--report '': expected a path"},
        {{"--report", "a", "a"}, "--report a: is one of the recordings to measure"},
        {{"--json", "x", "--report", "./x", "a"}, "--json x: is also given to --report"},
    };
    for (const auto& [arguments, error] : cases) {
        const ParseOutcome parsed = parseMeterArguments(arguments, 1);
        EXPECT_EQ(parsed.status, ParseStatus::usageError) << error;
        // The whole message is compared: it carries no line end and no hint about --help, which
        // runMeter adds when it prints a usage error.
        EXPECT_EQ(parsed.error, "vorelspin-meter: " + error);
    }
}

TEST(ReportOption, HelpNamesBothOptions) {
    const std::string usage = meterUsage();
    // The two leading spaces and the one after the value match the option's own entry in the list,
    // not a mention of it in another sentence.
    EXPECT_NE(usage.find("  --report FILE.html "), std::string::npos);
    EXPECT_NE(usage.find("  --limit PERCENT "), std::string::npos);
}

// Stands in for measureRecording: "missing" files fail as unreadable.
Result<RecordingMeasurement> fakeMeasure(const std::string& path, const MeasurementSettings&) {
    // The whole path is searched, so a folder with this word in its name would fail its files too.
    if (path.find("missing") != std::string::npos) {
        return Failure{FailureKind::unreadable, path + ": cannot open: No such file"};
    }
    // The sample brings its own path; it is replaced so that the page's heading can be traced to
    // the argument.
    RecordingMeasurement recording = sampleRecording();
    recording.path = path;
    return recording;
}

// Three runs share one report path, so their order matters: the first creates the page, the second
// must leave it alone, the third replaces it.
TEST(ReportRun, HoldsEveryFileAndIsNotWrittenOverWithoutForce) {
    const ScratchFolder folder;
    const std::string report = folder.file("run.html");
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> arguments = {"--report", report, "take.wav", "missing.wav"};
    // The status is 1 for the unreadable file alone, and the page is written all the same.
    EXPECT_EQ(runMeter(arguments, out, err, 1, fakeMeasure), 1);
    const std::string page = readWholeFile(report);
    EXPECT_NE(page.find("<h2>take.wav</h2>"), std::string::npos);
    EXPECT_NE(page.find(">missing.wav: cannot open: No such file</td>"), std::string::npos);
    EXPECT_NE(out.str().find("vorelspin-meter: wrote " + report), std::string::npos);
    // No temporary file is left beside the finished page.
    EXPECT_EQ(folder.entries(), std::set<std::string>{"run.html"});

    std::ostringstream outAgain;
    std::ostringstream errAgain;
    // This recording measures well, so the 1 can come only from the report already there; the
    // forced run below gives 0 for the same file.
    EXPECT_EQ(runMeter({"--report", report, "other.wav"}, outAgain, errAgain, 1, fakeMeasure), 1);
    EXPECT_NE(errAgain.str().find(report), std::string::npos);
    EXPECT_EQ(readWholeFile(report), page);

    std::ostringstream outForced;
    std::ostringstream errForced;
    EXPECT_EQ(runMeter({"--force", "--report", report, "other.wav"}, outForced, errForced, 1,
                       fakeMeasure),
              0);
    EXPECT_NE(readWholeFile(report).find("<h2>other.wav</h2>"), std::string::npos);
}

}  // namespace
}  // namespace vorelspin::meter::testing
