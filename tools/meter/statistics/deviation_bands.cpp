// The meter's bands, designed from the deviation rate of each recording.
#include "meter/statistics/deviation_bands.h"

#include "meter/weighting/weighting_filter.h"

namespace vorelspin::meter {

// Splits one stream of deviation samples into five filtered signals, one sample at a time. The
// weighted and drift paths take the raw deviation, while wow and flutter are split from the
// unweighted output and so inherit its band limits. The filters carry state between calls, so
// samples must arrive in order, with one object per stream.
DeviationBands::DeviationBands(double deviationRate)
    : weighting(designWeightingFilter(deviationRate)),
      unweighted(designButterworthHighPass(kUnweightedHighPassOrder, kUnweightedHighPassHz,
                                           deviationRate)),
      wow(designButterworthLowPass(kWowFlutterOrder, kWowFlutterSplitHz, deviationRate)),
      flutter(designButterworthHighPass(kWowFlutterOrder, kWowFlutterSplitHz, deviationRate)),
      drift(designButterworthHighPass(2, kDriftLowHz, deviationRate)) {
    unweighted.append(
        designButterworthLowPass(kUnweightedLowPassOrder, kUnweightedLowPassHz, deviationRate));
    drift.append(designButterworthLowPass(2, kDriftHighHz, deviationRate));
}

DeviationBands::Sample DeviationBands::process(double deviation) {
    Sample sample;
    sample.weighted = weighting.process(deviation);
    sample.unweighted = unweighted.process(deviation);
    // Needs sample.unweighted from this same call, so that filter must run first.
    sample.wow = wow.process(sample.unweighted);
    sample.flutter = flutter.process(sample.unweighted);
    sample.drift = drift.process(deviation);
    return sample;
}

}  // namespace vorelspin::meter
