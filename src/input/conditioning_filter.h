// The 200 Hz first-order high-pass that conditions the block.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// Filters leftSamples and rightSamples in place, from index 1 on.
void applyConditioningFilter(AnalysisWorkspace& workspace);

}  // namespace vorelspin
