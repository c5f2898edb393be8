// The weighted series is the Fourier series of the deviation on the 1/9 Hz
// grid, without its zero-frequency line, each line multiplied by its gain:
// the series' mean is deliberately not carried over.
#include "analysis/weighted_series.h"

#include <cmath>

#include "analysis/weighting.h"

namespace vorelspin {

void buildWeightedSeries(AnalysisWorkspace& workspace) {
    std::size_t k = 0;
    double frequency = 0.0;
    do {
        frequency = workspace.spectrumFrequency[k];
        const double gain = weightingGain(frequency);
        // A product formed once per line, not a running sum of increments.
        const double increment = frequency * kRadiansPerChunkPerHz;
        const double sineLeft = gain * workspace.sineCoeffLeft[k];
        const double cosineLeft = gain * workspace.cosineCoeffLeft[k];
        const double sineRight = gain * workspace.sineCoeffRight[k];
        const double cosineRight = gain * workspace.cosineCoeffRight[k];
        double angle = 0.0;
        for (int i = 0; i < kSpectrumTerms; ++i) {
            const double sine = std::sin(angle);
            const double cosine = std::cos(angle);
            const auto index = static_cast<std::size_t>(i);
            workspace.weightedLeft[index] =
                workspace.weightedLeft[index] + (cosineLeft * cosine + sineLeft * sine);
            workspace.weightedRight[index] =
                workspace.weightedRight[index] + (cosineRight * cosine + sineRight * sine);
            angle = angle + increment;
        }
        ++k;
    } while (frequency < kLastWeightedLineHz && k < workspace.spectrumFrequency.size());
}

}  // namespace vorelspin
