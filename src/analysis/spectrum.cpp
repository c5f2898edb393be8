// The sums are evaluated term by term with sin and cos of an accumulated
// angle, evaluated afresh for every line: no table kept across lines, no
// recurrence and no fast transform, so every figure is the same on every
// run. Frequency and increment grow by repeated addition, and the loop's end
// is tested on the accumulated frequency: that yields 449 lines.
#include "analysis/spectrum.h"

#include <cmath>

#include "analysis/line_terms.h"
#include "analysis/weighting.h"

namespace vorelspin {

void spectrumOfVariations(AnalysisWorkspace& workspace) {
    std::fprintf(workspace.consoleOut, "Now doing spectrum of variations - please wait...\n");
    std::size_t k = 0;
    double frequency = kLineSpacingHz;
    double increment = kAngleStepPerLine;
    LineTerms terms;
    do {
        evaluateLineTerms(increment, terms);
        double sineLeft = 0.0;
        double cosineLeft = 0.0;
        double sineRight = 0.0;
        double cosineRight = 0.0;
        for (std::size_t i = 0; i < terms.sine.size(); ++i) {
            sineLeft = sineLeft + workspace.rateLeft[i] * terms.sine[i];
            cosineLeft = cosineLeft + workspace.rateLeft[i] * terms.cosine[i];
            sineRight = sineRight + workspace.rateRight[i] * terms.sine[i];
            cosineRight = cosineRight + workspace.rateRight[i] * terms.cosine[i];
        }
        // The amplitudes come from the unscaled sums, then scaled: scaling the
        // coefficients first would round differently.
        const double amplitudeLeft =
            std::sqrt(cosineLeft * cosineLeft + sineLeft * sineLeft) * kCoefficientScale;
        const double amplitudeRight =
            std::sqrt(cosineRight * cosineRight + sineRight * sineRight) * kCoefficientScale;
        const double gain = weightingGain(frequency);
        workspace.spectrumFrequency[k] = frequency;
        workspace.sineCoeffLeft[k] = sineLeft * kCoefficientScale;
        workspace.cosineCoeffLeft[k] = cosineLeft * kCoefficientScale;
        workspace.sineCoeffRight[k] = sineRight * kCoefficientScale;
        workspace.cosineCoeffRight[k] = cosineRight * kCoefficientScale;
        workspace.amplitudeLeft[k] = amplitudeLeft;
        workspace.amplitudeRight[k] = amplitudeRight;
        workspace.weightedAmplitudeLeft[k] = gain * amplitudeLeft;
        workspace.weightedAmplitudeRight[k] = gain * amplitudeRight;
        frequency = frequency + kLineSpacingHz;
        increment = increment + kAngleStepPerLine;
        ++k;
    } while (frequency < kSpectrumEndHz);
    workspace.spectrumLineCount = static_cast<std::int32_t>(k);
}

}  // namespace vorelspin
