// The built vorelspin-meter on recordings written by the built vorelspin-tone:
// the figures of a known variation reach the console and the exports, and
// several files in one call give one report each and one exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fifo_reader.h"
#include "support/meter_test_folder.h"
#include "support/process.h"

namespace vorelspin::meter::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kBinaryDir = VORELSPIN_BINARY_DIR;

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// `program` is a program of the build folder, or an absolute path, started
// with no standard input; its standard output and error are kept apart.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ScratchFolder& folder) {
    std::vector<std::string> command = {(kBinaryDir / program).string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const vorelspin::testing::ChildRun child =
        vorelspin::testing::runChildKeepingErrorsApart(command, "/dev/null", folder.path());
    return {child.exitStatus, child.console, child.errors};
}

void writeTone(const ScratchFolder& folder, const std::string& name,
               const std::vector<std::string>& options) {
    std::vector<std::string> arguments = options;
    arguments.push_back(folder.file(name));
    const ProgramRun tone = runProgram("vorelspin-tone", arguments, folder);
    ASSERT_EQ(tone.status, 0) << tone.err;
}

std::vector<std::string> splitRow(const std::string& row) {
    std::vector<std::string> fields;
    std::stringstream stream(row);
    std::string field;
    while (std::getline(stream, field, ',')) {
        fields.push_back(field);
    }
    if (!row.empty() && row.back() == ',') {
        fields.emplace_back();
    }
    return fields;
}

// The summary table as one map of column to value per row (no path in it
// holds a comma here).
std::vector<std::map<std::string, std::string>> readTable(const fs::path& path) {
    std::stringstream text(readWholeFile(path));
    std::string line;
    std::getline(text, line);
    const std::vector<std::string> header = splitRow(line);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(text, line)) {
        const std::vector<std::string> fields = splitRow(line);
        EXPECT_EQ(fields.size(), header.size()) << line;
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) {
            row[header[i]] = fields[i];
        }
        rows.push_back(row);
    }
    return rows;
}

double number(const std::map<std::string, std::string>& row, const std::string& column) {
    const auto found = row.find(column);
    if (found == row.end() || found->second.empty()) {
        ADD_FAILURE() << "no " << column;
        return std::nan("");
    }
    return std::strtod(found->second.c_str(), nullptr);
}

class MeterProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* program : {"vorelspin-meter", "vorelspin-tone"}) {
            if (!fs::exists(kBinaryDir / program)) {
                GTEST_FAIL() << "build " << program << " first: " << (kBinaryDir / program);
            }
        }
    }
    ScratchFolder folder_;
};

// 0.1 % at 4 Hz, where the weighting is 0 dB: 0.99692 x 0.1 weighted and
// unweighted, 0.1 / sqrt(2) RMS, wow rather than flutter. Tolerances are
// those the meter promises: 1 % unweighted, 3 % weighted, 0.001 % frequency.
TEST_F(MeterProgram, AKnownVariationReadsItsAmplitudeEverywhere) {
    writeTone(folder_, "known-4Hz.wav",
              {"--seconds", "20", "--variation", "4:0.1", "--rate", "48000"});
    const std::string csv = folder_.file("summary.csv");
    const std::string json = folder_.file("summary.json");
    const ProgramRun meter = runProgram(
        "vorelspin-meter",
        {"--channel", "left", "--csv", csv, "--json", json, folder_.file("known-4Hz.wav")},
        folder_);
    ASSERT_EQ(meter.status, 0) << meter.err << meter.out;
    EXPECT_EQ(meter.err, "");
    EXPECT_TRUE(meter.out.starts_with(folder_.file("known-4Hz.wav") + "\n")) << meter.out;
    EXPECT_NE(
        meter.out.find("weighted peak, 2 sigma (AES6/IEC 60386/DIN 45507)     \u00B1 0.100 %\n"),
        std::string::npos)
        << meter.out;

    const auto rows = readTable(csv);
    ASSERT_EQ(rows.size(), 1u) << readWholeFile(csv);
    const auto& row = rows[0];
    EXPECT_EQ(row.at("channel"), "1");
    EXPECT_EQ(row.at("sample_rate_hz"), "48000");
    const double twoSigma = 0.99692 * 0.1;
    EXPECT_NEAR(number(row, "unweighted_peak_2sigma_percent"), twoSigma, 0.01 * twoSigma);
    EXPECT_NEAR(number(row, "weighted_peak_2sigma_percent"), twoSigma, 0.03 * twoSigma);
    EXPECT_NEAR(number(row, "weighted_rms_percent"), 0.1 / std::sqrt(2.0),
                0.03 * 0.1 / std::sqrt(2.0));
    // The band filters have skirts, so only the side the line falls on is
    // certain: 4 Hz is wow.
    EXPECT_GT(number(row, "wow_rms_percent"), 2.0 * number(row, "flutter_rms_percent"));
    EXPECT_NEAR(number(row, "mean_frequency_hz"), 3150.0, 3150.0 * 1e-5);
    EXPECT_NEAR(number(row, "speed_error_percent"), 0.0, 0.001);
    EXPECT_NEAR(number(row, "line1_frequency_hz"), 4.0, 0.1);
    EXPECT_NEAR(number(row, "line1_amplitude_percent"), 0.1, 0.003);

    const std::string document = readWholeFile(json);
    EXPECT_TRUE(document.starts_with("{\n  \"files\": [\n")) << document;
    EXPECT_NE(document.find("\"sample_rate_hz\": 48000"), std::string::npos);
    EXPECT_EQ(document.find("nan"), std::string::npos);
    EXPECT_EQ(document.find("inf"), std::string::npos);
}

