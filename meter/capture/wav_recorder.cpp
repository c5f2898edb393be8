// The recording of a live session, written as the audio arrives. Its header
// is laid down first with the sizes unset and room kept for a ds64:
//
//   RIFF <unset> WAVE | JUNK <28> | fmt  <n> ... | data <unset> audio...
//
// so that a session killed at any moment leaves a file the reader takes as
// a recording whose writer left its sizes unset. finish() writes the true
// sizes over them, or, past 4 GiB, turns RIFF into RF64 and the JUNK into
// the ds64 that holds the 64-bit sizes (EBU Tech 3306 reserves the room this
// way, so that a file becomes RF64 without moving its audio). A device or
// pipe cannot be written over: there the sizes stay unset, as a recorder's
// pipe leaves them.
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "files/open_file.h"
#include "files/output_file.h"
#include "meter/capture/capture_source.h"
#include "meter/wav/wav_chunks.h"

namespace vorelspin::meter {
namespace {

// The largest RIFF size a 32-bit field holds that does not read as unset.
constexpr std::uint64_t kLargestRiffSize = 0xFFFFFFFE;

// Where the fields that finish() rewrites lie.
constexpr long kRiffIdOffset = 0;
constexpr long kRiffSizeOffset = 4;
constexpr long kReservedChunkOffset = 12;  // JUNK, later ds64
constexpr std::uint32_t kReservedBytes = static_cast<std::uint32_t>(kDs64FixedBytes);

void putU32(std::vector<unsigned char>& out, std::uint64_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
    }
}

void putU64(std::vector<unsigned char>& out, std::uint64_t value) {
    putU32(out, value & 0xFFFFFFFF);
    putU32(out, value >> 32);
}

void putFourCc(std::vector<unsigned char>& out, const char* id) {
    out.insert(out.end(), id, id + 4);
}

std::vector<unsigned char> unsetHeader(const CaptureFormat& format) {
    std::vector<unsigned char> header;
    putFourCc(header, "RIFF");
    putU32(header, kSizeInDs64);
    putFourCc(header, "WAVE");
    putFourCc(header, "JUNK");
    putU32(header, kReservedBytes);
    header.insert(header.end(), kReservedBytes, 0);
    const std::vector<unsigned char>& body = format.formatChunk;
    putFourCc(header, "fmt ");
    putU32(header, body.size());
    header.insert(header.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) {
        header.push_back(0);
    }
    putFourCc(header, "data");
    putU32(header, kSizeInDs64);
    return header;
}

std::string systemReason() {
    return errno != 0 ? std::string(std::strerror(errno)) : std::string("write error");
}

}  // namespace

struct WavRecorder::State {
    std::string path;
    files::FileHandle file;
    std::uint64_t headerBytes = 0;  // up to the first audio byte
    std::uint64_t dataBytes = 0;
    std::size_t frameBytes = 0;
    std::uint64_t largestRiffSize = kLargestRiffSize;
    bool intoDeviceOrPipe = false;
    bool finished = false;

    Failure failed(const std::string& what) const {
        return Failure{FailureKind::unreadable, path + ": " + what + ": " + systemReason()};
    }

    bool writeAt(long offset, const std::vector<unsigned char>& bytes) {
        return std::fseek(file.get(), offset, SEEK_SET) == 0 &&
               std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    }
};

WavRecorder::WavRecorder(std::unique_ptr<State> state) : state_(std::move(state)) {}
WavRecorder::WavRecorder(WavRecorder&&) noexcept = default;
WavRecorder& WavRecorder::operator=(WavRecorder&&) noexcept = default;
WavRecorder::~WavRecorder() = default;

Result<WavRecorder> WavRecorder::create(const std::string& path, const CaptureFormat& format,
                                        bool replace) {
    return create(path, format, replace, kLargestRiffSize);
}

