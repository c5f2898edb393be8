// The sums are evaluated term by term with sin and cos of an accumulated
// angle: no table, recurrence or fast transform, so every figure is the same
// on every run. Frequency and increment grow by repeated addition, and the
// loop's end is tested on the accumulated frequency: that yields 449 lines.
#include "analysis/spectrum.h"

#include <array>
#include <cmath>

#include "analysis/weighting.h"
#include "output/result_file.h"

namespace vorelspin {
namespace {

constexpr double kLineSpacingHz = 0.1111111111111111;  // 1/9 Hz
constexpr double kSpectrumEndHz = 50.0;
// 2 x 3.1415927 / 900: the phase that 1/9 Hz advances in one 10 ms chunk.
constexpr double kAngleStepPerLine = 0.006981317111111111;
// Chunk indices 0..900: 901 terms, although the scale counts 900.
constexpr int kTerms = 901;
constexpr double kCoefficientScale = 0.0022222222222222222;  // 2/900

struct SpectrumRow {
    double frequency;
    double amplitudeLeft;
    double amplitudeRight;
    double gain;
};

}  // namespace

void spectrumOfVariations(AnalysisWorkspace& workspace) {
    std::fprintf(workspace.consoleOut, "Now doing spectrum of variations - please wait...\n");
    std::array<SpectrumRow, kSeriesCapacity> rows{};
    int lineCount = 0;
    double frequency = kLineSpacingHz;
    double increment = kAngleStepPerLine;
    do {
        double sineLeft = 0.0;
        double cosineLeft = 0.0;
        double sineRight = 0.0;
        double cosineRight = 0.0;
        double angle = 0.0;
        for (int i = 0; i < kTerms; ++i) {
            const double sine = std::sin(angle);
            const double cosine = std::cos(angle);
            const auto index = static_cast<std::size_t>(i);
            sineLeft = sineLeft + workspace.rateLeft[index] * sine;
            cosineLeft = cosineLeft + workspace.rateLeft[index] * cosine;
            sineRight = sineRight + workspace.rateRight[index] * sine;
            cosineRight = cosineRight + workspace.rateRight[index] * cosine;
            angle = angle + increment;
        }
        const auto k = static_cast<std::size_t>(lineCount);
        rows[k] = {frequency,
                   std::sqrt(cosineLeft * cosineLeft + sineLeft * sineLeft) * kCoefficientScale,
                   std::sqrt(cosineRight * cosineRight + sineRight * sineRight) * kCoefficientScale,
                   weightingGain(frequency)};
        workspace.spectrumFrequency[k] = frequency;
        workspace.sineCoeffLeft[k] = sineLeft * kCoefficientScale;
        workspace.cosineCoeffLeft[k] = cosineLeft * kCoefficientScale;
        workspace.sineCoeffRight[k] = sineRight * kCoefficientScale;
        workspace.cosineCoeffRight[k] = cosineRight * kCoefficientScale;
        frequency = frequency + kLineSpacingHz;
        increment = increment + kAngleStepPerLine;
        ++lineCount;
    } while (frequency < kSpectrumEndHz);

    // The coefficients above do not depend on the file: a failed write loses
    // the table only.
    writeResultFile(workspace, "Spectra.csv", [&](ResultText& file) {
        for (int k = 0; k < lineCount; ++k) {
            const SpectrumRow& row = rows[static_cast<std::size_t>(k)];
            file.print("%6.4lf, ", row.frequency);
            file.print("%6.4lf, %6.4lf, ", row.amplitudeLeft, row.amplitudeRight);
            file.print("%6.4lf, %6.4lf\n", row.gain * row.amplitudeLeft,
                       row.gain * row.amplitudeRight);
        }
    });
}

}  // namespace vorelspin