TEST_F(MeterProgram, SeveralFilesGiveOneReportEachAndTheWorstStatus) {
    writeTone(folder_, "a.wav", {"--seconds", "8", "--variation", "6:0.05"});
    writeTone(folder_, "b.wav", {"--seconds", "8", "--frequency", "3000", "--bits", "16"});
    // -200 dBFS rounds every sample to 0: a file with no tone at all.
    writeTone(folder_, "silent.wav", {"--seconds", "8", "--level", "-200", "--bits", "16"});
    const std::string missing = folder_.file("missing.wav");
    const std::string csv = folder_.file("all.csv");
    const ProgramRun meter = runProgram("vorelspin-meter",
                                        {"--csv", csv, folder_.file("a.wav"), missing,
                                         folder_.file("silent.wav"), folder_.file("b.wav")},
                                        folder_);
    EXPECT_EQ(meter.status, 1) << meter.err;
    // Both failures named, one line each, each naming its file.
    const std::vector<std::string> errorLines = [&] {
        std::vector<std::string> lines;
        std::stringstream text(meter.err);
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }();
    ASSERT_EQ(errorLines.size(), 2u) << meter.err;
    EXPECT_NE(errorLines[0].find(missing), std::string::npos) << meter.err;
    EXPECT_NE(errorLines[1].find(folder_.file("silent.wav")), std::string::npos) << meter.err;
    // The reports of the two measured files, in the order given.
    const std::size_t first = meter.out.find(folder_.file("a.wav") + "\n");
    const std::size_t second = meter.out.find(folder_.file("b.wav") + "\n");
    ASSERT_NE(first, std::string::npos) << meter.out;
    ASSERT_NE(second, std::string::npos) << meter.out;
    EXPECT_LT(first, second);
    // b.wav is 3000 Hz against the default nominal 3150 Hz: 4.76 % slow,
    // which is far enough off to be pointed out.
    EXPECT_NE(meter.out.find("-4.762 %"), std::string::npos) << meter.out;
    EXPECT_NE(meter.out.find("note: the tone is far (over 3 %)"), std::string::npos);

    const auto rows = readTable(csv);
    // Two files of two channels each, and one row for each file not measured.
    ASSERT_EQ(rows.size(), 6u) << readWholeFile(csv);
    EXPECT_EQ(rows[0].at("path"), folder_.file("a.wav"));
    EXPECT_EQ(rows[0].at("status"), "measured");
    EXPECT_EQ(rows[0].at("message"), "");
    EXPECT_EQ(rows[2].at("path"), missing);
    EXPECT_EQ(rows[2].at("status"), "failed");
    EXPECT_EQ(rows[2].at("message"), "cannot be opened: No such file or directory");
    EXPECT_EQ(rows[3].at("path"), folder_.file("silent.wav"));
    EXPECT_EQ(rows[3].at("status"), "nothing to measure");
    EXPECT_EQ(rows[3].at("channel"), "");
    EXPECT_EQ(rows[5].at("path"), folder_.file("b.wav"));

    // Without the missing file only "nothing to measure" is left: status 2.
    const ProgramRun second_run =
        runProgram("vorelspin-meter", {folder_.file("a.wav"), folder_.file("silent.wav")}, folder_);
    EXPECT_EQ(second_run.status, 2) << second_run.err;
}

