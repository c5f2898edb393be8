// The run around the measurement, with measurements made up by the test:
// the order of the reports, the one-line failures, the exit status, and the
// exports' refusal to replace an earlier run's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "meter/cli/meter_run.h"
#include "meter/report/console_report.h"
#include "support/meter_test_folder.h"
#include "support/sample_measurements.h"

namespace vorelspin::meter::testing {
namespace {

namespace fs = std::filesystem;

// Stands in for measureRecording: a file's name says what it gives. Names
// starting with "unreadable" fail as unreadable, "silent" as unmeasurable;
// "throwing" ones throw, as a measurement that runs out of memory does;
// "partial" ones are measured beside a segment refused; "slow" ones take a
// while, long enough for another file to start beside them if the run
// measured files side by side. Every file but "unreadable" ones has its
// header read first, as measureRecording tells it; "cut" ones then fail as
// unreadable, a read error after the header.
class FakeMeasurement {
  public:
    Result<RecordingMeasurement> operator()(const std::string& path,
                                            const MeasurementSettings& settings) {
        {
            const std::lock_guard lock(mutex_);
            calls_.push_back(path);
            threadCounts_[path] = settings.threadCount;
            lastSettings_ = settings;
            mostAtOnce_ = std::max(mostAtOnce_, ++running_);
        }
        const struct Finished {
            FakeMeasurement& fake;
            ~Finished() {
                const std::lock_guard lock(fake.mutex_);
                --fake.running_;
            }
        } finished{*this};
        const std::string name = fs::path(path).filename().string();
        if (name.starts_with("slow")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (!name.starts_with("unreadable") && settings.headerRead) {
            settings.headerRead(sampleRecording().format);
        }
        if (name.starts_with("cut")) {
            return Failure{
                FailureKind::unreadable,
                path + ": reading frame 1000 failed: the file ends before its data does"};
        }
        if (name.starts_with("unreadable")) {
            return Failure{FailureKind::unreadable, path + ": cannot open: No such file"};
        }
        if (name.starts_with("silent")) {
            return Failure{FailureKind::unmeasurable, path + ": no steady tone found"};
        }
        if (name.starts_with("throwing")) {
            throw std::runtime_error("no memory left for the spans");
        }
        RecordingMeasurement recording = sampleRecording();
        recording.path = path;
        if (name.starts_with("partial")) {
            recording.refusals.push_back(
                {FailureKind::unmeasurable, path + ": channel 2: a 19000 Hz tone is too close"});
        }
        return recording;
    }

    std::vector<std::string> calls() {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    unsigned threadCountOf(const std::string& path) {
        const std::lock_guard lock(mutex_);
        return threadCounts_[path];
    }
    MeasurementSettings lastSettings() {
        const std::lock_guard lock(mutex_);
        return lastSettings_;
    }
    unsigned mostAtOnce() {
        const std::lock_guard lock(mutex_);
        return mostAtOnce_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<std::string, unsigned> threadCounts_;
    MeasurementSettings lastSettings_;
    unsigned running_ = 0;
    unsigned mostAtOnce_ = 0;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

RunResult run(const std::vector<std::string>& arguments, FakeMeasurement& fake,
              unsigned cores = 4) {
    std::ostringstream out;
    std::ostringstream err;
    RunResult result;
    result.status = runMeter(arguments, out, err, cores,
                             [&](const std::string& path, const MeasurementSettings& settings) {
                                 return fake(path, settings);
                             });
    result.out = out.str();
    result.err = err.str();
    return result;
}

std::string reportOf(const std::string& path) {
    RecordingMeasurement recording = sampleRecording();
    recording.path = path;
    return consoleReport(recording, MeasurementSettings{});
}

std::string headingOf(const std::string& path) {
    return recordingHeading(path, sampleRecording().format);
}

TEST(MeterRun, ReportsInTheOrderGivenAndFailuresOneLineEach) {
    FakeMeasurement fake;
    const RunResult result =
        run({"slow.wav", "silent.wav", "b.wav", "unreadable.wav", "c.wav"}, fake);
    EXPECT_EQ(result.status, 1);
    // A file whose header was read shows what it is, also when it then
    // fails; one that could not be opened has only its failure line.
    EXPECT_EQ(result.out, reportOf("slow.wav") + "\n" + headingOf("silent.wav") + "\n" +
                              reportOf("b.wav") + "\n" + reportOf("c.wav"));
    EXPECT_EQ(result.err,
              "vorelspin-meter: silent.wav: no steady tone found\n"
              "vorelspin-meter: unreadable.wav: cannot open: No such file\n");
    const std::vector<std::string> calls = fake.calls();
    EXPECT_EQ(
        std::set<std::string>(calls.begin(), calls.end()),
        (std::set<std::string>{"slow.wav", "silent.wav", "b.wav", "unreadable.wav", "c.wav"}));
}

TEST(MeterRun, NamesARefusedSegmentBesideTheReportOfTheRest) {
    FakeMeasurement fake;
    const RunResult result = run({"partial.wav", "b.wav"}, fake);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, reportOf("partial.wav") + "\n" + reportOf("b.wav"));
    EXPECT_EQ(result.err,
              "vorelspin-meter: partial.wav: channel 2: a 19000 Hz tone is too close\n");
}

TEST(MeterRun, ExitStatusByPrecedence) {
    struct Case {
        std::vector<std::string> files;
        int status;
    };
    const Case cases[] = {
        {{"a.wav", "b.wav"}, 0}, {{"a.wav", "silent.wav"}, 2},
        {{"silent.wav"}, 2},     {{"silent.wav", "unreadable.wav", "a.wav"}, 1},
        {{"unreadable.wav"}, 1}, {{"silent.wav", "throwing.wav"}, 1},
    };
    for (const Case& c : cases) {
        FakeMeasurement fake;
        EXPECT_EQ(run(c.files, fake).status, c.status) << c.files.front();
    }
    FakeMeasurement fake;
    const RunResult usage = run({"--rpm", "16", "a.wav"}, fake);
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err,
              "vorelspin-meter: --rpm 16: expected 33, 45 or 78\n"
              "Run 'vorelspin-meter --help' for usage.\n");
    EXPECT_EQ(usage.out, "");
    EXPECT_TRUE(fake.calls().empty());
}

// A run in which no file is measured still accounts for each: the JSON has
// an entry per file and the CSV a row, with the status and the reason, and
// the file whose header was read shows what it is before its failure line.
TEST(MeterRun, EveryFileIsAccountedForWhenNoneIsMeasured) {
    ScratchFolder folder;
    const std::string csv = folder.file("summary.csv");
    const std::string json = folder.file("summary.json");
    FakeMeasurement fake;
    const RunResult result =
        run({"--csv", csv, "--json", json, "unreadable.wav", "cut.wav", "silent.wav"}, fake);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.starts_with(headingOf("cut.wav") + "\n" + headingOf("silent.wav") +
                                       "\nvorelspin-meter: wrote "))
        << result.out;
    const std::string table = readWholeFile(csv);
    for (const char* row : {"\nunreadable.wav,failed,cannot open: No such file,,,",
                            "\ncut.wav,failed,reading frame 1000 failed: the file ends before "
                            "its data does,48000,,",
                            "\nsilent.wav,nothing to measure,no steady tone found,48000,,"}) {
        EXPECT_NE(table.find(row), std::string::npos) << row << "\n" << table;
    }
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + 3);
    const std::string document = readWholeFile(json);
    for (const char* path : {"unreadable.wav", "cut.wav", "silent.wav"}) {
        EXPECT_NE(document.find("\"path\": \"" + std::string{path} + "\""), std::string::npos)
            << document;
    }
}

// A measurement that throws ends its own file as one that cannot be read;
// the files beside it are measured and reported.
TEST(MeterRun, AMeasurementThatThrowsIsAFileFailureAndTheRunGoesOn) {
    FakeMeasurement fake;
    const RunResult result = run({"a.wav", "throwing.wav", "b.wav"}, fake);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              reportOf("a.wav") + "\n" + headingOf("throwing.wav") + "\n" + reportOf("b.wav"));
    EXPECT_EQ(result.err,
              "vorelspin-meter: throwing.wav: cannot measure: no memory left for the spans\n");
}

// Files are measured side by side, as many as there are threads, each
// passing its spans to the one set of slots the run shares: the limit on
// the spans at once, and so on memory, holds for the run. One thread
// measures one file at a time.
TEST(MeterRun, FilesRunSideBySideOnSharedSlotsAndSettingsPassThrough) {
    FakeMeasurement fake;
    ASSERT_EQ(run({"--threads", "8", "--nominal", "3000", "--channel", "right", "--rpm", "33",
                   "slow-a.wav", "slow-b.wav", "slow-c.wav"},
                  fake)
                  .status,
              0);
    EXPECT_EQ(fake.mostAtOnce(), 3u);
    for (const char* file : {"slow-a.wav", "slow-b.wav", "slow-c.wav"}) {
        EXPECT_EQ(fake.threadCountOf(file), 8u) << file;
    }
    EXPECT_NE(fake.lastSettings().spanSlots, nullptr);
    FakeMeasurement alone;
    ASSERT_EQ(run({"--threads", "1", "slow-a.wav", "slow-b.wav"}, alone).status, 0);
    EXPECT_EQ(alone.mostAtOnce(), 1u);
    EXPECT_EQ(fake.lastSettings().nominalFrequencyHz, 3000.0);
    EXPECT_EQ(fake.lastSettings().channel, 1);
    EXPECT_EQ(fake.lastSettings().rpm, 33);
    // One file gets every core by default.
    FakeMeasurement single;
    ASSERT_EQ(run({"a.wav"}, single, 6).status, 0);
    EXPECT_EQ(single.threadCountOf("a.wav"), 6u);
}

TEST(MeterRun, ExportsHoldTheMeasuredFilesAndNameThemselves) {
    ScratchFolder folder;
    const std::string csv = folder.file("summary.csv");
    const std::string json = folder.file("summary.json");
    const std::string timeline = folder.file("timeline.csv");
    const std::string plots = folder.file("plots");
    FakeMeasurement fake;
    const RunResult result = run({"--csv", csv, "--json", json, "--timeline", timeline, "--plot",
                                  plots, "a/take.wav", "silent.wav", "b/take.wav"},
                                 fake);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.out.find("\nvorelspin-meter: wrote " + csv + "\nvorelspin-meter: wrote " +
                              json + "\nvorelspin-meter: wrote " + timeline + "\n"),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(fake.lastSettings().wantTimeline);
    EXPECT_TRUE(fake.lastSettings().wantPlotSeries);
    // Two segments per measured file (left and right), and one row for the
    // silent one, which the exports account for as every other file.
    const std::string table = readWholeFile(csv);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + 2 * 2 + 1);
    EXPECT_NE(table.find("\na/take.wav,measured,,48000,1,"), std::string::npos);
    EXPECT_NE(table.find("\nb/take.wav,measured,,48000,2,"), std::string::npos);
    EXPECT_NE(table.find("\nsilent.wav,nothing to measure,no steady tone found,48000,,"),
              std::string::npos);
    EXPECT_NE(readWholeFile(json).find("\"path\": \"b/take.wav\""), std::string::npos);
    EXPECT_EQ(ScratchFolder::entriesOf(plots), (std::set<std::string>{"take.vsz", "take-2.vsz"}));
    EXPECT_EQ(folder.entries(),
              (std::set<std::string>{"summary.csv", "summary.json", "timeline.csv", "plots"}));
}

