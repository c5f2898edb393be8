// ratepercentVtime.csv and Polar.csv from deviation series injected into the
// workspace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "output/rate_tables.h"
#include "run/workspace.h"
#include "support/fixtures.h"

namespace vorelspin {
namespace {

using testing::CapturedConsole;
using testing::readLines;
using testing::splitFields;
using testing::TempDir;

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kRows = 899;  // chunks 1..899

// Series with values that binary fractions hold exactly, different in every
// series so that a swapped column shows; chunk 0 and chunks 900.. carry
// values no row may show.
struct Deviations {
    static double left(std::size_t n) { return 0.0625 * static_cast<double>(n); }
    static double right(std::size_t n) { return -0.125 * static_cast<double>(n); }
    static double weightedLeft(std::size_t n) { return 0.25 + 0.0625 * static_cast<double>(n); }
    static double weightedRight(std::size_t) { return -0.5; }
    static void fill(AnalysisWorkspace& workspace) {
        for (std::size_t n = 0; n < workspace.rateLeft.size(); ++n) {
            const bool written = n >= 1 && n <= kRows;
            workspace.rateLeft[n] = written ? left(n) : 1000.0;
            workspace.rateRight[n] = written ? right(n) : 1000.0;
            workspace.weightedLeft[n] = written ? weightedLeft(n) : 1000.0;
            workspace.weightedRight[n] = written ? weightedRight(n) : 1000.0;
        }
    }
};

struct TablesRun {
    TempDir folder;
    CapturedConsole console;
    std::unique_ptr<AnalysisWorkspace> workspace = std::make_unique<AnalysisWorkspace>();

    TablesRun() {
        workspace->outputDirectory = folder.path().string();
        console.attach(*workspace);
    }
    void write() { writeRateTables(*workspace); }
    std::vector<std::vector<std::string>> rows(const char* name) const {
        std::vector<std::vector<std::string>> result;
        for (const std::string& line : readLines(folder / name)) {
            result.push_back(splitFields(line));
        }
        return result;
    }
};

// n x 0.01 s with three decimals, six characters wide, built from the digits.
std::string timeField(std::size_t n) {
    const std::string hundredths = std::string(n % 100 < 10 ? "0" : "") + std::to_string(n % 100);
    const std::string text = std::to_string(n / 100) + "." + hundredths + "0";
    return std::string(text.size() < 6 ? 6 - text.size() : 0, ' ') + text;
}

TEST(RateTable, OneRowPerChunkFrom1To899WithTimeAndFourSeries) {
    TablesRun run;
    Deviations::fill(*run.workspace);
    run.write();
    EXPECT_EQ(run.console.text(),
              "Saving rate v time to " + (run.folder / "ratepercentVtime.csv").string() + "\n");

    const auto rows = run.rows("ratepercentVtime.csv");
    ASSERT_EQ(rows.size(), kRows);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::size_t n = r + 1;
        ASSERT_EQ(rows[r].size(), 5u) << "row " << n;
        EXPECT_EQ(rows[r][0], timeField(n));
        EXPECT_NEAR(std::stod(rows[r][1]), Deviations::left(n), 5e-5) << "row " << n;
        EXPECT_NEAR(std::stod(rows[r][2]), Deviations::right(n), 5e-5) << "row " << n;
        EXPECT_NEAR(std::stod(rows[r][3]), Deviations::weightedLeft(n), 5e-5) << "row " << n;
        EXPECT_NEAR(std::stod(rows[r][4]), Deviations::weightedRight(n), 5e-5) << "row " << n;
    }
    const std::vector<std::string> lines = readLines(run.folder / "ratepercentVtime.csv");
    EXPECT_EQ(lines.front(), " 0.010, 0.0625, -0.1250, 0.3125, -0.5000");
    EXPECT_EQ(lines.back(), " 8.990, 56.1875, -112.3750, 56.4375, -0.5000");
}

// The radius is 1 plus the sum of both channels (not their mean), the sine
// comes first, and row n sits at (n - 1) steps of 2 pi / 180.
TEST(PolarTable, PointsWrapOnceEvery180RowsAtOnePlusTheSum) {
    TablesRun run;
    Deviations::fill(*run.workspace);
    run.write();

    const auto rows = run.rows("Polar.csv");
    ASSERT_EQ(rows.size(), kRows);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::size_t n = r + 1;
        ASSERT_EQ(rows[r].size(), 4u) << "row " << n;
        const double angle = 2.0 * kPi / 180.0 * static_cast<double>(r);
        const double raw = 1.0 + Deviations::left(n) + Deviations::right(n);
        const double weighted = 1.0 + Deviations::weightedLeft(n) + Deviations::weightedRight(n);
        // Four decimals, plus the tiny drift of the accumulated angle.
        EXPECT_NEAR(std::stod(rows[r][0]), std::sin(angle) * raw, 1e-4) << "row " << n;
        EXPECT_NEAR(std::stod(rows[r][1]), std::cos(angle) * raw, 1e-4) << "row " << n;
        EXPECT_NEAR(std::stod(rows[r][2]), std::sin(angle) * weighted, 1e-4) << "row " << n;
        EXPECT_NEAR(std::stod(rows[r][3]), std::cos(angle) * weighted, 1e-4) << "row " << n;
    }
    EXPECT_EQ(readLines(run.folder / "Polar.csv").front(), "0.0000, 0.9375, 0.0000, 0.8125");
}

TEST(PolarTable, ZeroDeviationsLieOnTheUnitCircle) {
    TablesRun run;
    run.write();
    const auto rows = run.rows("Polar.csv");
    ASSERT_EQ(rows.size(), kRows);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), 4u) << "row " << r + 1;
        EXPECT_NEAR(std::hypot(std::stod(rows[r][0]), std::stod(rows[r][1])), 1.0, 1e-4)
            << "row " << r + 1;
        EXPECT_NEAR(std::hypot(std::stod(rows[r][2]), std::stod(rows[r][3])), 1.0, 1e-4)
            << "row " << r + 1;
    }
    const std::vector<std::string> lines = readLines(run.folder / "Polar.csv");
    EXPECT_EQ(lines[0], "0.0000, 1.0000, 0.0000, 1.0000");
    EXPECT_EQ(lines[180], "0.0000, 1.0000, 0.0000, 1.0000");
}

// The step is 0.03490658555206489 rad, slightly more than 2 pi / 180: after
// 180 steps the angle is past one turn by under 1e-7 rad. A radius of 500000
// makes that overshoot visible in the sine column of row 181.
TEST(PolarTable, Row181IsJustPastOneFullTurn) {
    TablesRun run;
    run.workspace->rateLeft[181] = 499999.0;
    run.write();
    const std::vector<std::string> row = splitFields(readLines(run.folder / "Polar.csv").at(180));
    ASSERT_EQ(row.size(), 4u);
    const double overshoot = 180.0 * 0.03490658555206489 - 2.0 * kPi;
    ASSERT_GT(overshoot, 0.0);
    ASSERT_LT(overshoot, 1e-7);
    EXPECT_NEAR(std::stod(row[0]), 500000.0 * overshoot, 2e-4);
    EXPECT_EQ(row[1], "500000.0000");
    EXPECT_EQ(row[2], "0.0000");
    EXPECT_EQ(row[3], "1.0000");
}

}  // namespace
}  // namespace vorelspin
