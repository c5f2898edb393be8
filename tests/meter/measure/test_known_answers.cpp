// Known answers: phase-continuous FM tones of known deviation, at the table's
// modulation frequencies, read back against the theory of the two-sigma
// detector (0.99692 x d) and the standard's weighting table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>

#include "meter/demodulation/frequency_demodulator.h"
#include "meter/measure/measurement.h"
#include "meter/weighting/weighting_filter.h"
#include "support/fm_tone_file.h"

namespace vorelspin::meter {
namespace {

using testing::Modulation;
using testing::ToneFile;
using testing::ToneStretch;

// The 95th percentile of |sin|: sin(0.95 x 90 degrees).
const double kTwoSigmaOfSine = std::sin(0.95 * std::numbers::pi / 2.0);

struct KnownAnswerCase {
    double carrierHz;
    int sampleRate;
    int bits;
    double rateHz;
    double depthPercent;
    double tableDb;  // the standard's weighting at rateHz
};

// How a case reads where it fails: the whole of it.
void PrintTo(const KnownAnswerCase& c, std::ostream* out) {
    *out << c.depthPercent << " % at " << c.rateHz << " Hz on a " << c.carrierHz << " Hz tone, "
         << c.sampleRate << " Hz " << c.bits << "-bit (table " << c.tableDb << " dB)";
}

// A figure in a test's name, which holds letters, digits and '_' only: 0.315 as 0p315.
std::string nameFigure(double value) {
    std::ostringstream text;
    text << value;
    std::string figure = text.str();
    std::replace(figure.begin(), figure.end(), '.', 'p');
    return figure;
}

// The case's name in ctest: modulation and depth first, as the table reads.
std::string caseName(const ::testing::TestParamInfo<KnownAnswerCase>& info) {
    const KnownAnswerCase& c = info.param;
    return nameFigure(c.rateHz) + "HzBy" + nameFigure(c.depthPercent) + "PercentOn" +
           nameFigure(c.carrierHz) + "HzAt" + std::to_string(c.sampleRate) + "Hz" +
           std::to_string(c.bits) + "Bit";
}

class KnownAnswer : public ::testing::TestWithParam<KnownAnswerCase> {};

TEST_P(KnownAnswer, ReadsTheTheory) {
    const KnownAnswerCase& c = GetParam();
    ToneFile file;
    file.sampleRate = c.sampleRate;
    file.bitsPerSample = c.bits;
    // Whole modulation periods where they are slow, at least 30 s.
    file.seconds = c.rateHz < 0.5 ? 40.0 : 30.0;
    ToneStretch tone{0.0, file.seconds, c.carrierHz, {{c.rateHz, c.depthPercent}}};
    file.stretches = {tone};
    const std::string path = testing::testFilePath("tone.wav");
    ASSERT_TRUE(testing::writeToneFile(path, file));

    MeasurementSettings settings;
    settings.nominalFrequencyHz = c.carrierHz;
    auto measured = measureRecording(path, settings);
    std::remove(path.c_str());
    ASSERT_TRUE(measured.ok()) << measured.failure().message;
    ASSERT_EQ(measured.value().channels.size(), 1u);
    ASSERT_EQ(measured.value().channels[0].segments.size(), 1u);
    const Figures& f = measured.value().channels[0].segments[0];

    const double d = c.depthPercent;
    const double table = std::pow(10.0, c.tableDb / 20.0);
    const DemodulatorDesign design = designDemodulator(c.sampleRate, c.carrierHz).value();
    const double own = designWeightingFilter(design.deviationRate).gainAt(c.rateHz);
    const double mean = tone.meanFrequency(f.startSeconds, f.endSeconds);
    // One row of the known-answer table in the docs.
    std::printf(
        "| %g | %d | %d | %g | %g | %.6g | %.6g | %+.2f | %.6g | %.6g | %.6g | %+.2f | %.6g | %.6g "
        "| %+.2f | %+.5f |\n",
        c.carrierHz, c.sampleRate, c.bits, c.rateHz, d, kTwoSigmaOfSine * d,
        f.unweightedPeak2SigmaPercent,
        100.0 * (f.unweightedPeak2SigmaPercent / (kTwoSigmaOfSine * d) - 1.0),
        kTwoSigmaOfSine * d * table, kTwoSigmaOfSine * d * own, f.weightedPeak2SigmaPercent,
        100.0 * (f.weightedPeak2SigmaPercent / (kTwoSigmaOfSine * d * own) - 1.0),
        d * table / std::sqrt(2.0), f.weightedRmsPercent,
        100.0 * (f.weightedRmsPercent / (d * own / std::sqrt(2.0)) - 1.0),
        100.0 * (f.meanFrequencyHz / mean - 1.0));

    if (c.rateHz >= 0.5) {
        EXPECT_NEAR(f.unweightedPeak2SigmaPercent, kTwoSigmaOfSine * d, 0.01 * kTwoSigmaOfSine * d);
    }
    EXPECT_NEAR(f.weightedPeak2SigmaPercent, kTwoSigmaOfSine * d * table,
                0.03 * kTwoSigmaOfSine * d * table);
    EXPECT_NEAR(f.weightedPeak2SigmaPercent, kTwoSigmaOfSine * d * own,
                0.01 * kTwoSigmaOfSine * d * own);
    EXPECT_NEAR(f.weightedRmsPercent, d * table / std::sqrt(2.0),
                0.03 * d * table / std::sqrt(2.0));
    EXPECT_NEAR(f.weightedRmsPercent, d * own / std::sqrt(2.0), 0.01 * d * own / std::sqrt(2.0));
    EXPECT_NEAR(f.meanFrequencyHz, mean, 1e-5 * mean);
}

// Every point of the table from 0.2 to 200 Hz, each at another carrier, rate,
// resolution and depth, so that the table as a whole spans them all.
INSTANTIATE_TEST_SUITE_P(TablePoints, KnownAnswer,
                         ::testing::Values(KnownAnswerCase{3150, 48000, 24, 0.2, 0.1, -30.6},
                                           KnownAnswerCase{3000, 44100, 24, 0.315, 1.0, -19.7},
                                           KnownAnswerCase{3150, 96000, 24, 0.4, 10.0, -15.0},
                                           KnownAnswerCase{3150, 48000, 24, 0.63, 0.3, -8.4},
                                           KnownAnswerCase{3000, 48000, 16, 0.8, 0.1, -6.0},
                                           KnownAnswerCase{3150, 44100, 24, 1.0, 0.005, -4.2},
                                           KnownAnswerCase{3150, 96000, 16, 1.6, 0.05, -1.8},
                                           KnownAnswerCase{3000, 48000, 24, 2.0, 3.0, -0.9},
                                           KnownAnswerCase{3150, 48000, 16, 4.0, 0.1, 0.0},
                                           KnownAnswerCase{3150, 44100, 24, 6.3, 0.02, -0.9},
                                           KnownAnswerCase{3000, 96000, 24, 10.0, 1.0, -2.1},
                                           KnownAnswerCase{3150, 48000, 24, 20.0, 0.1, -5.9},
                                           KnownAnswerCase{3150, 44100, 16, 40.0, 0.5, -10.4},
                                           KnownAnswerCase{3000, 48000, 24, 63.0, 10.0, -14.2},
                                           KnownAnswerCase{3150, 96000, 24, 100.0, 0.01, -17.3},
                                           KnownAnswerCase{3000, 44100, 24, 200.0, 0.2, -23.0},
                                           // The widest deviation at the fastest flutter, and a
                                           // lower tone, as slow tape speeds record.
                                           KnownAnswerCase{3150, 48000, 24, 200.0, 10.0, -23.0},
                                           KnownAnswerCase{1000, 48000, 24, 20.0, 1.0, -5.9}),
                         caseName);

}  // namespace
}  // namespace vorelspin::meter
