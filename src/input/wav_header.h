// Reads and reports the canonical 44-byte header of the input file.
#pragma once

#include <cstdint>

#include "run/workspace.h"

namespace vorelspin {

// Opens inputPath, reads and prints the fourteen header fields into the
// WavHeader, closes the file and returns the file duration in seconds (0.0
// when bytes 36-39 do not read "data"). A file that cannot be opened or read
// gets one message instead of the report and sets fileOperationFailed.
double readWavHeader(AnalysisWorkspace& workspace);

// The next four bytes of the workspace's input stream as one little-endian
// value, held as signed 32-bit.
std::int32_t readLittleEndian32(AnalysisWorkspace& workspace);

}  // namespace vorelspin
