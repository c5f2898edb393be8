// The weighted series is the Fourier series of the deviation on the 1/9 Hz
// grid, without its zero-frequency line, each line multiplied by its gain:
// the series' mean is deliberately not carried over.
#include "analysis/weighted_series.h"

#include <cmath>

#include "analysis/line_terms.h"
#include "analysis/weighting.h"

namespace vorelspin {

void buildWeightedSeries(AnalysisWorkspace& workspace) {
    std::size_t k = 0;
    double frequency = 0.0;
    LineTerms terms;
    do {
        frequency = workspace.spectrumFrequency[k];
        const double gain = weightingGain(frequency);
        // A product formed once per line, not a running sum of increments.
        const double increment = frequency * kRadiansPerChunkPerHz;
        const double sineLeft = gain * workspace.sineCoeffLeft[k];
        const double cosineLeft = gain * workspace.cosineCoeffLeft[k];
        const double sineRight = gain * workspace.sineCoeffRight[k];
        const double cosineRight = gain * workspace.cosineCoeffRight[k];
        evaluateLineTerms(increment, terms);
        for (std::size_t i = 0; i < terms.sine.size(); ++i) {
            const double sine = terms.sine[i];
            const double cosine = terms.cosine[i];
            workspace.weightedLeft[i] =
                workspace.weightedLeft[i] + (cosineLeft * cosine + sineLeft * sine);
            workspace.weightedRight[i] =
                workspace.weightedRight[i] + (cosineRight * cosine + sineRight * sine);
        }
        ++k;
    } while (frequency < kLastWeightedLineHz && k < workspace.spectrumFrequency.size());
}

}  // namespace vorelspin
