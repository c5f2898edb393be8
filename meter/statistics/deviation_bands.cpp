// The meter's bands, designed from the deviation rate of each recording.
#include "meter/statistics/deviation_bands.h"

#include "meter/weighting/weighting_filter.h"

namespace vorelspin::meter {

// Designs the filters for one deviation rate and runs the deviation through them sample by sample.
// The weighting and the unweighted band both take the raw deviation; wow and flutter take the
// unweighted result. The filters are recursive, so samples must come in order, with separate bands
// for each recording.
DeviationBands::DeviationBands(double deviationRate)
    : weighting(designWeightingFilter(deviationRate)),
      unweighted(designButterworthHighPass(kUnweightedHighPassOrder, kUnweightedHighPassHz,
                                           deviationRate)),
      wow(designButterworthLowPass(kWowFlutterOrder, kWowFlutterSplitHz, deviationRate)),
      flutter(designButterworthHighPass(kWowFlutterOrder, kWowFlutterSplitHz, deviationRate)) {
    unweighted.append(
        designButterworthLowPass(kUnweightedLowPassOrder, kUnweightedLowPassHz, deviationRate));
}

FilterCascade designDriftBand(double rate) {
    FilterCascade band = designButterworthHighPass(2, kDriftLowHz, rate);
    band.append(designButterworthLowPass(2, kDriftHighHz, rate));
    return band;
}

DeviationBands::Sample DeviationBands::process(double deviation) {
    Sample sample;
    sample.weighted = weighting.process(deviation);
    sample.unweighted = unweighted.process(deviation);
    // Fed from the unweighted sample, not the deviation, so that the two powers add up to the
    // unweighted one.
    sample.wow = wow.process(sample.unweighted);
    sample.flutter = flutter.process(sample.unweighted);
    return sample;
}

}  // namespace vorelspin::meter
