// Loads the ten-second block of sample pairs and measures its levels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/workspace.h"

namespace vorelspin {

// Bytes that one decoded pair takes in rawBlock: Bytes per sample 3 is
// decoded as 24-bit pairs, every other size as 16-bit pairs, whatever the
// read size says.
inline std::size_t decodedPairBytes(std::int32_t bytesPerSample) {
    return bytesPerSample == 3 ? 6u : 4u;
}

// Reads blockBytes from byte 44 + startByteOffset into rawBlock in one read,
// decodes blockSize pairs into leftSamples and rightSamples and sets the dc
// and rms figures of the unfiltered block. Returns false, after one message,
// when the input cannot be reopened or the seek fails.
[[nodiscard]] bool loadBlock(AnalysisWorkspace& workspace);

}  // namespace vorelspin
