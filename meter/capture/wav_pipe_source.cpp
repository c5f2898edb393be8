// The WAV stream on standard input: the header walked chunk by chunk as it
// arrives, with the file reader's own checks of the RIFF head, the ds64 and
// the format chunk, then the data handed over in whole frames.
#include "meter/capture/wav_pipe_source.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "meter/wav/wav_chunks.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace vorelspin::meter {
namespace {

constexpr int kStandardInput = 0;
// How long a wait for bytes lasts before the stop is looked at again.
constexpr int kStopPollMilliseconds = 100;
// Chunks before the data (LIST, JUNK, fact, bext) are skipped by reading them
// through a buffer of this size.
constexpr std::size_t kSkipBufferBytes = 4096;

Failure unreadable(const std::string& name, const std::string& what) {
    return Failure{FailureKind::unreadable, name + ": " + what};
}

Failure unmeasurable(const std::string& name, const std::string& what) {
    return Failure{FailureKind::unmeasurable, name + ": " + what};
}

class StandardInputBytes final : public ByteStream {
  public:
    Result<std::size_t> readSome(std::span<unsigned char> out) override {
        while (!captureStopRequested()) {
#ifdef _WIN32
            // A console-control handler ends the session; the pipe's writer
            // gets the same Ctrl-C and closes its end, which ends this read.
            const unsigned int count =
                static_cast<unsigned int>(std::min<std::size_t>(out.size(), 1U << 30));
            const int got = _read(kStandardInput, out.data(), count);
#else
            // poll() is never restarted after a signal, unlike a read()
            // under SA_RESTART: a Ctrl-C while no bytes come is noticed.
            pollfd input{kStandardInput, POLLIN, 0};
            const int ready = ::poll(&input, 1, kStopPollMilliseconds);
            if (ready == 0 || (ready < 0 && errno == EINTR)) {
                continue;
            }
            const ssize_t got = ready < 0 ? -1 : ::read(kStandardInput, out.data(), out.size());
#endif
            if (got >= 0) {
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) {
                return unreadable("standard input",
                                  std::string("cannot be read: ") + std::strerror(errno));
            }
        }
        return std::size_t{0};
    }
};

// The header as it arrives: every byte is read once, in order, and counted
// so that a message can say where the stream ended.
class HeaderReader {
  public:
    HeaderReader(ByteStream& bytes, const std::string& name) : bytes_(bytes), name_(name) {}

    std::uint64_t position() const { return position_; }

    // Up to out.size() bytes; fewer only at the end of the stream.
    Result<std::size_t> readUpTo(std::span<unsigned char> out) {
        std::size_t have = 0;
        while (have < out.size()) {
            Result<std::size_t> got = bytes_.readSome(out.subspan(have));
            if (!got) {
                return got.failure();
            }
            if (got.value() == 0) {
                break;
            }
            have += got.value();
        }
        position_ += have;
        return have;
    }

    Result<Done> readExactly(std::span<unsigned char> out, const std::string& what) {
        Result<std::size_t> got = readUpTo(out);
        if (!got) {
            return got.failure();
        }
        if (got.value() < out.size()) {
            return endedInside(what, got.value(), out.size());
        }
        return Done{};
    }

    Result<Done> skip(std::uint64_t count, const std::string& what) {
        std::array<unsigned char, kSkipBufferBytes> scratch;
        for (std::uint64_t left = count; left > 0;) {
            const std::size_t step =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, scratch.size()));
            Result<std::size_t> got = readUpTo(std::span(scratch).first(step));
            if (!got) {
                return got.failure();
            }
            if (got.value() < step) {
                return endedInside(what, count - left + got.value(), count);
            }
            left -= step;
        }
        return Done{};
    }

  private:
    Failure endedInside(const std::string& what, std::uint64_t got, std::uint64_t wanted) const {
        if (captureStopRequested()) {
            return unreadable(name_, "stopped before the stream's audio began");
        }
        return unreadable(name_, "the stream ends inside its header, in " + what + " (" +
                                     std::to_string(got) + " of " +
                                     countOf(wanted, "byte", "bytes") + ")");
    }

    ByteStream& bytes_;
    const std::string& name_;
    std::uint64_t position_ = 0;
};

// What the walk of the header found: the format, and how much data follows
// (none known: up to the end of the stream).
struct StreamHeader {
    FormatChunk format;
    std::vector<unsigned char> formatBytes;
    RiffHead head;
    std::optional<std::uint64_t> dataBytes;
};

std::string chunkAt(Bytes header, std::uint64_t offset) {
    return "chunk " + describeFourCc(header) + " at byte " + std::to_string(offset);
}

