// Data reach the export's name only by a rename after a clean close: a full
// disk or a killed run leaves at most a temporary file, never a truncated
// export, and an earlier export stays intact until the new one is complete.
#include "meter/report/export_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace vorelspin::meter {
namespace {

namespace fs = std::filesystem;

// A random suffix that is already taken is simply passed over; 16 tries make
// a clash with other runs beside the same export practically impossible.
constexpr int kTemporaryNameAttempts = 16;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

#ifdef _WIN32
// msvcrt.dll, which mingw-w64 links against, predates fopen's "x" (Wine's
// copy ignores it), so _open makes the exclusive create, in binary mode.
std::FILE* openExclusive(const char* path) {
    const int descriptor =
        _open(path, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        const int error = errno;
        _close(descriptor);
        _unlink(path);
        errno = error;
    }
    return file;
}
#else
// "x" never takes over a file that someone else created meanwhile.
std::FILE* openExclusive(const char* path) {
    return std::fopen(path, "wbx");
}
#endif

Failure writeFailure(const std::string& what, const std::string& path, int error) {
    // Not every C library sets errno on a short write.
    return {FailureKind::unreadable,
            "cannot " + what + ' ' + path + ": " + std::strerror(error != 0 ? error : EIO)};
}

class TemporaryFile {
  public:
    bool open(const std::string& target, int& error) {
        std::random_device entropy;
        for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%08x.tmp", entropy());
            path_ = target + suffix;
            errno = 0;
            file_.reset(openExclusive(path_.c_str()));
            if (file_) {
                return true;
            }
            error = errno;
            if (error != EEXIST) {
                break;
            }
        }
        path_.clear();
        return false;
    }

    std::FILE* get() const { return file_.get(); }
    const std::string& path() const { return path_; }

    bool close(int& error) {
        errno = 0;
        const int result = std::fclose(file_.release());
        error = errno;
        return result == 0;
    }

    void keep() { path_.clear(); }

    ~TemporaryFile() {
        file_.reset();
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }

  private:
    std::string path_;
    FileHandle file_;
};

}  // namespace

bool exportPathTaken(const std::string& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

std::string exportExistsMessage(const std::string& path) {
    return path + " already exists; use --force to overwrite it";
}

Result<Done> writeExportFile(const std::string& path, std::string_view contents, bool overwrite) {
    if (!overwrite && exportPathTaken(path)) {
        return Failure{FailureKind::unreadable, exportExistsMessage(path)};
    }
    int error = 0;
    TemporaryFile temporary;
    if (!temporary.open(path, error)) {
        return writeFailure("create a temporary file beside", path, error);
    }
    errno = 0;
    if (std::fwrite(contents.data(), 1, contents.size(), temporary.get()) != contents.size()) {
        return writeFailure("write", path, errno);
    }
    if (!temporary.close(error)) {
        return writeFailure("write", path, error);
    }
    // rename() replaces silently, so without overwrite look again: the export
    // may have appeared while this one was being written.
    if (!overwrite && exportPathTaken(path)) {
        return Failure{FailureKind::unreadable, exportExistsMessage(path)};
    }
    std::error_code renameError;
    fs::rename(temporary.path(), path, renameError);
    if (renameError) {
        return Failure{FailureKind::unreadable, "cannot rename " + temporary.path() + " to " +
                                                    path + ": " + renameError.message()};
    }
    temporary.keep();
    return Done{};
}

}  // namespace vorelspin::meter
