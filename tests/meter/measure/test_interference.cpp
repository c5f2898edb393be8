// What a real recording carries beside the tone (dc, the tone's harmonics,
// mains hum, noise) is no speed variation: the meter reads the same figures
// with it as without, and the demodulator's filter takes each of them far
// down before it can reach the phase.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "meter/demodulation/frequency_demodulator.h"
#include "meter/measure/measurement.h"
#include "support/fm_tone_file.h"

namespace vorelspin::meter {
namespace {

using testing::Impairments;
using testing::ToneFile;
using testing::ToneStretch;

// The low-pass before decimation, evaluated from its taps at a distance from
// the carrier: the gain the baseband gives whatever lies that far from the
// tone.
double rejectionDb(const DemodulatorDesign& design, double offsetHz) {
    std::complex<double> sum = 0.0;
    const double w = 2.0 * std::numbers::pi * offsetHz / design.sampleRate;
    for (std::size_t k = 0; k < design.taps.size(); ++k) {
        sum += design.taps[k] * std::polar(1.0, -w * static_cast<double>(k));
    }
    return -20.0 * std::log10(std::abs(sum));
}

// Where the interference of a real recording lies from a 3150 Hz tone: the
// dc offset a whole carrier below it, mains hum and its harmonics to 300 Hz
// just inside that, the tone's second and third harmonics one and two
// carriers above, the mixing image two above. The Kaiser design is for
// 90 dB; its ripple leaves at least 89 dB.
TEST(Interference, TheDemodulatorsFilterRejectsWhatLiesBesideTheTone) {
    struct Distance {
        const char* what;
        double offsetHz;
    };
    const double fc = 3150.0;
    const std::vector<Distance> distances = {
        {"dc offset", -fc},           {"50 Hz hum", 50.0 - fc},      {"60 Hz hum", 60.0 - fc},
        {"150 Hz hum", 150.0 - fc},   {"300 Hz hum", 300.0 - fc},    {"second harmonic", fc},
        {"third harmonic", 2.0 * fc}, {"mixing image", -2.0 * fc},
    };
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        const DemodulatorDesign design = designDemodulator(rate, fc).value();
        // The flutter band itself passes: 200 Hz beside a 10 % deviation.
        EXPECT_LT(std::abs(rejectionDb(design, 200.0 + 0.1 * fc)), 0.001) << rate;
        for (const Distance& d : distances) {
            const double db = rejectionDb(design, d.offsetHz);
            std::printf("| %6.0f Hz | %-15s | %+7.0f Hz | %6.1f dB |\n", rate, d.what, d.offsetHz, db);
            EXPECT_GE(db, 89.0) << d.what << " at " << rate << " Hz";
        }
    }
}

struct Impaired {
    const char* name;
    Impairments impairments;
};

Figures measureOne(const ToneFile& file) {
    const std::string path = testing::testFilePath("impaired.wav");
    EXPECT_TRUE(testing::writeToneFile(path, file));
    auto measured = measureRecording(path, MeasurementSettings{});
    std::remove(path.c_str());
    EXPECT_TRUE(measured.ok()) << (measured.ok() ? "" : measured.failure().message);
    if (!measured.ok() || measured.value().channels.size() != 1 ||
        measured.value().channels[0].segments.size() != 1) {
        ADD_FAILURE() << "not one segment";
        return {};
    }
    return measured.value().channels[0].segments[0];
}

// A 3150 Hz tone at -6 dBFS with 0.05 % at 4 Hz, 0.03 % at 0.556 Hz and
// 0.01 % at 20 Hz, measured clean and with each impairment at the largest a
// real recording brings, then with all of them at once: every figure within
// 1 % of the clean reading (flutter, the smallest, within 2 %), the speed
// error within 0.0005 percentage points.
TEST(Interference, ImpairedRecordingsReadAsTheCleanOne) {
    ToneFile file;
    file.sampleRate = 48000;
    file.seconds = 20.0;
    file.stretches = {ToneStretch{0.0, 20.0, 3150.0, {{4.0, 0.05}, {0.556, 0.03}, {20.0, 0.01}}}};
    const Figures clean = measureOne(file);

    Impairments dc;
    dc.dcOffset = 0.05;
    Impairments negativeDc;
    negativeDc.dcOffset = -0.05;
    Impairments harmonics;
    harmonics.secondHarmonic = 0.1;
    harmonics.thirdHarmonic = 0.1;
    Impairments hum50;
    hum50.humLevel = 0.1;  // -20 dB re the tone
    hum50.humThirdLevel = std::pow(10.0, -30.0 / 20.0);
    Impairments hum60 = hum50;
    hum60.humHz = 60.0;
    Impairments noise;
    noise.noiseSnrDb = 60.0;
    Impairments everything = hum50;
    everything.dcOffset = 0.05;
    everything.secondHarmonic = 0.1;
    everything.thirdHarmonic = 0.1;
    everything.noiseSnrDb = 60.0;
    for (const Impaired& impaired : std::vector<Impaired>{{"dc +0.05", dc},
                                                          {"dc -0.05", negativeDc},
                                                          {"harmonics 10 %", harmonics},
                                                          {"hum 50 Hz -20 dB", hum50},
                                                          {"hum 60 Hz -20 dB", hum60},
                                                          {"noise 60 dB SNR", noise},
                                                          {"all at once", everything}}) {
        SCOPED_TRACE(impaired.name);
        ToneFile with = file;
        with.impairments = impaired.impairments;
        const Figures f = measureOne(with);
        const auto within = [](double got, double want, double share) {
            return std::abs(got - want) <= share * std::abs(want);
        };
        EXPECT_TRUE(within(f.weightedPeak2SigmaPercent, clean.weightedPeak2SigmaPercent, 0.01))
            << f.weightedPeak2SigmaPercent << " against " << clean.weightedPeak2SigmaPercent;
        EXPECT_TRUE(within(f.unweightedPeak2SigmaPercent, clean.unweightedPeak2SigmaPercent, 0.01))
            << f.unweightedPeak2SigmaPercent << " against " << clean.unweightedPeak2SigmaPercent;
        EXPECT_TRUE(within(f.weightedRmsPercent, clean.weightedRmsPercent, 0.01))
            << f.weightedRmsPercent << " against " << clean.weightedRmsPercent;
        EXPECT_TRUE(within(f.wowRmsPercent, clean.wowRmsPercent, 0.01))
            << f.wowRmsPercent << " against " << clean.wowRmsPercent;
        EXPECT_TRUE(within(f.flutterRmsPercent, clean.flutterRmsPercent, 0.02))
            << f.flutterRmsPercent << " against " << clean.flutterRmsPercent;
        EXPECT_NEAR(f.speedErrorPercent, clean.speedErrorPercent, 0.0005);
        std::printf("| %-18s | %.5f | %.5f | %.5f | %.5f | %.5f | %+.5f |\n", impaired.name,
                    f.weightedPeak2SigmaPercent, f.unweightedPeak2SigmaPercent, f.weightedRmsPercent,
                    f.wowRmsPercent, f.flutterRmsPercent, f.speedErrorPercent);
    }
    std::printf("| %-18s | %.5f | %.5f | %.5f | %.5f | %.5f | %+.5f |\n", "clean",
                clean.weightedPeak2SigmaPercent, clean.unweightedPeak2SigmaPercent,
                clean.weightedRmsPercent, clean.wowRmsPercent, clean.flutterRmsPercent,
                clean.speedErrorPercent);
}

}  // namespace
}  // namespace vorelspin::meter