Result<Done> readFormatChunk(HeaderReader& reader, const std::string& name, Bytes header,
                             std::uint64_t size, StreamHeader& found) {
    const std::uint64_t start = reader.position() - kChunkHeaderBytes;
    found.formatBytes.resize(static_cast<std::size_t>(std::min(size, kExtensibleFormatChunkBytes)));
    Result<Done> read = reader.readExactly(found.formatBytes, chunkAt(header, start));
    if (!read) {
        return read;
    }
    // The fields are read from a buffer of the full 40 bytes, zero beyond
    // what the chunk gave, as the file reader reads them.
    std::array<unsigned char, kExtensibleFormatChunkBytes> fields{};
    std::copy(found.formatBytes.begin(), found.formatBytes.end(), fields.begin());
    Result<FormatChunk> format = parseFormatChunk(name, fields.data(), size);
    if (!format) {
        return format.failure();
    }
    found.format = format.value();
    return reader.skip(size - found.formatBytes.size() + (size & 1U), chunkAt(header, start));
}

Result<Done> readDs64Chunk(HeaderReader& reader, const std::string& name, Bytes header,
                           std::uint64_t size, std::optional<Ds64>& found) {
    const std::uint64_t start = reader.position() - kChunkHeaderBytes;
    const std::string where = chunkAt(header, start);
    std::array<unsigned char, kDs64FixedBytes> fields{};
    Result<Done> read = reader.readExactly(
        std::span(fields).first(static_cast<std::size_t>(std::min(size, kDs64FixedBytes))), where);
    if (!read) {
        return read;
    }
    Ds64& ds64 = found.emplace();
    Result<std::uint32_t> tableLength = parseDs64Fields(name, fields.data(), size, ds64);
    if (!tableLength) {
        return tableLength.failure();
    }
    std::array<unsigned char, kDs64TableEntryBytes> entry;
    for (std::uint32_t i = 0; i < tableLength.value(); ++i) {
        read = reader.readExactly(entry, where);
        if (!read) {
            return read;
        }
        addDs64TableEntries(entry.data(), 1, ds64);
    }
    // parseDs64Fields checked that the table fits the chunk.
    const std::uint64_t used =
        std::min(size, kDs64FixedBytes) + std::uint64_t{tableLength.value()} * kDs64TableEntryBytes;
    return reader.skip(size - used + (size & 1U), where);
}

// The chunks up to the data's header, in the order they arrive.
Result<StreamHeader> readStreamHeader(ByteStream& bytes, const std::string& name) {
    HeaderReader reader(bytes, name);
    std::array<unsigned char, kRiffHeaderBytes> riff;
    Result<std::size_t> got = reader.readUpTo(riff);
    if (!got) {
        return got.failure();
    }
    if (got.value() < riff.size()) {
        return unmeasurable(
            name, "not a WAV file: it holds only " + countOf(got.value(), "byte", "bytes"));
    }
    Result<RiffHead> head = parseRiffHead(name, riff.data());
    if (!head) {
        return head.failure();
    }
    StreamHeader found;
    found.head = head.value();
    std::optional<Ds64> ds64;
    bool haveFormat = false;
    for (;;) {
        std::array<unsigned char, kChunkHeaderBytes> header;
        const std::uint64_t start = reader.position();
        Result<Done> read =
            reader.readExactly(header, "the chunk header at byte " + std::to_string(start));
        if (!read) {
            return read.failure();
        }
        const std::uint32_t size32 = readU32(header.data() + 4);
        std::uint64_t size = size32;
        if (found.head.container == Container::rf64 && size32 == kSizeInDs64 &&
            fourCc(header.data()) != "ds64") {
            if (!ds64) {
                return unmeasurable(name,
                                    "chunk " + describeFourCc(header.data()) +
                                        " has its size in a ds64 chunk, but none precedes it");
            }
            Result<std::uint64_t> real = sizeFromDs64(name, *ds64, header.data());
            if (!real) {
                return real.failure();
            }
            size = real.value();
        }
        const std::string_view id = fourCc(header.data());
        if (id == "data") {
            if (!haveFormat) {
                return unmeasurable(name,
                                    "no format chunk ('fmt ') before the data chunk, and a "
                                    "stream cannot go back for one after it");
            }
            if (!dataSizeUnset(found.head, size32, size)) {
                found.dataBytes = size;
            }
            return found;
        }
        if (id == "fmt " && !haveFormat) {
            // The first format chunk rules, as in a file.
            read = readFormatChunk(reader, name, header.data(), size, found);
            haveFormat = true;
        } else if (id == "ds64" && found.head.container == Container::rf64 && !ds64) {
            read = readDs64Chunk(reader, name, header.data(), size, ds64);
        } else {
            // LIST, JUNK, fact, bext, PEAK and the rest: read past, padded
            // to an even length as RIFF keeps chunks.
            read = reader.skip(size + (size & 1U), chunkAt(header.data(), start));
        }
        if (!read) {
            return read.failure();
        }
    }
}

