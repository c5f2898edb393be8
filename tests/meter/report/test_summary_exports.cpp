// The summary exports: the CSV rows and the JSON document of known records,
// to the last digit, and the layout scripts rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "meter/report/summary_exports.h"
#include "support/sample_measurements.h"

namespace vorelspin::meter::testing {
namespace {

const std::string kHeader =
    "path,status,message,sample_rate_hz,channel,start_s,end_s,mean_frequency_hz,"
    "nominal_frequency_hz,speed_error_percent,drift_span_percent,drift_rms_percent,weighted_peak_2sigma_percent,"
    "unweighted_peak_2sigma_percent,weighted_rms_percent,wow_rms_percent,flutter_rms_percent,"
    "line1_frequency_hz,line1_amplitude_percent,line1_part,line2_frequency_hz,"
    "line2_amplitude_percent,line2_part,line3_frequency_hz,line3_amplitude_percent,line3_part,"
    "line4_frequency_hz,line4_amplitude_percent,line4_part,line5_frequency_hz,"
    "line5_amplitude_percent,line5_part,revolution_hz,once_per_revolution_percent,dropout_count,"
    "dropout_seconds\n";

TEST(SummaryTable, OneRowPerFileChannelAndSegment) {
    RecordingMeasurement second = sampleRecording();
    // A name that needs quoting: a comma and a quote.
    second.path = "side \"B\", end.wav";
    second.channels.resize(1);
    const std::vector<RecordingMeasurement> recordings = {sampleRecording(), second};
    const std::string full =
        "3150.25,3150,0.0079,0.012,0.0031,0.0997,0.4507,0.0706,0.0707,0.0012,4,0.1,motor x1,"
        "0.5555,0.0021,platter x1,8,0.0004,,,,,,,,0.5555555555555556,0.0021,2,0.03125\n";
    EXPECT_EQ(
        summaryTable(recordings),
        kHeader + "tapes/take_1.wav,measured,,48000,1,0.5,29.5," + full +
            "tapes/take_1.wav,measured,,48000,2,2,9,2990.5,3150,-5.0637,,,1.25,2.5,0.875,0.5,0.25,"
            "12.5,1.5,,,,,,,,,,,,,,,,0,0\n"
            "\"side \"\"B\"\", end.wav\",measured,,48000,1,0.5,29.5," +
            full);
}

TEST(SummaryTable, NothingMeasuredIsTheHeaderAlone) {
    EXPECT_EQ(summaryTable({}), kHeader);
}

// Every file keeps its row and its entry: one that could not be read
// (nothing known of it but its path) and one whose header was read but that
// held nothing to measure, beside one measured.
TEST(SummaryExports, AFileNotMeasuredKeepsOneRowAndOneEntryWithItsStatus) {
    RecordingMeasurement unreadable;
    unreadable.path = "gone.wav";
    unreadable.failure =
        Failure{FailureKind::unreadable, "gone.wav: cannot be opened: No such file"};
    RecordingMeasurement silent;
    silent.path = "hiss, side A.wav";
    silent.format = stereo24BitFormat(480000);
    silent.failure = Failure{FailureKind::unmeasurable, "hiss, side A.wav: no test tone found"};
    RecordingMeasurement measured = sampleRecording();
    measured.channels.resize(1);
    const std::vector<RecordingMeasurement> recordings = {unreadable, silent, measured};
    const std::string noFigures(std::count(kHeader.begin(), kHeader.end(), ',') - 4, ',');
    const std::string table = summaryTable(recordings);
    EXPECT_EQ(table.substr(0, table.find("tapes/")),
              kHeader + "gone.wav,failed,cannot be opened: No such file,," + noFigures + "\n" +
                  "\"hiss, side A.wav\",nothing to measure,no test tone found,48000," + noFigures +
                  "\n");
    EXPECT_NE(table.find("\ntapes/take_1.wav,measured,,48000,1,0.5,29.5,"), std::string::npos);
    const std::string timeline = timelineTable(recordings);
    EXPECT_EQ(std::count(timeline.begin(), timeline.end(), '\n'), 4) << timeline;

    const std::string json = summaryJson(recordings);
    for (const char* member : {R"("path": "gone.wav",
      "status": "failed",
      "message": "cannot be opened: No such file",
      "sample_rate_hz": null,
      "channels": [])",
                               R"("status": "nothing to measure",
      "message": "no test tone found",
      "sample_rate_hz": 48000,
      "channels": [])",
                               R"("status": "measured",
      "message": null,)"}) {
        EXPECT_NE(json.find(member), std::string::npos) << member << "\n" << json;
    }
}

TEST(TimelineTable, OneRowPerWindowWithTheSummaryColumns) {
    RecordingMeasurement recording = sampleRecording();
    recording.channels.resize(1);
    recording.channels[0].timeline = {sparseFigures(0.0, 5.0), sparseFigures(5.0, 10.0)};
    const std::string row =
        ",2990.5,3150,-5.0637,,,1.25,2.5,0.875,0.5,0.25,12.5,1.5,,,,,,,,,,,,,,,,0,0\n";
    EXPECT_EQ(timelineTable({&recording, 1}), kHeader + "tapes/take_1.wav,measured,,48000,1,0,5" +
                                                  row + "tapes/take_1.wav,measured,,48000,1,5,10" +
                                                  row);
}