Result<WavRecorder> WavRecorder::create(const std::string& path, const CaptureFormat& format,
                                        bool replace, std::uint64_t largestRiffSize) {
    auto state = std::make_unique<State>();
    state->path = path;
    state->frameBytes = format.bytesPerFrame();
    state->largestRiffSize = std::min(largestRiffSize, kLargestRiffSize);
    state->intoDeviceOrPipe = files::isDeviceOrPipe(path);
    errno = 0;
    // Written in place, not through a temporary name: what has arrived is on
    // disk even if the session never ends cleanly.
    if (state->intoDeviceOrPipe) {
        state->file = files::FileHandle(files::openDeviceOrPipe(path, files::WriteMode::binary));
    } else {
        state->file =
            files::FileHandle(replace ? files::openFile(path, "wb")
                                      : files::createNewFile(path, files::WriteMode::binary));
    }
    if (!state->file) {
        if (errno == EEXIST) {
            return Failure{FailureKind::unreadable,
                           path + " already exists; use --force to overwrite it"};
        }
        return state->failed("cannot be created");
    }
    const std::vector<unsigned char> header = unsetHeader(format);
    state->headerBytes = header.size();
    // A new file and a pipe alike are at their start: nothing to seek.
    if (std::fwrite(header.data(), 1, header.size(), state->file.get()) != header.size() ||
        std::fflush(state->file.get()) != 0) {
        return state->failed("cannot be written");
    }
    return WavRecorder(std::move(state));
}

Result<Done> WavRecorder::append(std::span<const unsigned char> frames) {
    State& s = *state_;
    if (s.finished) {
        return Failure{FailureKind::unreadable, s.path + ": the recording is already finished"};
    }
    errno = 0;
    if (std::fwrite(frames.data(), 1, frames.size(), s.file.get()) != frames.size() ||
        std::fflush(s.file.get()) != 0) {
        return s.failed("cannot be written");
    }
    s.dataBytes += frames.size();
    return Done{};
}

Result<Done> WavRecorder::finish() {
    State& s = *state_;
    if (s.finished) {
        return Done{};
    }
    s.finished = true;
    errno = 0;
    if (s.intoDeviceOrPipe) {
        if (std::fclose(s.file.release()) != 0) {
            return s.failed("cannot be closed");
        }
        return Done{};
    }
    // RIFF keeps chunks at even lengths: an odd data size gets a pad byte.
    const std::uint64_t pad = s.dataBytes & 1U;
    if (pad != 0 && std::fputc(0, s.file.get()) == EOF) {
        return s.failed("cannot be written");
    }
    const std::uint64_t riffSize = s.headerBytes - kChunkHeaderBytes + s.dataBytes + pad;
    const long dataSizeOffset = static_cast<long>(s.headerBytes) - 4;
    std::vector<unsigned char> riffField;
    std::vector<unsigned char> dataField;
    bool written = true;
    if (riffSize <= s.largestRiffSize) {
        putU32(riffField, riffSize);
        putU32(dataField, s.dataBytes);
        written = s.writeAt(kRiffSizeOffset, riffField) && s.writeAt(dataSizeOffset, dataField);
    } else {
        std::vector<unsigned char> ds64;
        putFourCc(ds64, "ds64");
        putU32(ds64, kReservedBytes);
        putU64(ds64, riffSize);
        putU64(ds64, s.dataBytes);
        putU64(ds64, s.frameBytes == 0 ? 0 : s.dataBytes / s.frameBytes);
        putU32(ds64, 0);  // no table: no other chunk passes 4 GiB
        std::vector<unsigned char> rf64;
        putFourCc(rf64, "RF64");
        written = s.writeAt(kReservedChunkOffset, ds64) && s.writeAt(kRiffIdOffset, rf64);
        // The 32-bit sizes stay all ones: in RF64 that says "in ds64".
    }
    if (!written || std::fflush(s.file.get()) != 0) {
        return s.failed("cannot be written");
    }
    if (std::fclose(s.file.release()) != 0) {
        return s.failed("cannot be closed");
    }
    return Done{};
}

const std::string& WavRecorder::path() const {
    return state_->path;
}

}  // namespace vorelspin::meter
