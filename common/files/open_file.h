// Every path the programs handle is held as UTF-8 text. On Windows it reaches
// the file system only through the wide-character functions, as UTF-16, so a
// name outside the ANSI code page (テープ 3150.wav) opens like any other;
// elsewhere the bytes of the text are the name, unchanged.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorelspin::files {

// Text mode turns each "\n" into the platform's line end; binary writes bytes.
enum class WriteMode { text, binary };

// std::fopen with a UTF-8 name.
std::FILE* openFile(const std::string& utf8Path, const char* mode);

// Creates a new file for writing and fails with EEXIST when the name is taken,
// so a run never opens a file that another run has just created.
std::FILE* createNewFile(const std::string& utf8Path, WriteMode mode);

// Opens what is at `utf8Path` for writing as it is: no create, no
// truncation, for a device or pipe that a rename must not replace. Returns
// nullptr with errno set when it cannot.
std::FILE* openExistingForWriting(const std::string& utf8Path, WriteMode mode);

// Writes the whole of `text` to `file`; returns 0 or the errno.
int writeAll(std::FILE* file, std::string_view text);

// Flushes and closes `file`; returns 0, or the errno of the first call that
// failed (EIO where the C library sets none).
int flushAndClose(std::FILE* file);

// The path for std::filesystem, which would otherwise read a narrow string in
// the ANSI code page on Windows.
std::filesystem::path pathFromUtf8(const std::string& utf8Path);

// A path from std::filesystem as UTF-8 text, the inverse of pathFromUtf8.
std::string utf8FromPath(const std::filesystem::path& path);

// Windows names are any sequence of 16-bit units, unpaired surrogates
// included. Those are carried as the three bytes their code point would have
// (the generalised UTF-8 known as WTF-8), so every name survives the round
// trip; a byte that is not part of valid UTF-8 becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view utf16);
std::u16string utf16FromUtf8(std::string_view utf8);

#ifndef _WIN32
// A stream for writing on `descriptor`, which it then owns; without one, the
// descriptor is closed again and nullptr returned with errno set.
std::FILE* writingStreamOf(int descriptor, WriteMode mode);
#endif

#ifdef _WIN32
// A command-line word as it arrives in wmain.
std::string utf8FromWide(const wchar_t* wide);

// The words of wmain's command line from `first` on, as UTF-8.
std::vector<std::string> utf8Arguments(int argc, wchar_t** argv, int first);
#endif

}  // namespace vorelspin::files