// "-" sends an export to standard output, byte for byte what the same
// export writes to a file; the reports and the other exports' announcements
// then go to standard error, and no file named "-" is made.
TEST(MeterRun, ADashSendsAnExportToStandardOutputAndTheReportToStandardError) {
    for (const char* option : {"--csv", "--json", "--timeline"}) {
        SCOPED_TRACE(option);
        ScratchFolder folder;
        const std::string file = folder.file("export");
        const std::string plots = folder.file("plots");
        FakeMeasurement fake;
        const RunResult toFile = run({option, file, "take.wav"}, fake);
        ASSERT_EQ(toFile.status, 0) << toFile.err;
        const RunResult piped = run({option, "-", "--plot", plots, "take.wav"}, fake);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, readWholeFile(file));
        EXPECT_EQ(piped.err, reportOf("take.wav") + "\nvorelspin-meter: wrote " +
                                 (fs::path(plots) / "take.vsz").string() + "\n");
        EXPECT_FALSE(fs::exists("-"));
    }
}

// A closed pipe: the stream refuses every write.
TEST(MeterRun, AnExportThatStandardOutputRefusesIsAFileFailure) {
    std::ostream closed(nullptr);
    std::ostringstream err;
    FakeMeasurement fake;
    const int status = runMeter({"--json", "-", "take.wav"}, closed, err, 4,
                                [&](const std::string& path, const MeasurementSettings& settings) {
                                    return fake(path, settings);
                                });
    EXPECT_EQ(status, 1);
    // Named once, at the first piece written, before the file's report.
    EXPECT_EQ(err.str(), "vorelspin-meter: cannot write the export to standard output\n" +
                             reportOf("take.wav"));
}

