// The spectrum of both speed deviation series.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// Evaluates 449 lines 1/9 Hz apart over chunks 0..900 and stores each line's
// frequency, its sine and cosine coefficients and its plain and weighted
// amplitudes per channel, and the number of lines.
void spectrumOfVariations(AnalysisWorkspace& workspace);

}  // namespace vorelspin
