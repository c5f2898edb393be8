// The deviation series rebuilt through the weighting curve.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// Adds every spectrum line, scaled by its weighting gain, into weightedLeft
// and weightedRight at chunks 0..900. Runs once, on series that are still 0.0.
void buildWeightedSeries(AnalysisWorkspace& workspace);

}  // namespace vorelspin
