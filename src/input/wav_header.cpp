// The header is read byte by byte at fixed positions, and each field is
// printed the moment it has been read: the report shows what a damaged or
// non-canonical file holds at every position, not what it ought to hold.
#include "input/wav_header.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "files/open_file.h"

namespace vorelspin {
namespace {

// A byte past the end of a short file reads as 0, so a file that ends before
// byte 40 never completes "data".
std::uint32_t readByte(AnalysisWorkspace& workspace) {
    const int byte = std::fgetc(workspace.inputStream.get());
    return byte == EOF ? 0u : static_cast<std::uint32_t>(byte);
}

void readIdentifier(AnalysisWorkspace& workspace, char (&identifier)[5]) {
    for (int position = 0; position < 4; ++position) {
        identifier[position] = static_cast<char>(readByte(workspace));
    }
    identifier[4] = '\0';
}

std::int32_t readLittleEndian16(AnalysisWorkspace& workspace) {
    const std::uint32_t low = readByte(workspace);
    const std::uint32_t high = readByte(workspace);
    return static_cast<std::int32_t>(low + 256u * high);
}

// A read that failed, as opposed to a file that ended, ends the run with one
// message: a directory opens but cannot be read, and a failing device must not
// pass for a short file.
bool reportReadError(AnalysisWorkspace& workspace) {
    if (!std::ferror(workspace.inputStream.get())) {
        return false;
    }
    std::fprintf(workspace.consoleOut, "Cannot read %s: %s\n", workspace.inputPath.c_str(),
                 std::strerror(errno));
    workspace.inputStream.reset();
    workspace.fileOperationFailed = true;
    workspace.stop = RunStop::noAnalysis;
    return true;
}

// All four bytes count, an embedded NUL among them.
bool identifiesWavData(const char (&identifier)[5]) {
    return std::string_view(identifier, 4) == "data";
}

std::int32_t readLittleEndian32(AnalysisWorkspace& workspace) {
    const std::uint32_t b0 = readByte(workspace);
    const std::uint32_t b1 = readByte(workspace);
    const std::uint32_t b2 = readByte(workspace);
    const std::uint32_t b3 = readByte(workspace);
    // Modular conversion: a last byte of 0x80 or more makes the value negative.
    return static_cast<std::int32_t>(b0 + (b1 << 8) + (b2 << 16) + (b3 << 24));
}

}  // namespace

void readWavHeader(AnalysisWorkspace& workspace) {
    std::FILE* out = workspace.consoleOut;
    workspace.inputStream.reset(files::openFile(workspace.inputPath, "rb"));
    if (!workspace.inputStream) {
        std::fprintf(out, "Cannot open %s: %s\n", workspace.inputPath.c_str(),
                     std::strerror(errno));
        workspace.fileOperationFailed = true;
        workspace.stop = RunStop::noAnalysis;
        return;
    }

    WavHeader& header = workspace.header;
    readIdentifier(workspace, header.chunkID);
    // Checked before the first line, so an unreadable file gets no report.
    if (reportReadError(workspace)) {
        return;
    }
    std::fprintf(out, "ChunkID = %s\n", header.chunkID);
    header.chunkSize = readLittleEndian32(workspace);
    std::fprintf(out, "Chunk Size = %d\n", header.chunkSize);
    readIdentifier(workspace, header.format);
    std::fprintf(out, "Format = %s\n\n", header.format);

    readIdentifier(workspace, header.subchunk1ID);
    std::fprintf(out, "Subchunk1ID = %s\n", header.subchunk1ID);
    header.subchunk1Size = readLittleEndian32(workspace);
    std::fprintf(out, "Subchunk1Size = %d [should be 16 for LPCM]\n", header.subchunk1Size);
    header.audioFormat = readLittleEndian16(workspace);
    std::fprintf(out, "AudioFormat = %d [should be 1 for LPCM]\n", header.audioFormat);
    header.numberOfChannels = readLittleEndian16(workspace);
    std::fprintf(out, "Number of Channels = %d\n", header.numberOfChannels);
    header.sampleRate = readLittleEndian32(workspace);
    std::fprintf(out, "Sample Rate = %d Samples per sec\n", header.sampleRate);
    header.byteRate = readLittleEndian32(workspace);
    std::fprintf(out, "Byte Rate = %d Bytes per sec\n", header.byteRate);
    header.blockAlign = readLittleEndian16(workspace);
    std::fprintf(out, "Block Align = %d\n\n", header.blockAlign);
    header.bitsPerSample = readLittleEndian16(workspace);
    std::fprintf(out, "Bits per sample = %d\n", header.bitsPerSample);
    // From Bits per sample alone, remainder dropped: 20 bits give 2, 4 give 0.
    header.bytesPerSample = header.bitsPerSample / 8;
    std::fprintf(out, "Bytes per sample = %d\n\n", header.bytesPerSample);

    readIdentifier(workspace, header.subchunk2ID);
    std::fprintf(out, "Subchunk2ID = %s\n", header.subchunk2ID);
    header.subchunk2Size = readLittleEndian32(workspace);
    std::fprintf(out, "Subchunk2Size = %d [Number of Data payload bytes]\n\n",
                 header.subchunk2Size);
    if (reportReadError(workspace)) {
        return;
    }

    workspace.fileDuration = 0.0;
    if (identifiesWavData(header.subchunk2ID)) {
        std::fprintf(out, "WAV data start located OK\n");
        workspace.pairRate = header.sampleRate;
        if (header.numberOfChannels == 1) {
            std::fprintf(out, "MONO Samples per sec = %d\n", header.sampleRate);
        } else {
            std::fprintf(out, "Sample pairs per sec = %d\n", header.sampleRate);
        }
        // A Byte Rate of 0 gives an IEEE infinity or NaN here, by design.
        workspace.fileDuration =
            static_cast<double>(header.subchunk2Size) / static_cast<double>(header.byteRate);
        std::fprintf(out, "Duration = %6.4lf sec\n\n", workspace.fileDuration);
    } else {
        std::fprintf(out, "Not identified as WAV data!\n");
    }
    workspace.inputStream.reset();
}

}  // namespace vorelspin
