// The block parameters and the start-time dialogue.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// blockSize, blockBytes, sampleInterval and the block duration from the
// header, printed whether or not the header was accepted.
void deriveBlockParameters(AnalysisWorkspace& workspace);

// Prompts for the start time, validates it against the file duration and sets
// startByteOffset; a start that is refused ends the run.
void askStartTime(AnalysisWorkspace& workspace);

}  // namespace vorelspin