// What `--json >(jq .)` or a FIFO reads is the export whole, written into
// the pipe without --force: the FIFO stays, and nothing is left beside it.
TEST_F(MeterProgram, AJsonExportIntoAFifoIsTheFileExport) {
    writeTone(folder_, "take.wav", {"--seconds", "12", "--variation", "4:0.1"});
    const std::string file = folder_.file("summary.json");
    const ProgramRun toFile =
        runProgram("vorelspin-meter", {"--json", file, folder_.file("take.wav")}, folder_);
    ASSERT_EQ(toFile.status, 0) << toFile.err;

    const std::string fifo = folder_.file("reader");
    vorelspin::testing::FifoReader reader(fifo);
    const ProgramRun toFifo =
        runProgram("vorelspin-meter", {"--json", fifo, folder_.file("take.wav")}, folder_);
    EXPECT_EQ(toFifo.status, 0) << toFifo.err;
    EXPECT_EQ(toFifo.err, "");
    EXPECT_NE(toFifo.out.find("vorelspin-meter: wrote " + fifo + "\n"), std::string::npos)
        << toFifo.out;
    const std::string received = reader.take();
    EXPECT_GT(received.size(), 100u);
    EXPECT_EQ(received, readWholeFile(file));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(folder_.entries(), (std::set<std::string>{"reader", "summary.json", "take.wav"}));
}

// /dev/null takes every export without --force and stays the device: no
// temporary file beside it, none renamed over it. Never with --force here:
// run as root, a meter that got this wrong would replace the system's
// /dev/null; --force is shown on a FIFO of the test's own instead.
TEST_F(MeterProgram, DevicesAndPipesTakeTheExportsWithOrWithoutForce) {
    writeTone(folder_, "take.wav", {"--seconds", "12"});
    const auto besideDevNull = [] {
        std::set<std::string> names;
        for (const std::string& name : ScratchFolder::entriesOf("/dev")) {
            if (name.rfind("null.", 0) == 0) {
                names.insert(name);
            }
        }
        return names;
    };
    const std::set<std::string> before = besideDevNull();
    for (const char* option : {"--json", "--csv", "--report", "--timeline"}) {
        const ProgramRun meter =
            runProgram("vorelspin-meter", {option, "/dev/null", folder_.file("take.wav")}, folder_);
        EXPECT_EQ(meter.status, 0) << option << ": " << meter.err;
        EXPECT_EQ(meter.err, "") << option;
        EXPECT_TRUE(fs::is_character_file("/dev/null")) << option;
        EXPECT_EQ(besideDevNull(), before) << option;
    }

    const std::string fifo = folder_.file("reader");
    vorelspin::testing::FifoReader reader(fifo);
    const ProgramRun forced = runProgram(
        "vorelspin-meter", {"--csv", fifo, "--force", folder_.file("take.wav")}, folder_);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(reader.take().rfind("path,status,", 0), 0u);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(folder_.entries(), (std::set<std::string>{"reader", "take.wav"}));
}

// `--csv /dev/stdout` with standard output redirected to a file: the rows
// follow the report in that file, neither written over the other, and
// /dev/stdout stays the system's link. Without --force, as a faulty meter
// would otherwise replace the link.
TEST_F(MeterProgram, ACsvToDevStdoutFollowsTheReport) {
    writeTone(folder_, "take.wav", {"--seconds", "12"});
    const std::string file = folder_.file("summary.csv");
    const ProgramRun toFile =
        runProgram("vorelspin-meter", {"--csv", file, folder_.file("take.wav")}, folder_);
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    const std::string report = toFile.out.substr(0, toFile.out.find("\nvorelspin-meter: wrote "));

    const ProgramRun toStdout =
        runProgram("vorelspin-meter", {"--csv", "/dev/stdout", folder_.file("take.wav")}, folder_);
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out,
              report + readWholeFile(file) + "\nvorelspin-meter: wrote /dev/stdout\n");
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

TEST_F(MeterProgram, UsageAndHelp) {
    const ProgramRun help = runProgram("vorelspin-meter", {"--help"}, folder_);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: vorelspin-meter [options] FILE...\n"));
    const ProgramRun bad = runProgram("vorelspin-meter", {"--window", "0", "x.wav"}, folder_);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err,
              "vorelspin-meter: --window 0: expected a length in seconds from 1 to 86400\n"
              "Run 'vorelspin-meter --help' for usage.\n");
    const ProgramRun none = runProgram("vorelspin-meter", {}, folder_);
    EXPECT_EQ(none.status, 2);
}

