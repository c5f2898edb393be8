// The Veusz plot document TwoPolars.vsz with its footer.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// Asks for the number of rotations, writes the datasets r, r2 and theta and
// appends the text of PolarFooter from applicationDirectory.
void writePolarDocument(AnalysisWorkspace& workspace);

}  // namespace vorelspin
