// Reads and reports the canonical 44-byte header of the input file.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// Opens inputPath, reads and prints the fourteen header fields into the
// WavHeader, closes the file and stores the file duration in seconds (0.0
// when bytes 36-39 do not read "data"). A file that cannot be opened or read
// gets one message instead of the report, sets fileOperationFailed and ends
// the run.
void readWavHeader(AnalysisWorkspace& workspace);

}  // namespace vorelspin