TEST(MeterRun, AnEarlierExportStopsTheRunBeforeAnythingIsMeasured) {
    ScratchFolder folder;
    const std::string csv = folder.file("summary.csv");
    const std::string plots = folder.file("plots");
    fs::create_directories(plots);
    writeWholeFile(csv, "earlier\n");
    writeWholeFile(folder.path() / "plots" / "take.vsz", "earlier plot\n");
    FakeMeasurement fake;
    const RunResult refused = run({"--csv", csv, "--plot", plots, "take.wav"}, fake);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "vorelspin-meter: " + csv +
                               " already exists; use --force to overwrite it\n"
                               "vorelspin-meter: " +
                               (fs::path(plots) / "take.vsz").string() +
                               " already exists; use --force to overwrite it\n");
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_EQ(readWholeFile(csv), "earlier\n");

    const RunResult forced = run({"--force", "--csv", csv, "--plot", plots, "take.wav"}, fake);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(readWholeFile(csv).starts_with("path,status,message,sample_rate_hz,"));
    EXPECT_TRUE(readWholeFile(fs::path(plots) / "take.vsz").starts_with("# vorelspin-meter plot"));
}

// The folder goes while the files are measured (a card pulled, a share
// unmounted): each export that cannot be written is named, and the reports
// still reach the console.
TEST(MeterRun, AnExportThatCannotBeWrittenIsAFileFailure) {
    ScratchFolder folder;
    const fs::path out = folder.path() / "out";
    fs::create_directories(out);
    const std::string csv = (out / "summary.csv").string();
    const std::string plots = (out / "plots").string();
    FakeMeasurement fake;
    std::ostringstream output;
    std::ostringstream errors;
    const int status =
        runMeter({"--csv", csv, "--force", "--plot", plots, "a.wav", "b.wav"}, output, errors, 4,
                 [&](const std::string& path, const MeasurementSettings& settings) {
                     std::error_code ignored;  // both files remove it at once
                     fs::remove_all(out, ignored);
                     return fake(path, settings);
                 });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output.str(), reportOf("a.wav") + "\n" + reportOf("b.wav"));
    std::string expected;
    for (const fs::path& path : {fs::path(plots) / "a.vsz", fs::path(plots) / "b.vsz"}) {
        expected += "vorelspin-meter: cannot create a temporary file beside " + path.string() +
                    ": No such file or directory\n";
    }
    // The summary was written under its temporary name from the start.
    expected += "vorelspin-meter: cannot rename " + csv + ".";
    EXPECT_TRUE(errors.str().starts_with(expected)) << errors.str();
    EXPECT_TRUE(errors.str().ends_with(".tmp to " + csv + ": No such file or directory\n"))
        << errors.str();
}

