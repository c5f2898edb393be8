// The header reader, the block parameters, the start-time dialogue and the
// block buffers, on fuzzer-made headers and start answers. Besides the
// sanitizers, every accepted header must leave a block that the loader can
// fill and decode without leaving its buffers.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_input.h"
#include "input/block_loader.h"
#include "run/stages.h"
#include "run/start_time.h"
#include "run/workspace.h"

namespace {

using vorelspin::fuzz::require;

// The one name shared by setup, every fuzzer run and the exit handler. It is handed out by
// reference, so LLVMFuzzerInitialize can assign it; until then it is empty.
std::string& inputPath() {
    static std::string path;
    return path;
}

void removeInput() {
    std::remove(inputPath().c_str());
}

// Opened on the first call and kept for the life of the process, so the many runs share one stream
// and their prompts go nowhere.
std::FILE* console() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

void checkAcceptedStart(const vorelspin::AnalysisWorkspace& workspace) {
    const vorelspin::WavHeader& header = workspace.header;
    const double start = workspace.requestedStartTime;
    require(std::isfinite(start) && start >= 0.0, "an accepted start is a finite time from 0 on");
    // A duration that is not a number (Byte Rate 0 and no payload) refuses nothing.
    require(!(start > workspace.fileDuration - vorelspin::kEndMargin),
            "an accepted start leaves the end margin of file");
    // The bounds are open because the cast below truncates toward zero: 2147483647.9 still becomes
    // 2147483647. Beyond them the conversion to 32 bits is undefined, so this check has to come
    // before it.
    const double pairProduct = static_cast<double>(header.sampleRate) * start;
    require(pairProduct > -2147483649.0 && pairProduct < 2147483648.0,
            "the pair index of an accepted start fits 32 bits");
    // At Sample Rate 44100 a start of 1.50001 s gives 66150.441, hence pair 66150, and with Block
    // Align 4 the byte offset 264600. Widening the index again makes the multiplication 64-bit,
    // since a large index times Block Align can pass 32 bits.
    const auto pairIndex = static_cast<std::int64_t>(static_cast<std::int32_t>(pairProduct));
    require(workspace.startByteOffset == header.blockAlign * pairIndex,
            "the byte offset is Block Align times the truncated pair index");
}

void checkPreparedBlock(const vorelspin::AnalysisWorkspace& workspace) {
    const vorelspin::WavHeader& header = workspace.header;
    const vorelspin::FrameLayout& layout = workspace.frameLayout;
    require(header.sampleRate >= vorelspin::kMinimumSampleRate &&
                header.sampleRate <= vorelspin::kMaximumSampleRate,
            "only supported rates reach the loader");
    require(layout.encoding != vorelspin::SampleEncoding::none,
            "only accepted formats reach the loader");
    require(layout.frameBytes == header.blockAlign && header.numberOfChannels >= 1 &&
                layout.sampleBytes * header.numberOfChannels == header.blockAlign,
            "a frame is Number of Channels samples of Block Align bytes");
    // For 16-bit stereo, samples of 2 bytes in frames of 4, the offset may be at most 2. With one
    // channel the sample fills the frame, which leaves 0 as the only offset.
    require(layout.rightOffset >= 0 && layout.rightOffset + layout.sampleBytes <= layout.frameBytes,
            "the right sample lies inside its frame");
    require(workspace.pairRate == header.sampleRate, "the pair rate is the accepted Sample Rate");
    require(workspace.startByteOffset >= 0, "the loader never seeks before the payload");
    require(workspace.blockSize ==
                static_cast<std::int32_t>(vorelspin::kBlockSeconds) * header.sampleRate,
            "the block is ten seconds of frames");
    require(
        workspace.blockBytes == static_cast<std::int64_t>(workspace.blockSize) * header.blockAlign,
        "the block is blockSize frames of Block Align bytes");
    // Unlike the two channel buffers, which span the block, the raw buffer may be smaller than the
    // block: its size is capped by the block's bytes and by kLargestBlockRead.
    const std::size_t slice = workspace.rawBlock.size();
    require(slice > 0 && slice % static_cast<std::size_t>(layout.frameBytes) == 0,
            "the raw block holds whole frames");
    require(slice <= static_cast<std::size_t>(workspace.blockBytes) &&
                static_cast<std::int64_t>(slice) <= vorelspin::kLargestBlockRead,
            "the raw block is one slice of the block, never more");
    const auto frames = static_cast<std::size_t>(workspace.blockSize);
    require(workspace.leftSamples.size() == frames && workspace.rightSamples.size() == frames,
            "both channels hold the block");
    // The chunk windows' last index must be inside the block.
    const double lastChunkEnd = vorelspin::kLastChunkWindowEnd / workspace.sampleInterval;
    // Strictly less, because a block of 441000 frames ends at index 440999.
    require(lastChunkEnd < static_cast<double>(workspace.blockSize),
            "every chunk window lies inside the block");
}

}  // namespace

// libFuzzer calls this once, before the first input. A single temporary file is created here and
// rewritten for each input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern =
        std::string(folder != nullptr ? folder : "/tmp") + "/vorelspin-fuzz-header-XXXXXX";
    // mkstemp replaces the X's in place, so `pattern` holds the real name afterwards. The
    // descriptor is not needed, as later writes go by path.
    const int descriptor = mkstemp(pattern.data());
    require(descriptor >= 0, "a temporary input file can be created");
    close(descriptor);
    // Assigned before atexit is called: exit handlers and static destructors run in reverse order,
    // so removeInput still finds the string alive.
    inputPath() = pattern;
    std::atexit(removeInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vorelspin::fuzz::FuzzInput input = vorelspin::fuzz::splitFuzzInput(data, size);
    require(vorelspin::fuzz::writeWholeFile(inputPath(), input.wav, input.wavSize),
            "the input file can be written");
    std::FILE* answers = vorelspin::fuzz::openAnswers(input.answers);
    require(answers != nullptr, "the answers can be opened");

    // A fresh workspace for each input, so no result depends on the inputs before it.
    auto workspace = std::make_unique<vorelspin::AnalysisWorkspace>();
    workspace->consoleIn = answers;
    workspace->consoleOut = console();
    workspace->inputPath = inputPath();

    using vorelspin::RunStop;
    const bool started = vorelspin::runStagesThrough(*workspace, vorelspin::askStartTime);
    require(!workspace->fileOperationFailed, "a regular file is always read");
    require(workspace->inputStream == nullptr, "the header reader closes the input");
    // Exactly four characters are taken, so the comparison needs no terminator after the ID. An
    // accepted header may still end without a start, which is why `started` is checked separately.
    const bool accepted = std::string(workspace->header.subchunk2ID, 4) == "data";
    require(accepted || (workspace->fileDuration == 0.0 && workspace->pairRate == 0),
            "a rejected header has no duration and no pair rate");
    // Holds both ways: a stage that fails without setting a stop is caught, as is a stop that the
    // return value hides.
    require(started == (workspace->stop == RunStop::none),
            "the stages stop only when one ends the run");
    if (started) {
        checkAcceptedStart(*workspace);
        if (vorelspin::runStages(*workspace, vorelspin::prepareBlockBuffers,
                                 vorelspin::prepareBlockBuffers)) {
            checkPreparedBlock(*workspace);
        }
    }
    // Reached by stopped and completed runs alike, so streams do not pile up over a long session.
    std::fclose(answers);
    return 0;
}
