// Data reach the export's name only by a rename after a clean close: a full
// disk or a killed run leaves at most a temporary file, never a truncated
// export, and an earlier export stays intact until the new one is complete.
// A device or pipe has no such name to protect; it takes the bytes as they
// come.
#include "meter/report/export_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "files/open_file.h"
#include "files/output_file.h"
#include "files/replacing_file.h"

namespace vorelspin::meter {
namespace {

namespace fs = std::filesystem;

Failure writeFailure(const std::string& what, const std::string& path, int error) {
    // Not every C library sets errno on a short write.
    return {FailureKind::unreadable,
            "cannot " + what + ' ' + path + ": " + std::strerror(error != 0 ? error : EIO)};
}

}  // namespace

std::string exportExistsMessage(const std::string& path) {
    return path + " already exists; use --force to overwrite it";
}

Result<Done> checkExportPath(const std::string& path, bool overwrite) {
    if (files::isDeviceOrPipe(path)) {
        if (const int error = files::mayWriteInto(path); error != 0) {
            return writeFailure("write", path, error);
        }
        return Done{};
    }
    if (!overwrite && files::pathTaken(path)) {
        return Failure{FailureKind::unreadable, exportExistsMessage(path)};
    }
    const fs::path target = files::pathFromUtf8(path);
    std::error_code error;
    // rename() cannot put a file where a folder is, even with --force.
    if (fs::is_directory(target, error)) {
        return Failure{FailureKind::unreadable, "cannot write " + path + ": it is a folder"};
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path{"."};
    if (!fs::is_directory(folder, error)) {
        const std::string name = files::utf8FromPath(folder);
        return Failure{FailureKind::unreadable,
                       "cannot write " + path + ": " +
                           (fs::exists(fs::symlink_status(folder, error))
                                ? name + " is not a folder"
                                : "the folder " + name + " does not exist")};
    }
    // What the folder allows (a read-only mount, no permission, no inodes
    // left) shows only in the attempt; the probe's file goes with it.
    files::ReplacingFile probe;
    if (const int createError = probe.create(path, files::WriteMode::binary); createError != 0) {
        return writeFailure("create a temporary file beside", path, createError);
    }
    return Done{};
}

Result<Done> ExportStream::open(const std::string& path, bool overwrite) {
    path_ = path;
    overwrite_ = overwrite;
    if (!overwrite && files::outputWouldReplace(path)) {
        return Failure{FailureKind::unreadable, exportExistsMessage(path)};
    }
    if (const int error = file_.open(path, files::WriteMode::binary); error != 0) {
        return writeFailure(file_.intoDeviceOrPipe() ? "write" : "create a temporary file beside",
                            path, error);
    }
    return Done{};
}

void ExportStream::append(std::string_view text) {
    if (error_ == 0 && file_.stream() != nullptr) {
        error_ = file_.write(text);
    }
}

Result<Done> ExportStream::finish() {
    if (error_ != 0) {
        return writeFailure("write", path_, error_);
    }
    if (const int error = file_.close(); error != 0) {
        return writeFailure("write", path_, error);
    }
    if (file_.intoDeviceOrPipe()) {
        return Done{};
    }
    // rename() replaces silently, so without overwrite look again: the export
    // may have appeared while this one was being written.
    if (!overwrite_ && files::pathTaken(path_)) {
        return Failure{FailureKind::unreadable, exportExistsMessage(path_)};
    }
    if (const std::error_code renameError = file_.replaceTarget()) {
        return Failure{FailureKind::unreadable, "cannot rename " + file_.temporaryPath() + " to " +
                                                    path_ + ": " + renameError.message()};
    }
    return Done{};
}

Result<Done> writeExportFile(const std::string& path, std::string_view contents, bool overwrite) {
    ExportStream stream;
    if (Result<Done> opened = stream.open(path, overwrite); !opened) {
        return opened;
    }
    stream.append(contents);
    return stream.finish();
}

}  // namespace vorelspin::meter
