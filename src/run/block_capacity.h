// Which headers the analysis supports, and the block buffers sized from them.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

inline constexpr std::int32_t kMinimumSampleRate = 8000;
inline constexpr std::int32_t kMaximumSampleRate = 768000;
inline constexpr std::int32_t kMaximumBytesPerSample = 4;

// Refuses, with a message, a header whose rate or sample size the analysis
// does not support; otherwise allocates rawBlock, leftSamples and rightSamples
// once, zeroed, for the whole block. Returns true when the block may be loaded.
bool prepareBlockBuffers(AnalysisWorkspace& workspace);

}  // namespace vorelspin