// The document of a real run, series and all, renders page by page: the
// deviation, the spectrum and the timeline of the one channel asked for.
TEST_F(MeterProgram, ThePlotDocumentOfARealRunRendersInVeusz) {
    VORELSPIN_REQUIRE_PROGRAM("veusz");
    writeTone(folder_, "wow.wav",
              {"--seconds", "12", "--variation", "0.55:0.08", "--variation", "6:0.03"});
    const std::string plots = folder_.file("plots");
    const ProgramRun meter = runProgram(
        "vorelspin-meter", {"--channel", "2", "--plot", plots, folder_.file("wow.wav")}, folder_);
    ASSERT_EQ(meter.status, 0) << meter.err;
    const fs::path document = fs::path(plots) / "wow.vsz";
    ASSERT_TRUE(fs::exists(document)) << meter.out;
    EXPECT_NE(meter.out.find("vorelspin-meter: wrote " + document.string() + "\n"),
              std::string::npos)
        << meter.out;
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        const fs::path png = folder_.path() / ("page" + std::to_string(page + 1) + ".png");
        const vorelspin::testing::ChildRun veusz =
            vorelspin::testing::renderWithVeusz(document, page, png);
        const std::string& errorText = veusz.console;
        EXPECT_EQ(veusz.exitStatus, 0) << errorText;
        // Veusz reports a failing command as a traceback yet exits with 0.
        EXPECT_EQ(errorText.find("Traceback"), std::string::npos) << errorText;
        ASSERT_TRUE(fs::exists(png)) << errorText;
        vorelspin::testing::expectRenderedPage(png);
    }
    // Only the channel asked for: three pages, no fourth.
    EXPECT_EQ(readWholeFile(document).find("Channel1"), std::string::npos);
}

// Python's json module, told to refuse NaN and Infinity, reads the summary of
// a file whose name holds a quote, a backslash, a tab and a byte that is not
// UTF-8, and finds every figure a number or null, every line's part text or null.
TEST_F(MeterProgram, TheJsonSummaryReadsInPython) {
    VORELSPIN_REQUIRE_PROGRAM("python3");
    const std::string name = "take \"1\"\t\\ caf\xC3\xA9 \xFF.wav";
    writeTone(folder_, name, {"--seconds", "8", "--variation", "4:0.1"});
    const std::string json = folder_.file("summary.json");
    const ProgramRun meter =
        runProgram("vorelspin-meter", {"--json", json, folder_.file(name)}, folder_);
    ASSERT_EQ(meter.status, 0) << meter.err;
    const fs::path script = folder_.path() / "check.py";
    writeWholeFile(script, R"(import json, sys
def refuse(constant):
    raise ValueError("not JSON: " + constant)
with open(sys.argv[1], encoding="utf-8") as f:
    summary = json.load(f, parse_constant=refuse)
files = summary["files"]
assert len(files) == 1, files
print(files[0]["path"].encode("utf-8").hex())
for channel in files[0]["channels"]:
    for segment in channel["segments"]:
        for key, value in segment.items():
            if key == "spectrum_peaks":
                for p in value:
                    assert isinstance(p.pop("part"), (str, type(None))), value
                    assert all(isinstance(v, float) for v in p.values()), value
            elif key == "dropouts":
                assert all(isinstance(v, float) for p in value for v in p.values()), value
            else:
                assert value is None or isinstance(value, (int, float)), (key, value)
        print(channel["channel"], segment["weighted_peak_2sigma_percent"])
)");
    const ProgramRun check =
        runProgram("/usr/bin/env", {"python3", script.string(), json}, folder_);
    ASSERT_EQ(check.status, 0) << check.err;
    std::stringstream lines(check.out);
    std::string hexPath;
    std::getline(lines, hexPath);
    // The byte 0xFF became U+FFFD (EF BF BD); everything else is as given.
    std::string expected;
    for (const unsigned char c : folder_.file(name)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, c == 0xFF ? "efbfbd" : "%02x", c);
        expected += hex;
    }
    EXPECT_EQ(hexPath, expected);
    std::string channelLine;
    int channels = 0;
    while (std::getline(lines, channelLine)) {
        ++channels;
        const double weighted = std::strtod(channelLine.substr(2).c_str(), nullptr);
        EXPECT_NEAR(weighted, 0.099692, 0.03 * 0.099692) << channelLine;
    }
    EXPECT_EQ(channels, 2);
}

}  // namespace
}  // namespace vorelspin::meter::testing
