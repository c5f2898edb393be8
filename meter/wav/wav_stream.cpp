// The meter's WAV reader: one walk over the RIFF chunks finds the format and
// the audio, every figure of the header is checked against named limits before
// it is multiplied or used, then frames are decoded through one fixed buffer.
#include "meter/wav/wav_stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "files/open_file.h"
#include "files/replacing_file.h"
#include "meter/wav/sample_decoding.h"
#include "meter/wav/wav_chunks.h"

namespace vorelspin::meter {
namespace {

// Audio is read through a buffer of this size whatever the file's length; a
// frame never exceeds it, as block align is a 16-bit field.
constexpr std::size_t kBufferBytes = 64 * 1024;

// The table is read in blocks of whole entries.
constexpr std::size_t kDs64EntriesPerRead = 4096;

// --- The file -------------------------------------------------------------

using files::FileHandle;

// Paths are UTF-8; on Windows they are opened through the wide-character
// functions, so a name in any language opens.
FileHandle openForReading(const std::string& path) {
    return FileHandle(files::openFile(path, "rb"));
}

// 64-bit offsets on every host: recordings pass 2 GiB after a few hours and
// RF64 files pass 4 GiB by definition.
bool seekTo(std::FILE* file, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return false;
    }
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// What stands at the path when it is not a file that holds a recording: a
// named pipe (opening one without a writer would wait for ever, and its
// bytes cannot be sought), a device (/dev/zero gives bytes for ever, a disk
// its whole contents) or a socket; checked before the path is opened, which
// never happens to these. A folder and a missing path are left to the
// opening, whose reasons the system gives.
std::optional<std::string> notAFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    switch (fs::status(files::pathFromUtf8(path), error).type()) {
        case fs::file_type::fifo:
            return "is a named pipe, not a file";
        case fs::file_type::character:
            return "is a character device, not a file";
        case fs::file_type::block:
            return "is a block device, not a file";
        case fs::file_type::socket:
            return "is a socket, not a file";
        default:
            return std::nullopt;
    }
}

std::optional<std::uint64_t> fileLength(std::FILE* file) {
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    const __int64 end = _ftelli64(file);
#else
    if (fseeko(file, 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    const off_t end = ftello(file);
#endif
    if (end < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(end);
}

bool readAt(std::FILE* file, std::uint64_t offset, unsigned char* out, std::size_t count) {
    return seekTo(file, offset) && std::fread(out, 1, count, file) == count;
}

Failure unreadable(const std::string& path, const std::string& what) {
    return Failure{FailureKind::unreadable, path + ": " + what};
}

Failure unmeasurable(const std::string& path, const std::string& what) {
    return Failure{FailureKind::unmeasurable, path + ": " + what};
}

std::string systemReason() {
    return errno != 0 ? std::string(std::strerror(errno)) : std::string("read error");
}

// --- The layout -----------------------------------------------------------

struct DataChunk {
    std::uint64_t offset = 0;  // of the first audio byte
    std::uint64_t declaredSize = 0;
    bool sizeUnknown = false;  // left unset by a streaming writer
};

struct Layout {
    RiffHead head;
    std::optional<FormatChunk> format;
    std::optional<Ds64> ds64;
    std::optional<DataChunk> data;
    // Where the chunk that ended the walk ends, pad byte included, when that
    // lies inside the file: what comes after it was not walked.
    std::optional<std::uint64_t> walkEnd;
};

Result<Layout> readRiffHead(const std::string& path, std::FILE* file, std::uint64_t length) {
    unsigned char riff[kRiffHeaderBytes];
    if (length < kRiffHeaderBytes) {
        return unmeasurable(path,
                            "not a WAV file: it holds only " + countOf(length, "byte", "bytes"));
    }
    if (!readAt(file, 0, riff, sizeof riff)) {
        return unreadable(path, "cannot be read: " + systemReason());
    }
    Result<RiffHead> head = parseRiffHead(path, riff);
    if (!head) {
        return head.failure();
    }
    Layout layout;
    layout.head = std::move(head.value());
    return layout;
}

struct ChunkHeader {
    std::array<unsigned char, kChunkHeaderBytes> bytes{};
    std::uint64_t offset = 0;  // of the header in the file
    std::uint32_t size32 = 0;  // as written
    std::uint64_t size = 0;    // the real size, from ds64 where RF64 puts it there

    Bytes data() const { return bytes.data(); }
    std::string_view name() const { return fourCc(bytes.data()); }
    std::uint64_t body() const { return offset + kChunkHeaderBytes; }
};

Result<ChunkHeader> readChunkHeader(const std::string& path, std::FILE* file, std::uint64_t offset,
                                    const Layout& layout) {
    ChunkHeader chunk;
    chunk.offset = offset;
    if (!readAt(file, offset, chunk.bytes.data(), chunk.bytes.size())) {
        return unreadable(path, "cannot be read: " + systemReason());
    }
    chunk.size32 = readU32(chunk.data() + 4);
    chunk.size = chunk.size32;
    if (layout.head.container == Container::rf64 && chunk.size32 == kSizeInDs64 &&
        chunk.name() != "ds64") {
        if (!layout.ds64) {
            return unmeasurable(path, "chunk " + describeFourCc(chunk.data()) +
                                          " has its size in a ds64 chunk, but none precedes it");
        }
        Result<std::uint64_t> real = sizeFromDs64(path, *layout.ds64, chunk.data());
        if (!real) {
            return real.failure();
        }
        chunk.size = real.value();
    }
    return chunk;
}

DataChunk placeData(const ChunkHeader& chunk, const Layout& layout, std::uint64_t bytesLeft) {
    DataChunk data;
    data.offset = chunk.body();
    data.declaredSize = chunk.size;
    // A size its writer left unset: the audio runs to the end of the file.
    data.sizeUnknown = dataSizeUnset(layout.head, chunk.size32, chunk.size) && bytesLeft > 0;
    return data;
}

Result<FormatChunk> readFormat(const std::string& path, std::FILE* file, const ChunkHeader& chunk) {
    unsigned char fields[kExtensibleFormatChunkBytes] = {};
    const std::size_t wanted =
        static_cast<std::size_t>(std::min(chunk.size, kExtensibleFormatChunkBytes));
    if (!readAt(file, chunk.body(), fields, wanted)) {
        return unreadable(path, "cannot be read: " + systemReason());
    }
    return parseFormatChunk(path, fields, chunk.size);
}

// The table's entries (a name and a 64-bit size each), read in blocks.
Result<Done> readDs64Table(const std::string& path, std::FILE* file, std::uint64_t offset,
                           std::uint32_t length, Ds64& ds64) {
    std::vector<unsigned char> block(kDs64EntriesPerRead * kDs64TableEntryBytes);
    for (std::uint32_t read = 0; read < length;) {
        const std::uint32_t entries =
            std::min<std::uint32_t>(length - read, static_cast<std::uint32_t>(kDs64EntriesPerRead));
        // read < length <= 1000000 entries: the offset cannot wrap.
        if (!readAt(file, offset + std::uint64_t{read} * kDs64TableEntryBytes, block.data(),
                    entries * kDs64TableEntryBytes)) {
            return unreadable(path, "the ds64 table cannot be read: " + systemReason());
        }
        addDs64TableEntries(block.data(), entries, ds64);
        read += entries;
    }
    return Done{};
}

Result<Ds64> readDs64(const std::string& path, std::FILE* file, const ChunkHeader& chunk) {
    unsigned char fields[kDs64FixedBytes] = {};
    const std::size_t wanted = static_cast<std::size_t>(std::min(chunk.size, kDs64FixedBytes));
    if (!readAt(file, chunk.body(), fields, wanted)) {
        return unreadable(path, "cannot be read: " + systemReason());
    }
    Ds64 ds64;
    Result<std::uint32_t> tableLength = parseDs64Fields(path, fields, chunk.size, ds64);
    if (!tableLength) {
        return tableLength.failure();
    }
    Result<Done> table =
        readDs64Table(path, file, chunk.body() + kDs64FixedBytes, tableLength.value(), ds64);
    if (!table) {
        return table.failure();
    }
    return ds64;
}

enum class Walk { goOn, done };

// One chunk of the walk: the data placed, fmt and ds64 read, anything else
// skipped. The walk is done once both fmt and data are found.
Result<Walk> takeChunk(const std::string& path, std::FILE* file, const ChunkHeader& chunk,
                       std::uint64_t length, Layout& layout) {
    const std::string_view name = chunk.name();
    const std::uint64_t bytesLeft = length - chunk.body();
    if (name == "data") {
        layout.data = placeData(chunk, layout, bytesLeft);
        if (layout.format) {
            return Walk::done;
        }
        // Audio before the format (rare, but RIFF allows any order): the walk
        // goes on past it, which needs a size that fits the file.
        if (layout.data->sizeUnknown || chunk.size > bytesLeft) {
            return unmeasurable(path,
                                "no format chunk ('fmt ') before the data chunk, "
                                "whose size runs past the end of the file");
        }
        return Walk::goOn;
    }
    if (chunk.size > bytesLeft) {
        return unmeasurable(path, "chunk " + describeFourCc(chunk.data()) + " at byte " +
                                      std::to_string(chunk.offset) + " says " +
                                      countOf(chunk.size, "byte", "bytes") +
                                      ", but the file holds " + std::to_string(bytesLeft) +
                                      " after its header");
    }
    if (name == "fmt " && !layout.format) {
        // The first format chunk rules; a second one (seen in files spliced
        // by hand) is skipped like any other chunk.
        Result<FormatChunk> format = readFormat(path, file, chunk);
        if (!format) {
            return format.failure();
        }
        layout.format = format.value();
        return layout.data ? Walk::done : Walk::goOn;
    }
    if (name == "ds64" && layout.head.container == Container::rf64 && !layout.ds64) {
        Result<Ds64> ds64 = readDs64(path, file, chunk);
        if (!ds64) {
            return ds64.failure();
        }
        layout.ds64 = ds64.value();
    }
    // LIST (Audacity's and Windows Explorer's tags, ffmpeg's ISFT), JUNK (Pro
    // Tools and Sound Devices reserve room to grow the header), bext
    // (Broadcast Wave), fact (required beside non-PCM formats; sox writes
    // one for float and extensible files too), PEAK (Audition, Wavelab), cue, smpl, iXML and
    // the rest carry nothing the measurement needs: skipped by size.
    return Walk::goOn;
}

Result<Layout> readLayout(const std::string& path, std::FILE* file, std::uint64_t length) {
    Result<Layout> head = readRiffHead(path, file, length);
    if (!head) {
        return head;
    }
    Layout& layout = head.value();
    std::uint64_t offset = kRiffHeaderBytes;
    // The RIFF size is not trusted to end the walk: streaming writers leave it
    // at 0 or 0xFFFFFFFF, and editors that append chunks do not always update
    // it. The walk ends at the file's end or once both fmt and data are found.
    while (offset <= length && length - offset >= kChunkHeaderBytes) {
        Result<ChunkHeader> chunk = readChunkHeader(path, file, offset, layout);
        if (!chunk) {
            return chunk.failure();
        }
        const Result<Walk> walk = takeChunk(path, file, chunk.value(), length, layout);
        if (!walk) {
            return walk.failure();
        }
        // RIFF keeps chunks at even offsets: a chunk of odd size (a LIST with
        // an odd-length title, 8-bit mono audio of an odd number of frames) is
        // followed by one pad byte that its size does not count. A last chunk
        // may lack it, which the loop's condition allows.
        const std::uint64_t size = chunk.value().size;
        if (walk.value() == Walk::done) {
            if (size <= length - chunk.value().body()) {
                layout.walkEnd = std::min(length, chunk.value().body() + size + (size & 1U));
            }
            break;
        }
        offset = chunk.value().body() + size + (size & 1U);
    }
    if (!layout.format) {
        return unmeasurable(path, "no format chunk ('fmt ') in the file");
    }
    return head;
}

// A data chunk's 32-bit size wraps past 4 GiB: a WAV file that long written
// without RF64 (older recorders, sox and ffmpeg before they switched, scripts
// that write the header themselves) keeps the true size modulo 2^32. Such a
// chunk is the file's last, and it ends short of the file's end by a whole
// number of 4 GiB (and its pad byte, for an odd size): then the rest of the
// file is its audio. Returns the audio's true size when that is the case.
std::optional<std::uint64_t> wrappedDataSize(const Layout& layout, std::uint64_t held) {
    constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
    const DataChunk& data = *layout.data;
    if (layout.head.container != Container::riff || data.sizeUnknown || data.declaredSize > held) {
        return std::nullopt;
    }
    const std::uint64_t gap = held - data.declaredSize;
    const std::uint64_t beyondWraps = gap % kWrap;
    if (gap < kWrap || !(beyondWraps == 0 || (beyondWraps == 1 && (data.declaredSize & 1U)))) {
        return std::nullopt;
    }
    return held - beyondWraps;
}

// The bytes after `offset` (the end of the chunk that ended the walk) that lie
// in no chunk: the chunks there (a LIST or an id3 after the audio, as editors
// append them) are walked to where a header is not one, or a size runs past
// the file's end; what is left from there on is not in any chunk.
Result<std::uint64_t> bytesInNoChunk(const std::string& path, std::FILE* file, std::uint64_t offset,
                                     std::uint64_t length) {
    while (length - offset >= kChunkHeaderBytes) {
        unsigned char header[kChunkHeaderBytes];
        if (!readAt(file, offset, header, sizeof header)) {
            return unreadable(path, "cannot be read: " + systemReason());
        }
        const std::uint64_t size = readU32(header + 4);
        const std::uint64_t body = offset + kChunkHeaderBytes;
        if (!isPrintableFourCc(header) || size > length - body) {
            break;
        }
        offset = std::min(length, body + size + (size & 1U));
    }
    // Fewer bytes than a chunk header are a pad, not a chunk.
    return length - offset < kChunkHeaderBytes ? 0 : length - offset;
}

}  // namespace

// --- The stream -----------------------------------------------------------

struct WavStream::State {
    std::string path;
    FileHandle file;
    WavFormat format;
    std::uint64_t dataOffset = 0;
    std::uint32_t blockAlign = 0;
    std::uint64_t nextFrame = 0;
    bool positioned = false;  // the file position is at nextFrame
    std::vector<unsigned char> buffer;
    std::vector<bool> unchecked;  // by channel; empty: every channel is checked
};

WavStream::WavStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
WavStream::WavStream(WavStream&&) noexcept = default;
WavStream& WavStream::operator=(WavStream&&) noexcept = default;
WavStream::~WavStream() = default;

const WavFormat& WavStream::format() const {
    return state_->format;
}

Result<WavStream> WavStream::open(const std::string& path) {
    if (const std::optional<std::string> what = notAFile(path)) {
        return unreadable(path, *what);
    }
    errno = 0;
    FileHandle file = openForReading(path);
    if (!file) {
        return unreadable(path, "cannot be opened: " + systemReason());
    }
    const std::optional<std::uint64_t> length = fileLength(file.get());
    if (!length) {
        return unreadable(path, "cannot be read: " + systemReason());
    }
    // The files of /proc and /sys say they hold 0 bytes and still give data
    // when read: their length is not one that can be sought in.
    unsigned char first = 0;
    if (*length == 0 && readAt(file.get(), 0, &first, 1)) {
        return unreadable(path,
                          "gives data but its size reads 0 bytes (a file of the system, as in "
                          "/proc), not a recording");
    }
    Result<Layout> read = readLayout(path, file.get(), *length);
    if (!read) {
        return read.failure();
    }
    const Layout& layout = read.value();
    Result<CheckedFormat> checked = checkFormat(path, *layout.format);
    if (!checked) {
        return checked.failure();
    }
    const CheckedFormat& samples = checked.value();
    // Checked after the format: a compressed file is better told as such.
    if (!layout.data) {
        return unmeasurable(path, "no data chunk in the file");
    }

    auto state = std::make_unique<State>();
    state->path = path;
    state->file = std::move(file);
    state->blockAlign = layout.format->blockAlign;
    state->dataOffset = layout.data->offset;

    state->format = describeFormat(*layout.format, samples, layout.head);
    WavFormat& format = state->format;

    // The data chunk's header lies inside the file, so this cannot wrap.
    const std::uint64_t held = *length - layout.data->offset;
    std::uint64_t usable = layout.data->declaredSize;
    if (layout.data->sizeUnknown) {
        usable = held;
        format.description += "; data size left unset by its writer, read to the end of the file";
    } else if (layout.data->declaredSize > held) {
        // An interrupted recording (power lost, a full card, a copy stopped
        // early) keeps the size its writer meant to fill: the frames that
        // did reach the file are measured, and the report says so.
        usable = held;
        format.dataCutShort = true;
        format.description += "; data cut short: its chunk says " +
                              countOf(layout.data->declaredSize, "byte", "bytes") +
                              ", the file holds " + std::to_string(held) +
                              ", read to the last whole frame";
    } else if (const std::optional<std::uint64_t> wrapped = wrappedDataSize(layout, held)) {
        usable = *wrapped;
        format.description +=
            "; data size wrapped past 4 GiB (a file this long written without "
            "RF64): its chunk says " +
            countOf(layout.data->declaredSize, "byte", "bytes") +
            ", read to the end of the file, " + std::to_string(*wrapped);
    } else if (layout.walkEnd) {
        // A data chunk declared shorter than the audio after it (a writer
        // that fixed up the size too early, a file joined by hand): what
        // follows is in no chunk, so it is not taken as audio, and the
        // report says how long it would last if it were.
        Result<std::uint64_t> stray =
            bytesInNoChunk(path, state->file.get(), *layout.walkEnd, *length);
        if (!stray) {
            return stray.failure();
        }
        const std::uint64_t strayFrames = stray.value() / state->blockAlign;
        if (strayFrames > 0) {
            char seconds[48];
            std::snprintf(
                seconds, sizeof seconds, "%.3f",
                static_cast<double>(strayFrames) / static_cast<double>(format.sampleRate));
            format.description += "; " + countOf(stray.value(), "byte", "bytes") +
                                  " after its data chunk lie in no chunk: " + seconds +
                                  " s not measured, if they are audio";
        }
    }
    // A partial frame at the end (a writer stopped mid-frame) is not audio
    // of every channel, so it is left out.
    format.frameCount = usable / state->blockAlign;
    state->buffer.resize(kBufferBytes);
    return WavStream(std::move(state));
}

void WavStream::checkOnlyChannels(std::span<const int> channels) {
    State& s = *state_;
    s.unchecked.assign(static_cast<std::size_t>(s.format.channelCount), true);
    for (const int channel : channels) {
        if (channel >= 0 && channel < s.format.channelCount) {
            s.unchecked[static_cast<std::size_t>(channel)] = false;
        }
    }
}

Result<Done> WavStream::seekToFrame(std::uint64_t frame) {
    State& s = *state_;
    if (frame > s.format.frameCount) {
        return unmeasurable(s.path, "frame " + std::to_string(frame) + " is past the end (" +
                                        countOf(s.format.frameCount, "frame", "frames") + ")");
    }
    s.nextFrame = frame;
    s.positioned = false;
    return Done{};
}

Result<std::size_t> WavStream::readFrames(std::span<double> interleaved, std::size_t maxFrames) {
    State& s = *state_;
    const std::size_t channels = static_cast<std::size_t>(s.format.channelCount);
    const std::uint64_t framesLeft = s.format.frameCount - s.nextFrame;
    std::size_t wanted = std::min(maxFrames, interleaved.size() / channels);
    if (framesLeft < wanted) {
        wanted = static_cast<std::size_t>(framesLeft);
    }
    if (wanted == 0) {
        return std::size_t{0};
    }
    // nextFrame <= frameCount and frameCount x blockAlign fits the file.
    if (!s.positioned && !seekTo(s.file.get(), s.dataOffset + s.nextFrame * s.blockAlign)) {
        return unreadable(
            s.path, "cannot seek to frame " + std::to_string(s.nextFrame) + ": " + systemReason());
    }
    s.positioned = true;
    const std::size_t framesPerBuffer = kBufferBytes / s.blockAlign;
    std::size_t done = 0;
    while (done < wanted) {
        const std::size_t frames = std::min(framesPerBuffer, wanted - done);
        const std::size_t bytes = frames * s.blockAlign;
        errno = 0;
        if (std::fread(s.buffer.data(), 1, bytes, s.file.get()) != bytes) {
            s.positioned = false;
            const std::string reason = std::ferror(s.file.get()) != 0
                                           ? systemReason()
                                           : std::string("the file ends before its data does");
            std::clearerr(s.file.get());
            return unreadable(
                s.path, "reading frame " + std::to_string(s.nextFrame) + " failed: " + reason);
        }
        double* out = interleaved.data() + done * channels;
        decodeSamples(s.format.encoding, s.format.bytesPerSample, s.buffer.data(),
                      frames * channels, out);
        if (s.format.encoding == SampleEncoding::ieeeFloat) {
            const std::optional<std::size_t> bad = firstSampleNotALevel(
                std::span<const double>(out, frames * channels), channels, s.unchecked);
            if (bad) {
                s.positioned = false;
                return sampleNotALevel(s.path, out[*bad], s.nextFrame + *bad / channels,
                                       static_cast<int>(*bad % channels));
            }
        }
        done += frames;
        s.nextFrame += frames;
    }
    return done;
}

}  // namespace vorelspin::meter
