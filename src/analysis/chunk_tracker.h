// The speed deviation of each 10 ms chunk of the block.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// Measures every chunk from 0.5 s into the block while the accumulated start
// stays below 9.51 s, filling rateLeft and rateRight.
void trackChunks(AnalysisWorkspace& workspace);

// Measures the window of `length` seconds at chunkStart and stores both
// channels' deviation from f0_counter, in percent, at chunkIndex.
void measureChunk(AnalysisWorkspace& workspace, double length);

}  // namespace vorelspin