TEST(MeterRun, AnExportThatCannotBeWrittenIsRefusedBeforeAnythingIsMeasured) {
    ScratchFolder folder;
    const std::string aFile = folder.file("a-file");
    writeWholeFile(aFile, "not a folder\n");
    const std::string aFolder = folder.file("a-folder");
    fs::create_directories(aFolder);
    const std::string missing = folder.file("missing/summary.csv");
    const std::string inAFile = (fs::path(aFile) / "summary.json").string();
    const std::string missingRefused =
        "cannot write " + missing + ": the folder " + folder.file("missing") + " does not exist\n";
    struct Case {
        std::vector<std::string> options;
        std::string errors;  // what standard error starts with
        std::size_t lines;
    };
    const Case cases[] = {
        {{"--csv", missing}, missingRefused, 1},
        {{"--json", inAFile}, "cannot write " + inAFile + ": " + aFile + " is not a folder\n", 1},
        {{"--force", "--timeline", aFolder}, "cannot write " + aFolder + ": it is a folder\n", 1},
        {{"--plot", aFile}, "cannot create the plot folder " + aFile + ": ", 1},
        // Every refusal is named; the plot folder is not made for a run
        // that is refused.
        {{"--csv", missing, "--json", inAFile, "--plot", folder.file("plots")},
         missingRefused + "vorelspin-meter: cannot write " + inAFile + ": " + aFile +
             " is not a folder\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errors);
        FakeMeasurement fake;
        std::vector<std::string> arguments = c.options;
        arguments.push_back("take.wav");
        const RunResult refused = run(arguments, fake);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_TRUE(refused.err.starts_with("vorelspin-meter: " + c.errors)) << refused.err;
        EXPECT_EQ(
            static_cast<std::size_t>(std::count(refused.err.begin(), refused.err.end(), '\n')),
            c.lines)
            << refused.err;
        EXPECT_TRUE(fake.calls().empty());
        EXPECT_EQ(folder.entries(), (std::set<std::string>{"a-file", "a-folder"}));
        EXPECT_EQ(readWholeFile(aFile), "not a folder\n");
    }
}

}  // namespace
}  // namespace vorelspin::meter::testing

