// The tones the demodulator can read: at the edges of its limits a tone just
// inside reads the known answer, and one just outside is refused by name
// instead of read through its mixing image or a starved filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <string>

#include "meter/measure/measurement.h"
#include "support/fm_tone_file.h"

namespace vorelspin::meter {
namespace {

using testing::ToneFile;
using testing::ToneStretch;

// The 95th percentile of |sin|: sin(0.95 x 90 degrees).
const double kTwoSigmaOfSine = std::sin(0.95 * std::numbers::pi / 2.0);
const double kTwoSigmaOfTenthPercent = 0.1 * kTwoSigmaOfSine;
// A clean 16-bit tone reads its quantisation noise only.
constexpr double kCleanWeightedLimitPercent = 0.002;

struct EdgeCase {
    int sampleRate;
    double carrierHz;
    const char* refusal;  // what follows the tone in the message; empty: measurable
};

std::string hertz(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f Hz", value);
    return text;
}

// How a case reads where it fails: the tone, the rate and what it must give.
void PrintTo(const EdgeCase& c, std::ostream* out) {
    *out << hertz(c.carrierHz) << " at " << c.sampleRate << " Hz, "
         << (*c.refusal == '\0' ? std::string("measured") : std::string("refused: ") + c.refusal);
}

class ToneLimit : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(ToneLimit, ReadsTheKnownAnswerInsideAndRefusesOutside) {
    const EdgeCase& c = GetParam();
    // Clean, a small flutter at 200 Hz, and the widest deviation there.
    for (const double depthPercent : {0.0, 0.1, 10.0}) {
        ToneFile file;
        file.sampleRate = c.sampleRate;
        file.bitsPerSample = 16;
        file.seconds = 10.0;
        ToneStretch tone{0.0, file.seconds, c.carrierHz, {}};
        if (depthPercent > 0.0) {
            tone.modulations = {{200.0, depthPercent}};
        }
        file.stretches = {tone};
        const std::string path = testing::testFilePath(std::to_string(depthPercent) + ".wav");
        ASSERT_TRUE(testing::writeToneFile(path, file));
        MeasurementSettings settings;
        settings.nominalFrequencyHz = c.carrierHz;
        auto measured = measureRecording(path, settings);
        std::remove(path.c_str());

        if (*c.refusal != '\0') {
            ASSERT_FALSE(measured.ok());
            EXPECT_EQ(measured.failure().exitStatus(), 2);
            EXPECT_EQ(measured.failure().message,
                      path + ": channel 1: a " + hertz(c.carrierHz) + " tone " + c.refusal);
            continue;
        }
        ASSERT_TRUE(measured.ok()) << measured.failure().message;
        EXPECT_TRUE(measured.value().refusals.empty());
        ASSERT_EQ(measured.value().channels.size(), 1u);
        ASSERT_EQ(measured.value().channels[0].segments.size(), 1u);
        const Figures& f = measured.value().channels[0].segments[0];
        if (depthPercent > 0.0) {
            EXPECT_NEAR(f.unweightedPeak2SigmaPercent, depthPercent * kTwoSigmaOfSine,
                        0.01 * depthPercent * kTwoSigmaOfSine)
                << depthPercent << " % at 200 Hz";
        } else {
            EXPECT_LT(f.weightedPeak2SigmaPercent, kCleanWeightedLimitPercent);
        }
    }
}

// Each limit from both sides: the image near half the rate, the lowest tone
// that holds 200 Hz flutter beside a 10 % deviation, and the filter length at
// the highest rates.
INSTANTIATE_TEST_SUITE_P(
    Edges, ToneLimit,
    ::testing::Values(
        EdgeCase{8000, 3200.0, ""},
        EdgeCase{8000, 3210.0, "is too close to half the 8000 Hz sample rate to measure"},
        EdgeCase{8000, 3500.0, "is too close to half the 8000 Hz sample rate to measure"},
        EdgeCase{44100, 18600.0, ""}, EdgeCase{48000, 20250.0, ""},
        EdgeCase{44100, 19700.0, "is too close to half the 44100 Hz sample rate to measure"},
        EdgeCase{48000, 334.0, ""},
        EdgeCase{48000, 100.0,
                 "at the 48000 Hz sample rate is too low to measure: flutter to 200 Hz needs 334 "
                 "Hz or more"},
        EdgeCase{192000, 334.0, ""}, EdgeCase{192000, 81800.0, ""},
        EdgeCase{192000, 82100.0, "is too close to half the 192000 Hz sample rate to measure"},
        EdgeCase{192000, 40.0,
                 "at the 192000 Hz sample rate is too low to measure: flutter to 200 Hz needs 334 "
                 "Hz or more"},
        EdgeCase{384000, 450.0, ""},
        EdgeCase{384000, 445.0, "is too low for the 384000 Hz sample rate to measure"},
        EdgeCase{768000, 650.0, ""},
        EdgeCase{768000, 645.0, "is too low for the 768000 Hz sample rate to measure"}),
    [](const ::testing::TestParamInfo<EdgeCase>& edge) {
        return std::to_string(static_cast<int>(edge.param.carrierHz)) + "HzAt" +
               std::to_string(edge.param.sampleRate) +
               (*edge.param.refusal == '\0' ? "Measured" : "Refused");
    });

// A refused segment leaves the file's other segments measured.
TEST(ToneLimit, RefusesOneSegmentAndMeasuresTheOther) {
    ToneFile file;
    file.sampleRate = 8000;
    file.bitsPerSample = 16;
    file.seconds = 22.0;
    file.stretches = {ToneStretch{0.0, 10.0, 3000.0, {{200.0, 0.1}}},
                      ToneStretch{12.0, 22.0, 3500.0, {}}};
    const std::string path = testing::testFilePath("two.wav");
    ASSERT_TRUE(testing::writeToneFile(path, file));
    MeasurementSettings settings;
    settings.nominalFrequencyHz = 3000.0;
    auto measured = measureRecording(path, settings);
    std::remove(path.c_str());
    ASSERT_TRUE(measured.ok()) << measured.failure().message;
    ASSERT_EQ(measured.value().channels.size(), 1u);
    ASSERT_EQ(measured.value().channels[0].segments.size(), 1u);
    EXPECT_NEAR(measured.value().channels[0].segments[0].unweightedPeak2SigmaPercent,
                kTwoSigmaOfTenthPercent, 0.01 * kTwoSigmaOfTenthPercent);
    ASSERT_EQ(measured.value().refusals.size(), 1u);
    EXPECT_EQ(measured.value().refusals[0].message,
              path +
                  ": channel 1: a 3500 Hz tone is too close to half the 8000 Hz sample rate "
                  "to measure");
}

}  // namespace
}  // namespace vorelspin::meter