class WavPipeSource final : public CaptureSource {
  public:
    WavPipeSource(std::unique_ptr<ByteStream> bytes, std::string name, CaptureFormat format,
                  std::optional<std::uint64_t> dataBytes)
        : bytes_(std::move(bytes)),
          name_(std::move(name)),
          format_(std::move(format)),
          dataLeft_(dataBytes) {}

    std::string name() const override { return name_; }
    const CaptureFormat& format() const override { return format_; }

    Result<std::size_t> read(std::span<unsigned char> bytes, std::size_t maxFrames) override {
        const std::size_t frameBytes = format_.bytesPerFrame();
        maxFrames = std::min(maxFrames, bytes.size() / frameBytes);
        if (ended_ || maxFrames == 0 || captureStopRequested()) {
            return std::size_t{0};
        }
        std::size_t room = maxFrames * frameBytes;
        if (dataLeft_) {
            room = static_cast<std::size_t>(
                std::min<std::uint64_t>(room, pending_.size() + *dataLeft_));
        }
        std::copy(pending_.begin(), pending_.end(), bytes.begin());
        std::size_t have = pending_.size();
        pending_.clear();
        while (have < frameBytes) {
            if (have == room) {
                // The data chunk's true size is reached and it is not whole
                // frames: the partial frame is left out, as the file reader
                // leaves it out.
                ended_ = true;
                return std::size_t{0};
            }
            Result<std::size_t> got = bytes_->readSome(bytes.subspan(have, room - have));
            if (!got) {
                ended_ = true;
                return got.failure();
            }
            if (got.value() == 0) {
                ended_ = true;
                if (have > 0 && !captureStopRequested()) {
                    return unreadable(name_, "the stream ends inside frame " +
                                                 std::to_string(framesRead_) + ": " +
                                                 std::to_string(have) + " of its " +
                                                 countOf(frameBytes, "byte", "bytes") + " arrived");
                }
                return std::size_t{0};
            }
            have += got.value();
            if (dataLeft_) {
                *dataLeft_ -= got.value();
            }
        }
        const std::size_t frames = have / frameBytes;
        pending_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes),
                        bytes.begin() + static_cast<std::ptrdiff_t>(have));
        framesRead_ += frames;
        return frames;
    }

  private:
    std::unique_ptr<ByteStream> bytes_;
    std::string name_;
    CaptureFormat format_;
    std::optional<std::uint64_t> dataLeft_;  // none: up to the end of the stream
    std::vector<unsigned char> pending_;     // the start of a frame not yet whole
    std::uint64_t framesRead_ = 0;
    bool ended_ = false;
};

}  // namespace

Result<std::unique_ptr<ByteStream>> standardInputBytes() {
#ifdef _WIN32
    // In text mode the C library would turn CR LF into LF inside the audio.
    _setmode(_fileno(stdin), _O_BINARY);
    const bool terminal = _isatty(kStandardInput) != 0;
#else
    const bool terminal = ::isatty(kStandardInput) != 0;
#endif
    if (terminal) {
        return unreadable("standard input",
                          "is a terminal, not a WAV stream: pipe a recorder into it, as in "
                          "'arecord -t wav - | vorelspin-meter --live -'");
    }
    return std::unique_ptr<ByteStream>(std::make_unique<StandardInputBytes>());
}

Result<std::unique_ptr<CaptureSource>> openWavPipeSource(std::unique_ptr<ByteStream> bytes,
                                                         const std::string& name,
                                                         const CaptureRequest& request) {
    Result<StreamHeader> header = readStreamHeader(*bytes, name);
    if (!header) {
        return header.failure();
    }
    StreamHeader& found = header.value();
    Result<CheckedFormat> checked = checkFormat(name, found.format);
    if (!checked) {
        return checked.failure();
    }
    CaptureFormat format;
    format.format = describeFormat(found.format, checked.value(), found.head);
    format.formatChunk = std::move(found.formatBytes);
    if (request.sampleRate && *request.sampleRate != format.format.sampleRate) {
        return unreadable(name, "the stream is sampled at " +
                                    std::to_string(format.format.sampleRate) + " Hz, not the " +
                                    std::to_string(*request.sampleRate) + " Hz --rate asks for");
    }
    return std::unique_ptr<CaptureSource>(std::make_unique<WavPipeSource>(
        std::move(bytes), name, std::move(format), found.dataBytes));
}

}  // namespace vorelspin::meter
