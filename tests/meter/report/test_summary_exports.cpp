// The summary exports: the CSV rows and the JSON document of known records,
// to the last digit, and the layout scripts rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "meter/report/summary_exports.h"
#include "support/sample_measurements.h"

namespace vorelspin::meter::testing {
namespace {

const std::string kHeader =
    "path,sample_rate_hz,channel,start_s,end_s,mean_frequency_hz,nominal_frequency_hz,"
    "speed_error_percent,drift_span_percent,drift_rms_percent,weighted_peak_2sigma_percent,"
    "unweighted_peak_2sigma_percent,weighted_rms_percent,wow_rms_percent,flutter_rms_percent,"
    "line1_frequency_hz,line1_amplitude_percent,line2_frequency_hz,line2_amplitude_percent,"
    "line3_frequency_hz,line3_amplitude_percent,revolution_hz,once_per_revolution_percent\n";

TEST(SummaryTable, OneRowPerFileChannelAndSegment) {
    RecordingMeasurement second = sampleRecording();
    // A name that needs quoting: a comma and a quote.
    second.path = "side \"B\", end.wav";
    second.channels.resize(1);
    const std::vector<RecordingMeasurement> recordings = {sampleRecording(), second};
    const std::string full =
        "3150.25,3150,0.0079,0.012,0.0031,0.0997,0.4507,0.0706,0.0707,0.0012,4,0.1,0.5555,0.0021,"
        "8,0.0004,0.5555555555555556,0.0021\n";
    EXPECT_EQ(summaryTable(recordings),
              kHeader + "tapes/take_1.wav,48000,1,0.5,29.5," + full +
                  "tapes/take_1.wav,48000,2,2,9,2990.5,3150,-5.0637,,,1.25,2.5,0.875,0.5,0.25,"
                  "12.5,1.5,,,,,,\n"
                  "\"side \"\"B\"\", end.wav\",48000,1,0.5,29.5," +
                  full);
}

TEST(SummaryTable, NothingMeasuredIsTheHeaderAlone) {
    EXPECT_EQ(summaryTable({}), kHeader);
}

TEST(TimelineTable, OneRowPerWindowWithTheSummaryColumns) {
    RecordingMeasurement recording = sampleRecording();
    recording.channels.resize(1);
    recording.channels[0].timeline = {sparseFigures(0.0, 5.0), sparseFigures(5.0, 10.0)};
    const std::string row = ",2990.5,3150,-5.0637,,,1.25,2.5,0.875,0.5,0.25,12.5,1.5,,,,,,\n";
    EXPECT_EQ(timelineTable({&recording, 1}), kHeader + "tapes/take_1.wav,48000,1,0,5" + row +
                                                  "tapes/take_1.wav,48000,1,5,10" + row);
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
                  "amplitude_percent": 1.5
                }
              ],
              "once_per_revolution_percent": null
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
         {std::string{"\"revolution\""}, std::string{"\"once_per_revolution_percent\": 0.0021"},
          std::string{"\"drift_span_percent\": 0.012"}, std::string{"\"frequency_hz\": 0.5555,"}}) {
        if (member == "\"revolution\"") {
            // The rotation rate is not part of the JSON layout.
            EXPECT_EQ(json.find(member), std::string::npos);
        } else {
            EXPECT_NE(json.find(member), std::string::npos) << member << "\n" << json;
        }
    }
    EXPECT_EQ(summaryJson({}), "{\n  \"files\": []\n}\n");
}

}  // namespace
}  // namespace vorelspin::meter::testing
