// Chunk 0 and the last two chunks are left out of both tables. The time
// column counts on the chunk grid (row n shows n x 0.01 s), not from the start
// of the file.
#include "output/rate_tables.h"

#include <cmath>
#include <string>

#include "output/result_file.h"

namespace vorelspin {
namespace {

// Slightly more than 2 pi / 180: 180 rows make one turn to within 1e-7 rad.
constexpr double kPolarStep = 0.03490658555206489;
// The time column is "%6.3lf": seconds to the millisecond, where the
// deviations have four decimals.
constexpr int kTimeDecimals = 3;

}  // namespace

void writeRateTables(AnalysisWorkspace& workspace) {
    const std::string ratePath = workspace.outputDirectory + "/ratepercentVtime.csv";
    std::fprintf(workspace.consoleOut, "Saving rate v time to %s\n", ratePath.c_str());
    writeResultFile(workspace, "ratepercentVtime.csv", [&](ResultText& file) {
        for (int n = kFirstTableChunk; n <= kLastTableChunk; ++n) {
            const auto i = static_cast<std::size_t>(n);
            file.field(static_cast<double>(n) * 0.01, ResultText::kTableWidth, kTimeDecimals);
            file.append(", ");
            file.rowEnd({workspace.rateLeft[i], workspace.rateRight[i], workspace.weightedLeft[i],
                         workspace.weightedRight[i]});
        }
    });

    // The radius is 1.0 plus the sum of both channels, not their mean.
    writeResultFile(workspace, "Polar.csv", [&](ResultText& file) {
        double angle = 0.0;
        for (int n = kFirstTableChunk; n <= kLastTableChunk; ++n) {
            const auto i = static_cast<std::size_t>(n);
            const double raw = workspace.rateLeft[i] + workspace.rateRight[i] + 1.0;
            const double weighted = workspace.weightedLeft[i] + workspace.weightedRight[i] + 1.0;
            file.rowEnd({std::sin(angle) * raw, std::cos(angle) * raw, std::sin(angle) * weighted,
                         std::cos(angle) * weighted});
            angle = angle + kPolarStep;
        }
    });
}

}  // namespace vorelspin
