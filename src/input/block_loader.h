// Loads the ten-second block of sample pairs and measures its levels.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// Reads blockBytes from byte 44 + startByteOffset into rawBlock in one read,
// decodes blockSize pairs into leftSamples and rightSamples and sets the dc
// and rms figures of the unfiltered block. Returns false, after one message,
// when the input cannot be reopened or the seek fails.
[[nodiscard]] bool loadBlock(AnalysisWorkspace& workspace);

}  // namespace vorelspin
