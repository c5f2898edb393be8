// The spectrum of both speed deviation series, written to Spectra.csv.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// Evaluates 449 lines 1/9 Hz apart over chunks 0..900, stores each line's
// frequency and sine and cosine coefficients per channel, and writes one row
// per line of frequency, both amplitudes and both weighted amplitudes.
void spectrumOfVariations(AnalysisWorkspace& workspace);

}  // namespace vorelspin
