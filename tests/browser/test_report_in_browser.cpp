// The HTML report as a reader gets it: reports of real runs of the meter
// opened in headless Chromium (through puppeteer-core, which the
// browser_modules fixture installs with npm ci) with the network off, and
// checked by check_report.js against the JSON export of the same run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fm_tone_file.h"
#include "support/meter_test_folder.h"
#include "support/process.h"

namespace vorelspin::meter::testing {
namespace {

namespace fs = std::filesystem;

// Generates tone recordings, runs the built meter on them in child processes and has a Node script
// check the resulting HTML reports in a browser. Small builders describe the recordings, and a
// table of ReportCase rows says which files and options go into each run and what must come out.
// Each run adds one entry to a JSON manifest, with its report, its JSON export, the plots expected
// and the messages printed. The script is started once, after all the runs, and its exit status
// decides the browser part of the test.
const fs::path kModules = fs::path{VORELSPIN_BINARY_DIR} / "tests" / "browser" / "node_modules";
const fs::path kChecker = fs::path{VORELSPIN_SOURCE_DIR} / "tests" / "browser" / "check_report.js";
const fs::path kMeter = fs::path{VORELSPIN_BINARY_DIR} / "vorelspin-meter";
// The report of an hour must stay small enough to mail and to open at once.
constexpr std::uintmax_t kMostHourReportBytes = 3'000'000;

// Sets just the times and modulations; the stretch's other fields keep their defaults.
ToneStretch toneFrom(double start, double end, std::vector<Modulation> modulations) {
    ToneStretch stretch;
    stretch.startSeconds = start;
    stretch.endSeconds = end;
    stretch.modulations = std::move(modulations);
    return stretch;
}

// An hour costs little at 8 kHz, mono, 16-bit: 58 MB, read in seconds.
ToneFile hourAt8kHz() {
    ToneFile file;
    file.sampleRate = 8000;
    file.bitsPerSample = 16;
    file.seconds = 3600.0;
    file.stretches = {toneFrom(0.0, 3600.0, {{0.5556, 0.06}, {4.0, 0.03}})};
    return file;
}

// The tone fills the file from start to end, so there is no silence to split it into segments.
ToneFile shortFile(double seconds, std::vector<Modulation> modulations) {
    ToneFile file;
    file.bitsPerSample = 16;
    file.seconds = seconds;
    file.stretches = {toneFrom(0.0, seconds, std::move(modulations))};
    return file;
}

// Two segments with silence between them, and a stretch too short to measure.
ToneFile twoSegments() {
    ToneFile file;
    file.bitsPerSample = 16;
    file.seconds = 42.0;
    // Silence lies at 14 to 18 s and 36 to 38 s. The first two stretches last 13.5 s and 18 s, and
    // the "segments" case below asks for at least two histograms; the last is only 2 s long.
    file.stretches = {toneFrom(0.5, 14.0, {{4.0, 0.08}}), toneFrom(18.0, 36.0, {{6.0, 0.04}}),
                      toneFrom(38.0, 40.0, {})};
    return file;
}

struct ReportCase {
    std::string name;
    std::vector<std::string> options;
    std::vector<std::string> files;
    int exitStatus = 0;
    bool comparison = false;
    // Pasted into the manifest as it stands, so it must be valid JSON, "{}" when no plot is
    // required.
    std::string plots;  // JSON object: the fewest plots of each kind
};

// Escapes just quotes and backslashes, which is enough for the paths and single lines passed here;
// text with control characters would not give valid JSON.
std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

TEST(ReportInBrowser, ReadsWithoutOverlapsMatchesTheJsonAndFetchesNothing) {
    VORELSPIN_REQUIRE_PROGRAM("node");
    VORELSPIN_REQUIRE_PROGRAM("chromium");
    if (!fs::exists(kModules / "puppeteer-core")) {
        // A missing module skips the test on a developer's machine but fails it in CI, where a
        // skip could go unnoticed.
        if (vorelspin::testing::runningInCi()) {
            FAIL() << "puppeteer-core is not in " << kModules << ", but CI must run this test";
        }
        GTEST_SKIP() << "puppeteer-core is not in " << kModules
                     << "; npm ci (the browser_modules test) installs it";
    }
    const ScratchFolder folder;
    const auto file = [&](const std::string& name) { return folder.file(name); };
    ASSERT_TRUE(writeToneFile(file("short.wav"), shortFile(30.0, {{0.5556, 0.08}, {4.0, 0.05}})));
    ASSERT_TRUE(writeToneFile(file("hour.wav"), hourAt8kHz()));
    ASSERT_TRUE(writeToneFile(file("segments.wav"), twoSegments()));
    // The angle brackets, ampersand and quotes in this name must survive the command line, the
    // manifest and the HTML page, where unescaped they would be read as markup.
    ASSERT_TRUE(writeToneFile(file("take <1> & \"2\".wav"), shortFile(12.0, {{4.0, 0.1}})));
    ASSERT_TRUE(writeToneFile(file("b.wav"), shortFile(12.0, {{0.8, 0.05}, {20.0, 0.02}})));
    ASSERT_TRUE(writeToneFile(file("c.wav"), shortFile(12.0, {{1.3, 0.12}})));
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the meter runs.
    std::ofstream(file("not-a-recording.wav")) << "plain text, no RIFF header\n";

    const std::vector<ReportCase> cases = {
        {"short",
         {"--rpm", "33", "--limit", "0.1"},
         {file("short.wav")},
         0,
         false,
         R"({"revolution": 1, "spectrum": 1, "histogram": 1, "timeline-weighted": 1})"},
        {"hour",
         {},
         {file("hour.wav")},
         0,
         false,
         R"({"deviation-weighted": 1, "spectrum": 1, "timeline-speed": 1})"},
        {"segments",
         {},
         {file("segments.wav")},
         0,
         false,
         R"({"deviation-unweighted": 1, "histogram": 2, "spectrum": 1})"},
        {"failed", {}, {file("not-a-recording.wav"), file("missing.wav")}, 1, false, "{}"},
        {"several",
         {"--limit", "0.05"},
         {file("take <1> & \"2\".wav"), file("b.wav"), file("c.wav")},
         0,
         true,
         R"({"spectrum-overlay": 1})"},
    };
    std::string manifest = "[";
    for (const ReportCase& c : cases) {
        const std::string report = file(c.name + ".html");
        const std::string json = file(c.name + ".json");
        // The outputs come first, then the case's options, then the recordings.
        std::vector<std::string> arguments = {kMeter.string(), "--report", report, "--json", json};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());
        const auto started = std::chrono::steady_clock::now();
        const vorelspin::testing::ChildRun run =
            vorelspin::testing::runChildKeepingErrorsApart(arguments);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        // A wrong exit status ends the whole test here, as the report may then be missing or
        // incomplete and the browser check would tell nothing more.
        ASSERT_EQ(run.exitStatus, c.exitStatus) << c.name << ": " << run.errors;
        // file_size throws when the file is missing, so even the "failed" case, which exits with
        // 1, must have written its report.
        const std::uintmax_t bytes = fs::file_size(report);
        std::cout << c.name << ".html: " << bytes << " bytes, the run " << took.count() << " s\n";
        if (c.name == "hour") {
            EXPECT_LT(bytes, kMostHourReportBytes);
        }
        // Each failure the run printed is in the page, word for word.
        std::string messages = "[";
        const std::vector<std::string> lines = [&] {
            std::vector<std::string> all;
            std::istringstream text(run.errors);
            for (std::string line; std::getline(text, line);) {
                all.push_back(line);
            }
            return all;
        }();
        for (const std::string& line : lines) {
            const std::string prefix = "vorelspin-meter: ";
            // The text starts as "[", so a length above 1 means an entry is already there and
            // needs a comma; the manifest below uses the same test.
            if (messages.size() > 1) {
                messages += ',';
            }
            // The prefix is cut off by length, not compared, so every error line is expected to
            // begin with it; a line shorter than its 17 characters would make substr throw.
            messages += jsonString(line.substr(prefix.size()));
        }
        // A successful run must print no errors at all, and a failing one exactly one line per
        // file: two for "failed", whose recordings are both unusable.
        EXPECT_EQ(lines.size(), c.exitStatus == 0 ? 0u : c.files.size()) << run.errors;
        // Paths go through jsonString, while plots and messages are already JSON and are inserted
        // unquoted.
        manifest += std::string{manifest.size() > 1 ? "," : ""} +
                    "{\"report\":" + jsonString(report) + ",\"json\":" + jsonString(json) +
                    ",\"files\":" + std::to_string(c.files.size()) +
                    ",\"comparison\":" + (c.comparison ? "true" : "false") +
                    ",\"plots\":" + c.plots + ",\"messages\":" + messages + "]}";
    }
    manifest += "]";
    std::ofstream(file("manifest.json")) << manifest;
    // The script takes its arguments by position: the modules folder, the browser's path, then the
    // manifest.
    const vorelspin::testing::ChildRun check = vorelspin::testing::runChild(
        {"node", kChecker.string(), kModules.string(),
         vorelspin::testing::programPath("chromium").string(), file("manifest.json")});
    std::cout << check.console;
    EXPECT_EQ(check.exitStatus, 0) << check.console;
}

}  // namespace
}  // namespace vorelspin::meter::testing
