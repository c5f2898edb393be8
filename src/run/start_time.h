// The block parameters and the start-time dialogue.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// blockSize, blockBytes, sampleInterval and the block duration from the
// header, printed whether or not the header was accepted.
void deriveBlockParameters(AnalysisWorkspace& workspace);

// Prompts for the start time, validates it against the file duration and sets
// startByteOffset. Returns true when the block may be loaded from there.
bool askStartTime(AnalysisWorkspace& workspace);

}  // namespace vorelspin
