// A file that reaches its name whole or not at all: it is written under a
// temporary name beside its target and renamed over the target only after a
// clean close. A full disk, a size limit or a second run writing the same name
// at the same moment can then leave only a complete old file or a complete new
// one.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "files/open_file.h"

namespace vorelspin::files {

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

class ReplacingFile {
  public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // An unfinished temporary file is closed and removed.
    ~ReplacingFile();

    // Creates a fresh temporary file beside `target`. Returns 0, or the errno
    // of the failed create.
    int create(const std::string& target, WriteMode mode);

    std::FILE* stream() const { return file_.get(); }
    const std::string& temporaryPath() const { return temporaryPath_; }

    // Writes the whole of `text` to the stream; returns 0 or the errno.
    int write(std::string_view text);

    // Flushes and closes the stream; returns 0, or the errno of the first call
    // that failed (EIO where the C library sets none).
    int close();

    // Renames the closed temporary file over the target.
    std::error_code replaceTarget();

  private:
    std::string target_;
    std::string temporaryPath_;
    FileHandle file_;
    bool replaced_ = false;
};

}  // namespace vorelspin::files
