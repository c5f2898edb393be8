// The spectrum's lines as a person would read them, against the exact FM the
// test writes: each at its own rate and amplitude on a bin of the Welch
// spectrum or between two, lines a few 1/T apart told apart, a line at the
// top of the band, no phantoms on a clean tone, at most five; and the parts
// of the machine naming theirs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "meter/measure/measurement.h"
#include "support/fm_tone_file.h"
#include "support/measured_tone_file.h"

namespace vorelspin::meter {
namespace {

using testing::Modulation;
using testing::ToneFile;
using testing::ToneStretch;

// The longest Welch frame's bin at 48 kHz: 2000 Hz / 32768.
constexpr double kWelchBinHz = 2000.0 / 32768.0;

struct Case {
    const char* name;
    double seconds;
    std::vector<Modulation> lines;  // the FM written, strongest first: what must be read
    int sampleRate = 48000;         // others decimate the line samples otherwise
    double carrierHz = 3150.0;
    int bitsPerSample = 24;
};

TEST(SpectrumLines, EachLineAtItsRateAndAmplitude) {
    const Case cases[] = {
        {"on a Welch bin", 30.0, {{196.0 * kWelchBinHz, 0.05}}},
        {"between two Welch bins", 30.0, {{196.5 * kWelchBinHz, 0.05}}},
        {"the top of the band", 30.0, {{200.0, 0.05}}},
        {"the top of the band at 44.1 kHz", 30.0, {{200.0, 0.05}}, 44100},
        {"the top of the band at 11.025 kHz", 30.0, {{200.0, 0.05}}, 11025},
        {"the top of the band at 8 kHz", 30.0, {{200.0, 0.05}}, 8000},
        {"the bottom of the quoted band", 30.0, {{0.5, 0.05}}},
        {"0.3 Hz apart", 30.0, {{10.0, 0.05}, {10.3, 0.03}}},
        {"3 / T apart", 60.0, {{10.0, 0.05}, {10.05, 0.04}}},
        {"a clean tone", 30.0, {}},
        {"a clean 16-bit 3000 Hz tone at 44.1 kHz", 30.0, {}, 44100, 3000.0, 16},
        {"five of six", 30.0, {{2.0, 0.06}, {7.0, 0.05}, {16.0, 0.04}, {33.0, 0.03}, {61.0, 0.02}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Modulation> written = c.lines;
        if (written.size() == 5) {
            written.push_back({90.0, 0.01});  // the sixth, weakest, is not listed
        }
        ToneFile file;
        file.seconds = c.seconds;
        file.sampleRate = c.sampleRate;
        file.bitsPerSample = c.bitsPerSample;
        file.stretches = {ToneStretch{0.0, c.seconds, c.carrierHz, written}};
        auto measured = testing::measureToneFile(file, MeasurementSettings{});
        ASSERT_TRUE(measured.ok()) << measured.failure().message;
        const Figures& f = measured.value().channels.at(0).segments.at(0);
        for (const SpectrumPeak& peak : f.spectrumPeaks) {
            std::printf("%s: %.4f Hz %.5f %%\n", c.name, peak.frequencyHz, peak.amplitudePercent);
        }
        ASSERT_EQ(f.spectrumPeaks.size(), c.lines.size());
        const double resolution = 1.0 / (f.endSeconds - f.startSeconds);
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_NEAR(f.spectrumPeaks[i].frequencyHz, c.lines[i].rateHz, 0.1 * resolution) << i;
            EXPECT_NEAR(f.spectrumPeaks[i].amplitudePercent, c.lines[i].depthPercent,
                        0.02 * c.lines[i].depthPercent)
                << i;
        }
    }
}

// The parts given, and the platter with --rpm, name the lines they make.
TEST(SpectrumLines, ThePartsNameTheirLines) {
    ToneFile file;
    file.seconds = 30.0;
    file.stretches = {ToneStretch{
        0.0, 30.0, 3150.0, {{5.0 / 9.0, 0.05}, {6.66, 0.03}, {13.32, 0.02}, {47.0, 0.01}}}};
    MeasurementSettings settings;
    settings.rpm = 33;
    settings.parts = {{"motor", 6.66}};
    auto measured = testing::measureToneFile(file, settings);
    ASSERT_TRUE(measured.ok()) << measured.failure().message;
    const Figures& f = measured.value().channels.at(0).segments.at(0);
    ASSERT_EQ(f.spectrumPeaks.size(), 4u);
    const char* parts[] = {"platter x1", "motor x1", "motor x2", ""};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(f.spectrumPeaks[i].part, parts[i]) << f.spectrumPeaks[i].frequencyHz << " Hz";
    }
}

}  // namespace
}  // namespace vorelspin::meter
