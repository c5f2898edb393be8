// The check that a float sample is a level a recorder can take.
#include "meter/wav/sample_decoding.h"

#include <cmath>

namespace vorelspin::meter {
namespace {

// 60 dB over full scale: the largest float sample taken for a level.
constexpr double kLargestFloatSample = 1000.0;

}  // namespace

// A NaN, an infinity or a level far beyond full scale is not one a recorder
// can have taken: it is a broken file or a bug in its writer, and one such
// sample would turn every figure of the measurement into NaN (squares
// overflow long before the largest double). Floats may go a little over full
// scale; sixty dB over it is no recording.
std::optional<std::size_t> firstSampleNotALevel(std::span<const double> samples,
                                                std::size_t channels,
                                                const std::vector<bool>& unchecked) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (!(std::fabs(samples[i]) <= kLargestFloatSample) &&
            (unchecked.empty() || !unchecked[i % channels])) {
            return i;
        }
    }
    return std::nullopt;
}

// The frame is named so that it can be found.
Failure sampleNotALevel(const std::string& source, double sample, std::uint64_t frame,
                        int channel) {
    const std::string what = std::isnan(sample)   ? std::string("NaN")
                             : std::isinf(sample) ? std::string("infinite")
                                                  : "over 1000 times full scale";
    return Failure{FailureKind::unmeasurable,
                   source + ": sample at frame " + std::to_string(frame) + ", channel " +
                       std::to_string(channel + 1) + " is " + what +
                       ": a float recording must hold levels a recorder takes"};
}

}  // namespace vorelspin::meter
