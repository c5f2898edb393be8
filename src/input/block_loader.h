// The block buffers sized from the header, and the ten-second block of sample
// pairs loaded into them with its levels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/workspace.h"

namespace vorelspin {

inline constexpr std::int32_t kMinimumSampleRate = 8000;
inline constexpr std::int32_t kMaximumSampleRate = 768000;
inline constexpr std::int32_t kMaximumBytesPerSample = 4;

// Bytes that one decoded pair takes in rawBlock: Bytes per sample 3 is
// decoded as 24-bit pairs, every other size as 16-bit pairs, whatever the
// read size says.
inline std::size_t decodedPairBytes(std::int32_t bytesPerSample) {
    return bytesPerSample == 3 ? 6u : 4u;
}

// Refuses, with a message, a header whose rate or sample size the analysis
// does not support, and ends the run; otherwise allocates rawBlock,
// leftSamples and rightSamples once, zeroed, for the whole block.
void prepareBlockBuffers(AnalysisWorkspace& workspace);

// Reads blockBytes from byte 44 + startByteOffset into rawBlock in one read,
// decodes blockSize pairs into leftSamples and rightSamples and sets the dc
// and rms figures of the unfiltered block. When the input cannot be reopened,
// sought or read: one message, fileOperationFailed, and the run ends.
void loadBlock(AnalysisWorkspace& workspace);

}  // namespace vorelspin
