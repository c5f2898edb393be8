// Known answers: vorelspin-tone recordings with one sinusoidal speed
// variation of known rate and depth, analysed whole, and the figures the
// physics of the measurement predicts for the spectrum and the 95 % limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
constexpr double kToneHz = 3150.0;
constexpr double kStartSeconds = 1.0;

// A chunk measures the mean speed between its first and last upward
// crossing. 31.5 tone periods fit in its 10 ms, so that span is 30 or 31
// periods, centred on the chunk: a moving average that attenuates a
// variation at rate f by sinc(pi f T): 0.25 % at 4 Hz, 6 % at 20 Hz.
constexpr double kSpanSeconds = 30.5 / kToneHz;

// The weighting curve, from its polynomial in x = log10(f).
double weightingGain(double hz) {
    const double coefficients[] = {0.61156, 1.1433, -0.32082, -1.1668, 0.24473, 0.40948, -0.14516};
    const double x = std::log10(hz);
    double gain = 0.0;
    for (int power = 0; power < 7; ++power) {
        gain += coefficients[power] * std::pow(x, power);
    }
    return gain;
}

struct Variation {
    const char* rateArgument;  // as passed to vorelspin-tone
    double rateHz;
    double percent;

    double omega() const { return 2.0 * kPi * rateHz; }

    // The peak deviation a chunk series shows: the depth, averaged over the span.
    double measuredAmplitude() const {
        const double half = omega() * kSpanSeconds / 2.0;
        return percent * std::sin(half) / half;
    }
};

// vorelspin-tone's speed is 1 + percent/100 x sin(2 pi f t), t from the start
// of the file. Chunk n starts 0.5 + n x 0.01 s into the block; its value is
// taken at the middle of its window.
double chunkDeviation(const Variation& v, int chunk) {
    const double t = kStartSeconds + 0.5 + 0.01 * chunk + 0.005;
    return v.measuredAmplitude() * std::sin(v.omega() * t);
}

// Expected 95 % points of |raw| and |weighted| over the histogram's chunks
// 100 to 899. Both channels carry the same signal, so 1520 of the 1600 values
// are 760 of each channel's 800.
//   raw: the deviations are against f0_counter, the mean frequency over the
//     whole ten-second block, so they are shifted by the variation's mean over
//     [start, start + 10 s] (not zero when the block holds no whole number of
//     cycles: 5.5 cycles at 0.55 Hz shift it by 0.0055 %).
//   weighted: the weighting multiplies the variation by the gain at its rate
//     and drops the mean.
// For many cycles sampled at many phases the point tends to
// A sin(0.95 pi / 2) = 0.99692 A; it is computed from the chunk times instead,
// since 8 s hold only 1.6 cycles at 0.2 Hz and 20 Hz is sampled at only five
// phases (100 chunks per second), which can pull it down to 0.95 A.
struct NinetyFifth {
    double raw;
    double weighted;
};

NinetyFifth expectedNinetyFifth(const Variation& v) {
    const double blockMean =
        v.percent *
        (std::cos(v.omega() * kStartSeconds) - std::cos(v.omega() * (kStartSeconds + 10.0))) /
        (v.omega() * 10.0);
    const double gain = weightingGain(v.rateHz);
    std::vector<double> raw;
    std::vector<double> weighted;
    for (int chunk = 100; chunk <= 899; ++chunk) {
        const double d = chunkDeviation(v, chunk);
        raw.push_back(std::abs(d - blockMean));
        weighted.push_back(std::abs(gain * d));
    }
    std::sort(raw.begin(), raw.end());
    std::sort(weighted.begin(), weighted.end());
    return {raw[759], weighted[759]};
}

struct Measured {
    RunResult run;
    std::vector<std::vector<double>> spectrum;  // Spectra.csv, row by row
    int rawHalfWidth = -1;
    int weightedHalfWidth = -1;
};

std::vector<double> numbers(const std::string& row) {
    std::vector<double> values;
    for (const std::string& field : splitFields(row)) {
        values.push_back(std::stod(field));
    }
    return values;
}

// The two limit lines, for failure messages.
std::string limitLines(const std::string& console) {
    const auto start = console.find("Limit raw");
    return start == std::string::npos ? console : console.substr(start);
}

int halfWidth(const std::string& console, const char* kind) {
    const std::regex line(std::string("\nLimit ") + kind +
                          R"( \d+ at \+/- (\d+) \[ \d\.\d{3} percent\]\n)");
    std::smatch match;
    return std::regex_search(console, match, line) ? std::stoi(match[1]) : -1;
}

