// The block buffers sized from the header, and the ten-second block of frames
// loaded into them with its levels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/workspace.h"

namespace vorelspin {

inline constexpr std::int32_t kMinimumSampleRate = 8000;
inline constexpr std::int32_t kMaximumSampleRate = 768000;

// The block is read in slices of whole frames of at most this many bytes:
// every stereo block up to 768 kHz of 32-bit samples, and 64-bit float
// stereo up to 384 kHz, is one read; a file of many channels (up to 65,535
// bytes a frame) does not need a buffer of half a terabyte.
inline constexpr std::int64_t kLargestBlockRead = std::int64_t{1} << 26;

// Refuses, with a message, a header whose rate or sample format the analysis
// does not support, and ends the run; otherwise sets frameLayout and
// allocates rawBlock (one slice), leftSamples and rightSamples once, zeroed.
void prepareBlockBuffers(AnalysisWorkspace& workspace);

// Reads blockBytes from byte 44 + startByteOffset, slice by slice into
// rawBlock, decodes the first two samples of each of the blockSize frames
// (the first twice in a one-channel file) into leftSamples and rightSamples
// and sets the dc and rms figures of the unfiltered block. Frames the file
// does not hold are silence. When the input cannot be reopened, sought or
// read: one message, fileOperationFailed, and the run ends.
void loadBlock(AnalysisWorkspace& workspace);

}  // namespace vorelspin
