// Spectra.csv: the spectrum lines of both channels.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// Writes one row per spectrum line: frequency, both amplitudes and both
// weighted amplitudes.
void writeSpectrumTable(AnalysisWorkspace& workspace);

}  // namespace vorelspin