// A 12 s, 48 kHz, 24-bit recording from the built vorelspin-tone, analysed
// from 1 s with 5 turns by a program living in a fresh folder.
Measured measure(const std::string& toneOptions) {
    TempDir folder;
    const fs::path wav = folder / "known.wav";
    std::vector<std::string> command = {VORELSPIN_BINARY_DIR "/vorelspin-tone",
                                        "--rate",
                                        "48000",
                                        "--bits",
                                        "24",
                                        "--seconds",
                                        "12"};
    for (const std::string& option : splitWords(toneOptions)) {
        command.push_back(option);
    }
    command.push_back(wav.string());
    const ChildRun made = runChild(command);
    EXPECT_EQ(made.exitStatus, 0) << made.console;
    fs::copy_file(VORELSPIN_BINARY_DIR "/PolarFooter", folder / "PolarFooter");

    Measured measured;
    measured.run = runProgram({(folder / "vorelspin").string(), wav.string()}, "1\n5\n");
    EXPECT_EQ(measured.run.exitStatus, 0) << measured.run.console;
    for (const std::string& row : readLines(folder / "Results" / "Spectra.csv")) {
        measured.spectrum.push_back(numbers(row));
    }
    measured.rawHalfWidth = halfWidth(measured.run.console, "raw of");
    measured.weightedHalfWidth = halfWidth(measured.run.console, "weighted");
    return measured;
}

Measured measure(const Variation& v) {
    return measure(std::string("--variation ") + v.rateArgument + ":" + std::to_string(v.percent));
}

// Rates on the spectrum's 1/9 Hz grid, and rates between its lines.
const Variation kOnGrid[] = {
    {"0.888888888889", 8.0 / 9.0, 0.1},
    {"4", 4.0, 0.1},
    {"20", 20.0, 0.1},
};
const Variation kBetweenLines[] = {
    {"0.2", 0.2, 0.1},
    {"0.55", 0.55, 0.1},
    {"0.8", 0.8, 0.1},
};

// The line at the rate reads the amplitude, left and right, and the amplitude
// times the gain; every other line stays below 2 % of the depth.
TEST(KnownAnswers, SpectrumLineAtTheRateReadsTheAmplitude) {
    for (const Variation& v : kOnGrid) {
        SCOPED_TRACE(v.rateArgument);
        const Measured measured = measure(v);
        ASSERT_EQ(measured.spectrum.size(), 449u) << measured.run.console;
        const auto line = static_cast<std::size_t>(std::lround(v.rateHz * 9.0)) - 1;
        const double amplitude = v.measuredAmplitude();
        const double weighted = amplitude * weightingGain(v.rateHz);
        for (std::size_t k = 0; k < measured.spectrum.size(); ++k) {
            const std::vector<double>& row = measured.spectrum[k];
            ASSERT_EQ(row.size(), 5u);
            if (k == line) {
                EXPECT_NEAR(row[0], v.rateHz, 0.00005);
                EXPECT_NEAR(row[1], amplitude, 0.02 * amplitude);
                EXPECT_NEAR(row[2], amplitude, 0.02 * amplitude);
                EXPECT_NEAR(row[3], weighted, 0.02 * weighted);
                EXPECT_NEAR(row[4], weighted, 0.02 * weighted);
            } else {
                for (std::size_t column = 1; column < 5; ++column) {
                    EXPECT_LT(row[column], 0.02 * v.percent) << "row " << k + 1;
                }
            }
        }
    }
}

// The limit line prints s / 500 %, where s is the narrowest band holding 95 %
// of the values; the band holds the values below (s + 1) / 500 %, so the 95 %
// point q lies in [s / 500, (s + 1) / 500). One bin (0.002 %) of slack either
// side absorbs what the chunk model leaves out: spans of 30 or 31 periods,
// crossings placed by interpolation, and the weighting done on the 1/9 Hz
// lines, over which a rate between lines spreads.
TEST(KnownAnswers, LimitsBracketTheNinetyFifthPercentile) {
    std::vector<Variation> rates(std::begin(kOnGrid), std::end(kOnGrid));
    rates.insert(rates.end(), std::begin(kBetweenLines), std::end(kBetweenLines));
    for (const Variation& v : rates) {
        SCOPED_TRACE(v.rateArgument);
        const Measured measured = measure(v);
        const NinetyFifth expected = expectedNinetyFifth(v);
        const std::string limits = limitLines(measured.run.console);
        const double raw = measured.rawHalfWidth;
        const double weighted = measured.weightedHalfWidth;
        ASSERT_GE(raw, 1) << limits;
        ASSERT_GE(weighted, 1) << limits;
        EXPECT_GE(expected.raw, raw / 500.0 - 0.002) << limits;
        EXPECT_LE(expected.raw, (raw + 1.0) / 500.0 + 0.002) << limits;
        EXPECT_GE(expected.weighted, weighted / 500.0 - 0.002) << limits;
        EXPECT_LE(expected.weighted, (weighted + 1.0) / 500.0 + 0.002) << limits;
    }
}

// Without a variation every deviation is measurement noise well inside the
// double centre bin: both bands are the narrowest possible, one bin.
TEST(KnownAnswers, SteadyToneGivesOneBinLimits) {
    const Measured measured = measure("");
    EXPECT_EQ(measured.rawHalfWidth, 1) << limitLines(measured.run.console);
    EXPECT_EQ(measured.weightedHalfWidth, 1) << limitLines(measured.run.console);
}

}  // namespace
}  // namespace vorelspin::testing
