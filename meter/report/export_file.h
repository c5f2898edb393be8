// Writing an export (CSV, JSON, plot document) so that it is never left
// half-written and never replaces a user's earlier export by accident; one
// named by a device or pipe (/dev/stdout, `>(jq .)`) is written into.
#pragma once

#include <string>
#include <string_view>

#include "files/output_file.h"
#include "result/result.h"

namespace vorelspin::meter {

// Writes `contents` to `path` byte for byte (no line-end translation) through
// a temporary file beside it, renamed into place only once complete. Without
// `overwrite`, an existing file (or symlink) at `path` is left alone and the
// call fails. A device or pipe at `path` replaces nothing: it is written into
// straight, `overwrite` or not. Failures are `unreadable`, naming the path
// and the reason.
Result<Done> writeExportFile(const std::string& path, std::string_view contents, bool overwrite);

// An export written a piece at a time as the run goes, so that the run need
// not hold it whole: under its temporary name from open() on, renamed into
// place by finish() once complete, with the checks of writeExportFile.
class ExportStream {
  public:
    Result<Done> open(const std::string& path, bool overwrite);
    // A failure to write is kept for finish() to name.
    void append(std::string_view text);
    Result<Done> finish();

  private:
    std::string path_;
    bool overwrite_ = false;
    files::OutputFile file_;
    int error_ = 0;
};

// The one-line message for an export that exists and may not be overwritten.
std::string exportExistsMessage(const std::string& path);

// Whether writeExportFile can be expected to succeed, asked before anything
// is measured: without `overwrite` nothing is at `path`; `path` is no folder;
// its folder exists; a temporary file can be created there (which is removed
// again). A device or pipe at `path` needs only to take this process's
// writing. Failures are `unreadable`, naming the path and the reason.
Result<Done> checkExportPath(const std::string& path, bool overwrite);

}  // namespace vorelspin::meter
