// Where a program's output goes when it is given a name. A regular file is
// written through a ReplacingFile, whole or not at all; a device or a pipe
// (/dev/null, /dev/stdout, a FIFO, the /dev/fd/63 of bash's `>(...)`) is
// written into straight, since renaming a file over it would replace the
// device node or the pipe instead of feeding it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "files/open_file.h"
#include "files/replacing_file.h"

namespace vorelspin::files {

// True when something is at `path`, a symlink too, dangling or not.
bool pathTaken(const std::string& utf8Path);

// True when `path`, symlinks followed, is something that is neither a
// regular file nor a folder: a character device, a FIFO or a socket, and on
// Windows a device name such as NUL or a \\.\ path. A name of one of the
// program's descriptors (/dev/stdout, /dev/fd/N) counts too, even when the
// shell made it a regular file.
bool isDeviceOrPipe(const std::string& utf8Path);

// True when writing `path` would replace what is there: anything taken
// that is no device or pipe.
bool outputWouldReplace(const std::string& utf8Path);

// Opens a device or pipe for writing as it is: no create, no truncation, no
// temporary name; a name of one of the program's descriptors writes into
// that very descriptor. Returns nullptr with errno set when it cannot.
std::FILE* openDeviceOrPipe(const std::string& utf8Path, WriteMode mode);

// 0 when this process may write into `path`, else the errno that says why
// not; asked without opening it, since opening a pipe waits for its reader
// and closing it again would tell the reader the output has ended.
int mayWriteInto(const std::string& utf8Path);

// An output opened the way its target takes it: straight into a device or
// pipe, or through a temporary file beside a regular file's name.
class OutputFile {
  public:
    // Returns 0, or the errno of the failed open or create.
    int open(const std::string& target, WriteMode mode);

    // True when the output goes straight into a device or pipe: nothing is
    // replaced, and there is no temporary name.
    bool intoDeviceOrPipe() const { return intoDeviceOrPipe_; }

    std::FILE* stream() const { return intoDeviceOrPipe_ ? direct_.get() : temporary_.stream(); }
    const std::string& temporaryPath() const { return temporary_.temporaryPath(); }

    // As ReplacingFile's.
    int write(std::string_view text);
    int close();

    // Renames the temporary file over the target, but never over a device or
    // pipe that appeared there meanwhile; nothing to do for a device or pipe.
    std::error_code replaceTarget();

  private:
    std::string target_;
    bool intoDeviceOrPipe_ = false;
    FileHandle direct_;
    ReplacingFile temporary_;
};

}  // namespace vorelspin::files
