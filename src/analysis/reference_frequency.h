// The test tone's mean frequency over the whole block.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// Scans both channels of the filtered block, prints their crossing spans and
// frequencies, and stores as f0_counter the frequency of the channel with the
// larger rms level (the right one when the levels are equal). Without a test
// tone every later figure would be a division by zero or the measure of
// noise, so a reference of 0, or a louder channel below -60 dBFS, ends the
// run before any result file is touched.
void findReferenceFrequency(AnalysisWorkspace& workspace);

}  // namespace vorelspin
