// The standard's frequency weighting of the speed deviation (0 dB at 4 Hz).
#pragma once

#include "meter/weighting/iir_filter.h"

namespace vorelspin::meter {

inline constexpr double kWeightingReferenceHz = 4.0;

// The weighting filter at a deviation sampled at sampleRate (above 1 kHz, so
// that the table's 200 Hz lies well below the Nyquist frequency).
FilterCascade designWeightingFilter(double sampleRate);

}  // namespace vorelspin::meter
