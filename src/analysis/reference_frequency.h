// The test tone's mean frequency over the whole block.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// Scans both channels of the filtered block, prints their crossing spans and
// frequencies, and returns the frequency of the channel with the larger rms
// level (the right one when the levels are equal).
double findReferenceFrequency(AnalysisWorkspace& workspace);

}  // namespace vorelspin