TEST(SummaryJson, TheDocumentedLayoutWithNullWhereAFigureDoesNotApply) {
    RecordingMeasurement recording = sampleRecording();
    recording.channels.erase(recording.channels.begin());
    // A figure that could not be computed is never NaN in the document.
    recording.channels[0].segments[0].flutterRmsPercent = std::numeric_limits<double>::quiet_NaN();
    const std::string expected = R"({
  "files": [
    {
      "path": "tapes/take_1.wav",
      "status": "measured",
      "message": null,
      "sample_rate_hz": 48000,
      "channels": [
        {
          "channel": 2,
          "segments": [
            {
              "start_s": 2,
              "end_s": 9,
              "mean_frequency_hz": 2990.5,
              "nominal_frequency_hz": 3150,
              "speed_error_percent": -5.0637,
              "drift_span_percent": null,
              "drift_rms_percent": null,
              "weighted_peak_2sigma_percent": 1.25,
              "unweighted_peak_2sigma_percent": 2.5,
              "weighted_rms_percent": 0.875,
              "wow_rms_percent": 0.5,
              "flutter_rms_percent": null,
              "spectrum_peaks": [
                {
                  "frequency_hz": 12.5,
                  "amplitude_percent": 1.5,
                  "part": null
                }
              ],
              "revolution_hz": null,
              "once_per_revolution_percent": null,
              "dropouts": []
            }
          ]
        }
      ]
    }
  ]
}
)";
    EXPECT_EQ(summaryJson({&recording, 1}), expected);
}

TEST(SummaryJson, FiguresReadBackExactly) {
    const std::vector<RecordingMeasurement> recordings = {sampleRecording()};
    const std::string json = summaryJson(recordings);
    for (const std::string& member :
         {std::string{"\"revolution_hz\": 0.5555555555555556,"},
          std::string{"\"once_per_revolution_percent\": 0.0021"},
          std::string{"\"drift_span_percent\": 0.012"}, std::string{"\"frequency_hz\": 0.5555,"},
          std::string{"\"part\": \"platter x1\""}, std::string{"\"start_s\": 15.55,"},
           std::string{"\"duration_s\": 0.0234375\n"}}) {
        EXPECT_NE(json.find(member), std::string::npos) << member << "\n" << json;
    }
    EXPECT_EQ(summaryJson({}), "{\n  \"files\": []\n}\n");
}

// The names of the CSV header, in order.
std::vector<std::string> headerColumns(const std::string& table) {
    std::vector<std::string> columns;
    std::istringstream header(table.substr(0, table.find('\n')));
    for (std::string column; std::getline(header, column, ',');) {
        columns.push_back(column);
    }
    return columns;
}

// The listed lines, named alike on both sides: the CSV's numbered columns
// ("line2_frequency_hz") and the JSON array's members
// ("spectrum_peaks"[1]."frequency_hz") both become "spectrum_peaks[].frequency_hz",
// once, where the first of them stands. The dropouts, the CSV's count and
// seconds and the JSON's array, become "dropouts[]".
std::vector<std::string> withLinesFolded(const std::vector<std::string>& names) {
    static const std::regex kLineColumn(R"re(^line[0-9]+_(.+)$)re");
    std::vector<std::string> folded;
    for (const std::string& name : names) {
        std::smatch match;
        std::string key =
            std::regex_match(name, match, kLineColumn) ? "spectrum_peaks[]." + match[1].str() : name;
        if (name == "dropout_count" || name == "dropout_seconds") {
            key = "dropouts[]";
        }
        if (std::find(folded.begin(), folded.end(), key) == folded.end()) {
            folded.push_back(key);
        }
    }
    return folded;
}

// The keys of a JSON document of one file, one channel and one segment, in
// document order, without those that hold the next level's array ("files",
// "channels", "segments"): the writer puts every member on a line of its own.
// The members of the lines' objects are named as withLinesFolded names them.
std::vector<std::string> memberKeys(const std::string& json) {
    static const std::regex kMember(R"re(^\s*"([^"]+)": (.))re");
    std::vector<std::string> keys;
    std::istringstream lines(json);
    bool inLines = false;
    bool inDropouts = false;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if ((inLines || inDropouts) && line.find(']') != std::string::npos &&
            line.find('"') == std::string::npos) {
            inLines = false;
            inDropouts = false;
        } else if (std::regex_search(line, match, kMember)) {
            const std::string key = match[1];
            if (match[2] != "[") {
                if (!inDropouts) {
                    keys.push_back(inLines ? "spectrum_peaks[]." + key : key);
                }
            } else if (key == "dropouts") {
                keys.push_back("dropouts[]");
                inDropouts = line.find("[]") == std::string::npos;
            } else if (key != "files" && key != "channels" && key != "segments") {
                inLines = line.find("[]") == std::string::npos;
            }
        }
    }
    return withLinesFolded(keys);
}

TEST(ExportColumns, TheCsvHeaderNamesTheJsonKeysInTheirOrder) {
    struct Case {
        const char* name;
        Figures figures;
    };
    const Case cases[] = {{"every figure and three lines", fullFigures(0.5, 29.5)},
                          {"no drift, one line, no revolution", sparseFigures(2.0, 9.0)}};
    for (const Case& c : cases) {
        RecordingMeasurement recording = sampleRecording();
        recording.channels.resize(1);
        recording.channels[0].segments = {c.figures};
        const std::vector<std::string> columns = headerColumns(summaryTable({&recording, 1}));
        EXPECT_EQ(memberKeys(summaryJson({&recording, 1})), withLinesFolded(columns)) << c.name;
        // The timeline has the summary's columns.
        recording.channels[0].timeline = {c.figures};
        EXPECT_EQ(headerColumns(timelineTable({&recording, 1})), columns) << c.name;
        // Not two empty lists: the documented columns.
        EXPECT_EQ(columns, headerColumns(kHeader)) << c.name;
    }
}

}  // namespace
}  // namespace vorelspin::meter::testing
