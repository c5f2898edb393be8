// Which recordings the analysis takes, checked once before anything is
// allocated: the rate, then the sample format the header describes. The
// buffers then follow the header: 176.4 and 192 kHz recordings are analysed
// like any other, and the sizes stay well inside their types (768,000 x 10
// frames of at most 65,535 bytes is 5.0e11, a 64-bit figure; the slice that
// is allocated is at most kLargestBlockRead).
#include <algorithm>
#include <memory>
#include <optional>

#include "input/block_loader.h"

namespace vorelspin {
namespace {

// The Block Align bytes of a frame are Number of Channels samples of equal
// size. Integer samples may carry fewer bits than their bytes hold (20 bits
// in 3 bytes, 12 in 2) but must need every byte; float samples fill theirs.
std::optional<SampleEncoding> encodingOf(std::int32_t audioFormat, std::int32_t sampleBytes,
                                         std::int32_t bitsPerSample) {
    constexpr std::int32_t kPcm = 1;
    constexpr std::int32_t kIeeeFloat = 3;
    const bool fillsItsBytes =
        bitsPerSample > 8 * (sampleBytes - 1) && bitsPerSample <= 8 * sampleBytes;
    if (audioFormat == kPcm && fillsItsBytes) {
        switch (sampleBytes) {
            case 1:
                return SampleEncoding::unsigned8;
            case 2:
                return SampleEncoding::signed16;
            case 3:
                return SampleEncoding::signed24;
            case 4:
                return SampleEncoding::signed32;
            default:
                return std::nullopt;
        }
    }
    if (audioFormat == kIeeeFloat && bitsPerSample == 8 * sampleBytes) {
        switch (sampleBytes) {
            case 4:
                return SampleEncoding::float32;
            case 8:
                return SampleEncoding::float64;
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<FrameLayout> frameLayoutOf(const WavHeader& header) {
    const std::int32_t channels = header.numberOfChannels;
    if (channels < 1 || header.blockAlign % channels != 0) {
        return std::nullopt;
    }
    FrameLayout layout;
    layout.frameBytes = header.blockAlign;
    layout.sampleBytes = header.blockAlign / channels;
    layout.rightOffset = channels == 1 ? 0 : layout.sampleBytes;
    const auto encoding = encodingOf(header.audioFormat, layout.sampleBytes, header.bitsPerSample);
    if (!encoding) {
        return std::nullopt;
    }
    layout.encoding = *encoding;
    return layout;
}

void refuse(AnalysisWorkspace& workspace) {
    workspace.stop = RunStop::noAnalysis;
}

}  // namespace

void prepareBlockBuffers(AnalysisWorkspace& workspace) {
    const WavHeader& header = workspace.header;
    if (header.sampleRate < kMinimumSampleRate || header.sampleRate > kMaximumSampleRate) {
        std::fprintf(workspace.consoleOut,
                     "\nCannot analyse %d samples per sec with %d bytes per sample!\n",
                     header.sampleRate, header.bytesPerSample);
        refuse(workspace);
        return;
    }
    const std::optional<FrameLayout> layout = frameLayoutOf(header);
    if (!layout) {
        const std::int32_t sampleBytes =
            header.numberOfChannels > 0 ? header.blockAlign / header.numberOfChannels : 0;
        std::fprintf(workspace.consoleOut,
                     "\nCannot analyse audio format %d with %d channels of %d bytes!\n",
                     header.audioFormat, header.numberOfChannels, sampleBytes);
        refuse(workspace);
        return;
    }
    workspace.frameLayout = *layout;
    const auto frames = static_cast<std::size_t>(workspace.blockSize);
    const std::int64_t framesPerSlice = kLargestBlockRead / layout->frameBytes;
    const std::int64_t sliceBytes =
        std::min(workspace.blockBytes, framesPerSlice * layout->frameBytes);
    // Fresh block memory comes zeroed and sizing writes none of it: the first
    // touch of every page is left to the read and the decode. The three
    // buffers share one mapping.
    const auto rawBytes = static_cast<std::size_t>(sliceBytes);
    const std::size_t sampleBytes = frames * sizeof(double);
    const auto memory = std::make_shared<SharedBlockMemory>(
        SharedBlockMemory::pieceBytes(rawBytes) + 2 * SharedBlockMemory::pieceBytes(sampleBytes));
    workspace.rawBlock =
        BlockBuffer<unsigned char>(rawBytes, BlockAllocator<unsigned char>(memory));
    workspace.leftSamples = BlockBuffer<double>(frames, BlockAllocator<double>(memory));
    workspace.rightSamples = BlockBuffer<double>(frames, BlockAllocator<double>(memory));
}

}  // namespace vorelspin
