// The variation spectrum, the weighting curve and the weighted series, driven
// by deviation series injected straight into the workspace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "analysis/spectrum.h"
#include "analysis/weighted_series.h"
#include "analysis/weighting.h"
#include "output/spectrum_table.h"
#include "run/workspace.h"
#include "support/fixtures.h"

namespace vorelspin {
namespace {

using testing::CapturedConsole;
using testing::readLines;
using testing::splitFields;
using testing::TempDir;

constexpr double kPi = 3.14159265358979323846;
// Independent figures of the grid: the tests re-derive what the stages use.
constexpr double kLineSpacing = 0.1111111111111111;
constexpr int kLines = 449;
constexpr int kTerms = 901;  // chunks 0..900

// The line frequencies as the analyser forms them: repeated addition of the
// spacing, not multiplication by the line number.
std::vector<double> lineFrequencies() {
    std::vector<double> frequencies;
    double f = kLineSpacing;
    for (int k = 0; k < kLines; ++k) {
        frequencies.push_back(f);
        f = f + kLineSpacing;
    }
    return frequencies;
}

// 0.1 x sin or cos of a tone at `hz`, sampled at the 10 ms chunk spacing.
Series tone(double hz, bool cosine, double amplitude = 0.1) {
    Series series{};
    for (std::size_t i = 0; i < series.size(); ++i) {
        const double phase = 2.0 * kPi * hz * 0.01 * static_cast<double>(i);
        series[i] = amplitude * (cosine ? std::cos(phase) : std::sin(phase));
    }
    return series;
}

// The spectrum stage, its table and the reconstruction on a fresh workspace,
// writing into a fresh folder.
struct SpectrumRun {
    TempDir folder;
    CapturedConsole console;
    std::unique_ptr<AnalysisWorkspace> workspace = std::make_unique<AnalysisWorkspace>();
    std::vector<std::vector<std::string>> rows;
    std::string consoleText;

