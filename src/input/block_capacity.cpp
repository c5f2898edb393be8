// The buffers follow the header instead of a fixed 96 kHz capacity, so 176.4
// and 192 kHz recordings are analysed too. The limits keep every size well
// inside 32 bits: 768,000 x 10 x 4 x 2 bytes is 61,440,000.
#include <algorithm>

#include "input/block_loader.h"

namespace vorelspin {

void prepareBlockBuffers(AnalysisWorkspace& workspace) {
    const WavHeader& header = workspace.header;
    const bool supported = header.sampleRate >= kMinimumSampleRate &&
                           header.sampleRate <= kMaximumSampleRate && header.bytesPerSample >= 1 &&
                           header.bytesPerSample <= kMaximumBytesPerSample;
    if (!supported) {
        std::fprintf(workspace.consoleOut,
                     "\nCannot analyse %d samples per sec with %d bytes per sample!\n",
                     header.sampleRate, header.bytesPerSample);
        workspace.stop = RunStop::noAnalysis;
        return;
    }
    const auto pairs = static_cast<std::size_t>(workspace.blockSize);
    // A short read leaves the bytes it did not fill at zero: the decoder always
    // covers the whole block, so rawBlock holds at least a full decoded block.
    const std::size_t rawBytes = std::max(static_cast<std::size_t>(workspace.blockBytes),
                                          pairs * decodedPairBytes(header.bytesPerSample));
    // Fresh block memory comes zeroed and sizing writes none of it: the first
    // touch of every page is left to the read and the decode.
    workspace.rawBlock = BlockBuffer<unsigned char>(rawBytes);
    workspace.leftSamples = BlockBuffer<double>(pairs);
    workspace.rightSamples = BlockBuffer<double>(pairs);
}

}  // namespace vorelspin
