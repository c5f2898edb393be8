// The one place where a UTF-8 name becomes the name the system opens.
#include "files/open_file.h"

#include <fcntl.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace vorelspin::files {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;

bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Surrogates are not refused: an unpaired one becomes three bytes, which decodeUtf8 accepts, so
// such a UTF-16 name survives the trip to UTF-8 and back.
void appendUtf8(std::string& text, char32_t codePoint) {
    const auto byte = [&](char32_t value) { text.push_back(static_cast<char>(value)); };
    if (codePoint < 0x80) {
        byte(codePoint);
    } else if (codePoint < 0x800) {
        byte(0xC0 | (codePoint >> 6));
        byte(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        // U+20AC shows the split: 0x20AC >> 12 is 2, giving E2; the middle six bits are 2, giving
        // 82; the low six are 0x2C, giving AC.
        byte(0xE0 | (codePoint >> 12));
        byte(0x80 | ((codePoint >> 6) & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    } else {
        byte(0xF0 | (codePoint >> 18));
        byte(0x80 | ((codePoint >> 12) & 0x3F));
        byte(0x80 | ((codePoint >> 6) & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    }
}

void appendUtf16(std::u16string& text, char32_t codePoint) {
    if (codePoint < 0x10000) {
        text.push_back(static_cast<char16_t>(codePoint));
        return;
    }
    // The offset fits in 20 bits, ten for each surrogate. U+1F600 leaves 0xF600: the upper ten
    // bits, 0x3D, give D83D, and the lower ten, 0x200, give DE00.
    const char32_t offset = codePoint - 0x10000;
    text.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
}

// The sequence at `at`, or U+FFFD for its first byte alone when it is cut
// short, overlong or beyond U+10FFFF.
char32_t decodeUtf8(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte is consumed before any check, so even a malformed sequence moves `at` on and
    // the loop in utf16FromUtf8 ends. The caller must pass `at` below the size.
    ++at;
    int continuations = 0;
    char32_t codePoint = 0;
    // The least code point that needs this length; a lower result is overlong. C0 AF decodes to
    // 0x2F, below 0x80, and is replaced, so "/" has a single accepted spelling.
    char32_t smallest = 0;
    if (lead < 0x80) {
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        continuations = 1;
        codePoint = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        continuations = 2;
        codePoint = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        continuations = 3;
        codePoint = lead & 0x07;
        smallest = 0x10000;
    } else {
        // A continuation byte with no lead before it, or a byte from F8 up, ends here.
        return kReplacementCharacter;
    }
    if (text.size() - at < static_cast<std::size_t>(continuations)) {
        return kReplacementCharacter;
    }
    for (int i = 0; i < continuations; ++i) {
        const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        // `at` still stands just past the lead, so the byte that broke the sequence is decoded
        // afresh: E2 41 42 yields U+FFFD, then "A" and "B".
        if (!isContinuation(next)) {
            return kReplacementCharacter;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < smallest || codePoint > kLastCodePoint) {
        return kReplacementCharacter;
    }
    at += static_cast<std::size_t>(continuations);
    return codePoint;
}

#ifdef _WIN32
std::wstring wideFromUtf8(const std::string& utf8) {
    // wchar_t holds one UTF-16 unit on Windows, so the units are copied one for one, surrogate
    // pairs included.
    const std::u16string utf16 = utf16FromUtf8(utf8);
    return std::wstring(utf16.begin(), utf16.end());
}
#endif

// A stdio call may fail without setting errno. The fallback keeps that failure from being returned
// as 0, which means success; callers clear errno first so that no older error is reported.
int errorOr(int fallback) {
    return errno != 0 ? errno : fallback;
}

}  // namespace

// Returns 0 or an errno value. The stream may still be holding the bytes in its buffer, so a full
// disk may show only in flushAndClose.
int writeAll(std::FILE* file, std::string_view text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        return errorOr(EIO);
    }
    return 0;
}

// Returns the first failure, or 0. The stream is closed even when the flush fails, so the caller
// must not use `file` afterwards, whatever the result.
int flushAndClose(std::FILE* file) {
    if (file == nullptr) {
        return EBADF;
    }
    int failure = 0;
    errno = 0;
    if (std::fflush(file) != 0) {
        failure = errorOr(EIO);
    }
    errno = 0;
    if (std::fclose(file) != 0 && failure == 0) {
        failure = errorOr(EIO);
    }
    return failure;
}

std::string utf8FromUtf16(std::u16string_view utf16) {
    std::string text;
    text.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t unit = utf16[i];
        if (isHighSurrogate(unit) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra increment then skips
            // the low half, which would otherwise be appended a second time.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(text, unit);
    }
    return text;
}

std::u16string utf16FromUtf8(std::string_view utf8) {
    std::u16string text;
    text.reserve(utf8.size());
    // No step in the loop header: decodeUtf8 advances `at` by the bytes it used.
    for (std::size_t at = 0; at < utf8.size();) {
        appendUtf16(text, decodeUtf8(utf8, at));
    }
    return text;
}

#ifdef _WIN32

std::string utf8FromWide(const wchar_t* wide) {
    const std::wstring_view view(wide);
    return utf8FromUtf16(std::u16string(view.begin(), view.end()));
}

// `first` is the index to start from; 1 leaves out the program name. A `first` at or past argc
// gives an empty list.
std::vector<std::string> utf8Arguments(int argc, wchar_t** argv, int first) {
    std::vector<std::string> arguments;
    for (int i = first; i < argc; ++i) {
        arguments.push_back(utf8FromWide(argv[i]));
    }
    return arguments;
}

std::FILE* openFile(const std::string& utf8Path, const char* mode) {
    const std::string_view narrowMode(mode);
    return _wfopen(wideFromUtf8(utf8Path).c_str(),
                   std::wstring(narrowMode.begin(), narrowMode.end()).c_str());
}

namespace {

// The stream of a _wopen for writing; without one, the descriptor is closed
// again and a file that the open created is removed.
std::FILE* openForWriting(const std::wstring& path, int flags, WriteMode mode) {
    const int translation = mode == WriteMode::text ? _O_TEXT : _O_BINARY;
    const int descriptor =
        _wopen(path.c_str(), flags | _O_WRONLY | translation, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, mode == WriteMode::text ? "wt" : "wb");
    if (file == nullptr) {
        // _close and _wunlink may overwrite errno, so the reason _fdopen failed is kept for the
        // caller.
        const int error = errno;
        _close(descriptor);
        if ((flags & _O_CREAT) != 0) {
            _wunlink(path.c_str());
        }
        errno = error;
    }
    return file;
}

}  // namespace

// msvcrt.dll, which mingw-w64 links against, predates fopen's "x" (Wine's
// copy ignores it), so _wopen makes the exclusive create.
std::FILE* createNewFile(const std::string& utf8Path, WriteMode mode) {
    // With both flags the open fails on an existing file, so the removal in openForWriting can
    // only concern a file made by this call.
    return openForWriting(wideFromUtf8(utf8Path), _O_CREAT | _O_EXCL, mode);
}

std::FILE* openExistingForWriting(const std::string& utf8Path, WriteMode mode) {
    // With no flags the file is neither created nor truncated: a missing one gives nullptr, and
    // old content beyond what is written stays.
    return openForWriting(wideFromUtf8(utf8Path), 0, mode);
}

std::filesystem::path pathFromUtf8(const std::string& utf8Path) {
    return std::filesystem::path(wideFromUtf8(utf8Path));
}

std::string utf8FromPath(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    return utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
}

#else

std::FILE* openFile(const std::string& utf8Path, const char* mode) {
    return std::fopen(utf8Path.c_str(), mode);
}

// "x": never open a file that some other run has just created.
std::FILE* createNewFile(const std::string& utf8Path, WriteMode mode) {
    return std::fopen(utf8Path.c_str(), mode == WriteMode::text ? "wtx" : "wbx");
}

// O_NOCTTY: a terminal written into does not become the program's own.
std::FILE* openExistingForWriting(const std::string& utf8Path, WriteMode mode) {
    const int descriptor = ::open(utf8Path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return descriptor < 0 ? nullptr : writingStreamOf(descriptor, mode);
}

// Takes over the descriptor: it is closed here when no stream can be made, and otherwise by
// closing the stream. Unlike fopen, fdopen with "w" does not truncate.
std::FILE* writingStreamOf(int descriptor, WriteMode mode) {
    std::FILE* file = fdopen(descriptor, mode == WriteMode::text ? "w" : "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    return file;
}

// The bytes are the name, whether or not they are valid UTF-8.
std::filesystem::path pathFromUtf8(const std::string& utf8Path) {
    return std::filesystem::path(utf8Path);
}

std::string utf8FromPath(const std::filesystem::path& path) {
    return path.native();
}

#endif

}  // namespace vorelspin::files