    SpectrumRun(const Series& left, const Series& right) {
        workspace->outputDirectory = folder.path().string();
        console.attach(*workspace);
        workspace->rateLeft = left;
        workspace->rateRight = right;
        spectrumOfVariations(*workspace);
        writeSpectrumTable(*workspace);
        buildWeightedSeries(*workspace);
        consoleText = console.text();
        for (const std::string& line : readLines(folder / "Spectra.csv")) {
            rows.push_back(splitFields(line));
        }
    }
    std::string spectraText() const { return testing::readTextFile(folder / "Spectra.csv"); }
};

TEST(WeightingGain, MatchesItsReferencePoints) {
    // x = 0 leaves only the constant term, so 1 Hz is exact.
    EXPECT_EQ(weightingGain(1.0), 0.61156);
    // x = 1: the sum of the seven coefficients.
    EXPECT_NEAR(weightingGain(10.0), 0.77629, 1e-12);
    EXPECT_NEAR(weightingGain(4.0), 0.98661, 5e-6);
    EXPECT_NEAR(weightingGain(kLineSpacing), 0.011626, 5e-7);
    EXPECT_NEAR(weightingGain(49.8888888888893), 0.25078, 5e-6);
}

TEST(WeightingGain, PeaksAtThe33rdLineAndIsSmallestAtTheFirst) {
    const std::vector<double> frequencies = lineFrequencies();
    std::size_t largest = 0;
    std::size_t smallest = 0;
    for (std::size_t k = 0; k < frequencies.size(); ++k) {
        const double gain = weightingGain(frequencies[k]);
        EXPECT_GT(gain, 0.0) << "line " << k + 1;
        if (gain > weightingGain(frequencies[largest])) {
            largest = k;
        }
        if (gain < weightingGain(frequencies[smallest])) {
            smallest = k;
        }
    }
    EXPECT_EQ(largest, 32u);
    EXPECT_NEAR(frequencies[largest], 3.6667, 5e-5);
    EXPECT_NEAR(weightingGain(frequencies[largest]), 0.98846, 5e-6);
    EXPECT_EQ(smallest, 0u);
}

TEST(Spectrum, ZeroSeriesGiveTheFrequencyGridAndNothingElse) {
    SpectrumRun run(Series{}, Series{});
    EXPECT_EQ(run.consoleText, "Now doing spectrum of variations - please wait...\n");

    // No header, no row 450.
    ASSERT_EQ(run.rows.size(), static_cast<std::size_t>(kLines));
    const std::string text = run.spectraText();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<double> frequencies = lineFrequencies();
    for (std::size_t k = 0; k < run.rows.size(); ++k) {
        const std::vector<std::string>& row = run.rows[k];
        ASSERT_EQ(row.size(), 5u) << "row " << k + 1;
        EXPECT_NEAR(std::stod(row[0]), static_cast<double>(k + 1) / 9.0, 5e-5) << "row " << k + 1;
        for (std::size_t column = 1; column < 5; ++column) {
            EXPECT_EQ(row[column], "0.0000") << "row " << k + 1 << " column " << column + 1;
        }
        EXPECT_EQ(run.workspace->spectrumFrequency[k], frequencies[k]) << "line " << k + 1;
    }
    EXPECT_EQ(run.rows[0][0], "0.1111");
    EXPECT_EQ(run.rows[8][0], "1.0000");
    EXPECT_EQ(run.rows[35][0], "4.0000");
    EXPECT_EQ(run.rows[89][0], "10.0000");
    EXPECT_EQ(run.rows[448][0], "49.8889");

    for (std::size_t i = 0; i < run.workspace->weightedLeft.size(); ++i) {
        EXPECT_EQ(run.workspace->weightedLeft[i], 0.0) << "chunk " << i;
        EXPECT_EQ(run.workspace->weightedRight[i], 0.0) << "chunk " << i;
    }
}

TEST(Spectrum, SineAt4HzIsOneLineAndWeightsByTheGainAt4Hz) {
    const Series input = tone(4.0, false);
    SpectrumRun run(input, Series{});
    ASSERT_EQ(run.rows.size(), static_cast<std::size_t>(kLines));
    for (std::size_t k = 0; k < run.rows.size(); ++k) {
        if (k == 35) {
            continue;
        }
        for (std::size_t column = 1; column < 5; ++column) {
            EXPECT_EQ(run.rows[k][column], "0.0000") << "row " << k + 1 << " column " << column + 1;
        }
    }
    EXPECT_EQ(run.rows[35],
              (std::vector<std::string>{"4.0000", "0.1000", "0.0000", "0.0987", "0.0000"}));

    for (int i = 0; i < kTerms; ++i) {
        const auto index = static_cast<std::size_t>(i);
        EXPECT_NEAR(run.workspace->weightedLeft[index], 0.98661 * input[index], 1e-6)
            << "chunk " << i;
        EXPECT_EQ(run.workspace->weightedRight[index], 0.0) << "chunk " << i;
    }
}

// The 901st term (chunk 900) adds 2/900 of its value to every cosine sum, so a
// cosine leaks 0.0002 into every line, and a sine (zero at chunk 900) does not.
TEST(Spectrum, CosineAt4HzLeaksItsLastTermIntoEveryLine) {
    SpectrumRun run(tone(4.0, true), Series{});
    ASSERT_EQ(run.rows.size(), static_cast<std::size_t>(kLines));
    EXPECT_EQ(run.rows[35],
              (std::vector<std::string>{"4.0000", "0.1002", "0.0000", "0.0989", "0.0000"}));
    for (std::size_t k = 0; k < run.rows.size(); ++k) {
        if (k == 35) {
            continue;
        }
        EXPECT_EQ(run.rows[k][1], "0.0002") << "row " << k + 1;
        EXPECT_EQ(run.rows[k][2], "0.0000") << "row " << k + 1;
        EXPECT_EQ(run.rows[k][4], "0.0000") << "row " << k + 1;
    }
}

// Columns 2 and 4 belong to the left series, 3 and 5 to the right one.
TEST(Spectrum, EachChannelKeepsItsOwnColumns) {
    SpectrumRun run(tone(1.0, false), tone(10.0, false));
    ASSERT_EQ(run.rows.size(), static_cast<std::size_t>(kLines));
    EXPECT_EQ(run.rows[8],
              (std::vector<std::string>{"1.0000", "0.1000", "0.0000", "0.0612", "0.0000"}));
    EXPECT_EQ(run.rows[89],
              (std::vector<std::string>{"10.0000", "0.0000", "0.1000", "0.0000", "0.0776"}));
}

// There is no zero-frequency line, so the mean of the series is lost and only
// the ends, where the 901st term sits, keep part of it.
TEST(Spectrum, ConstantSeriesLosesItsMean) {
    Series constant{};
    constant.fill(0.1);
    SpectrumRun run(constant, Series{});
    ASSERT_EQ(run.rows.size(), static_cast<std::size_t>(kLines));
    for (std::size_t k = 0; k < run.rows.size(); ++k) {
        EXPECT_EQ(run.rows[k][1], "0.0002") << "row " << k + 1;
    }
    const Series& weighted = run.workspace->weightedLeft;
    EXPECT_NEAR(weighted[0], 0.0501, 5e-5);
    EXPECT_NEAR(weighted[900], 0.0501, 5e-5);
    EXPECT_NEAR(weighted[1], 0.0142, 5e-5);
    EXPECT_NEAR(weighted[899], 0.0142, 5e-5);
    for (std::size_t i = 2; i <= 898; ++i) {
        EXPECT_LT(std::fabs(weighted[i]), 0.004) << "chunk " << i;
    }
}

// Chunk 901 (the 902nd measured) and the unused tail take no part, and the
// arrays beyond the 449 lines and the 901 chunks are never written.
TEST(Spectrum, IgnoresChunksFrom901AndWritesNothingBeyondItsRange) {
    const Series left = tone(4.0, true);
    const Series right = tone(2.0, false, 0.3);
    Series leftWithTail = left;
    Series rightWithTail = right;
    for (std::size_t i = 901; i < leftWithTail.size(); ++i) {
        leftWithTail[i] = 7.5;
        rightWithTail[i] = -3.25;
    }
    SpectrumRun plain(left, right);
    SpectrumRun tailed(leftWithTail, rightWithTail);

    EXPECT_EQ(plain.spectraText(), tailed.spectraText());
    const AnalysisWorkspace& a = *plain.workspace;
    const AnalysisWorkspace& b = *tailed.workspace;
    EXPECT_EQ(a.sineCoeffLeft, b.sineCoeffLeft);
    EXPECT_EQ(a.cosineCoeffLeft, b.cosineCoeffLeft);
    EXPECT_EQ(a.sineCoeffRight, b.sineCoeffRight);
    EXPECT_EQ(a.cosineCoeffRight, b.cosineCoeffRight);
    EXPECT_EQ(a.weightedLeft, b.weightedLeft);
    EXPECT_EQ(a.weightedRight, b.weightedRight);

    for (std::size_t i = 901; i < b.weightedLeft.size(); ++i) {
        EXPECT_EQ(b.weightedLeft[i], 0.0) << "chunk " << i;
        EXPECT_EQ(b.weightedRight[i], 0.0) << "chunk " << i;
    }
    for (std::size_t k = kLines; k < b.spectrumFrequency.size(); ++k) {
        EXPECT_EQ(b.spectrumFrequency[k], 0.0) << "line " << k + 1;
        EXPECT_EQ(b.sineCoeffLeft[k], 0.0) << "line " << k + 1;
        EXPECT_EQ(b.cosineCoeffLeft[k], 0.0) << "line " << k + 1;
        EXPECT_EQ(b.sineCoeffRight[k], 0.0) << "line " << k + 1;
        EXPECT_EQ(b.cosineCoeffRight[k], 0.0) << "line " << k + 1;
    }
}

// The reconstruction on its own, from coefficients set by hand: every line is
// summed, the last (49.8889 Hz) included, and nothing past it.
TEST(WeightedSeries, SumsEveryLineThroughItsGainAndStopsAfterTheLast) {
    auto workspace = std::make_unique<AnalysisWorkspace>();
    const std::vector<double> frequencies = lineFrequencies();
    for (std::size_t k = 0; k < frequencies.size(); ++k) {
        workspace->spectrumFrequency[k] = frequencies[k];
    }
    workspace->sineCoeffLeft[35] = 0.1;      // 4 Hz
    workspace->cosineCoeffRight[448] = 0.2;  // 49.8889 Hz
    // A line past the last one must not be summed.
    workspace->spectrumFrequency[449] = 50.0;
    workspace->cosineCoeffLeft[449] = 1.0;
    workspace->cosineCoeffRight[449] = 1.0;

    buildWeightedSeries(*workspace);

    const double gain4 = weightingGain(frequencies[35]);
    const double gainLast = weightingGain(frequencies[448]);
    EXPECT_NEAR(workspace->weightedRight[0], 0.2 * 0.25078, 2e-6);
    for (int i = 0; i < kTerms; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const double t = 0.01 * static_cast<double>(i);
        EXPECT_NEAR(workspace->weightedLeft[index],
                    gain4 * 0.1 * std::sin(2.0 * kPi * frequencies[35] * t), 1e-6)
            << "chunk " << i;
        EXPECT_NEAR(workspace->weightedRight[index],
                    gainLast * 0.2 * std::cos(2.0 * kPi * frequencies[448] * t), 1e-5)
            << "chunk " << i;
    }
    for (std::size_t i = 901; i < workspace->weightedLeft.size(); ++i) {
        EXPECT_EQ(workspace->weightedLeft[i], 0.0) << "chunk " << i;
        EXPECT_EQ(workspace->weightedRight[i], 0.0) << "chunk " << i;
    }
}

}  // namespace
}  // namespace vorelspin
