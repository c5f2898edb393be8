// The deviation histograms, Histograms.csv and the 95 % limits.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// Bins the raw and weighted deviations of chunks 100..899, prints the counts,
// writes Histograms.csv and prints the narrowest symmetric band of whole bins
// that holds at least 95 % of each kind's values, or, when more than 5 % of a
// kind's values lie beyond the outermost bins, that its limit lies beyond.
void writeHistogramsAndLimits(AnalysisWorkspace& workspace);

}  // namespace vorelspin