namespace vorelspin::meter::testing {
namespace {

// A file the run recorded itself is reported under the name it is given,
// in the report, the failure lines and the exports, and read from its path.
TEST(MeterRun, AFileIsReportedUnderTheNameGivenAndReadFromItsPath) {
    ScratchFolder folder;
    const std::string csv = folder.file("summary.csv");
    MeterOptions options = parseMeterArguments({"--csv", csv, "take1.wav", "silent.wav"}, 2).options;
    options.fileNames = {"alsa:default (recorded to take1.wav)", "alsa:hw1 (recorded to silent.wav)"};
    FakeMeasurement fake;
    std::ostringstream out;
    std::ostringstream err;
    const int status = measureAndReport(
        options, {"--csv", csv}, out, err,
        [&](const std::string& path, const MeasurementSettings& settings) {
            return fake(path, settings);
        });
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(out.str().starts_with(reportOf("alsa:default (recorded to take1.wav)") + "\n" +
                                      headingOf("alsa:hw1 (recorded to silent.wav)")))
        << out.str();
    EXPECT_EQ(err.str(), "vorelspin-meter: alsa:hw1 (recorded to silent.wav): no steady tone found\n");
    const std::string table = readWholeFile(csv);
    EXPECT_NE(table.find("\nalsa:default (recorded to take1.wav),measured,"), std::string::npos);
    EXPECT_NE(table.find("\nalsa:hw1 (recorded to silent.wav),nothing to measure,no steady tone "
                         "found,"),
              std::string::npos)
        << table;
    EXPECT_EQ(fake.calls().size(), 2u);
}

}  // namespace
}  // namespace vorelspin::meter::testing
