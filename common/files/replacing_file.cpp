// The temporary name carries the process id, so concurrent runs never share
// one; a name left behind by an earlier process of the same id is passed over
// by the exclusive create.
#include "files/replacing_file.h"

#include <cerrno>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#define currentProcessId _getpid
#else
#include <unistd.h>
#define currentProcessId getpid
#endif

namespace vorelspin::files {
namespace {

constexpr unsigned kCreateAttempts = 100;

std::string makeTemporaryPath(const std::string& target, unsigned attempt) {
    return target + "." + std::to_string(static_cast<long long>(currentProcessId())) + "-" +
           std::to_string(attempt) + ".tmp";
}

int errorOr(int fallback) {
    return errno != 0 ? errno : fallback;
}

#ifdef _WIN32
// msvcrt.dll, which mingw-w64 links against, predates fopen's "x" (Wine's
// copy ignores it), so _open makes the exclusive create.
std::FILE* openExclusive(const char* path, WriteMode mode) {
    const int translation = mode == WriteMode::text ? _O_TEXT : _O_BINARY;
    const int descriptor =
        _open(path, _O_CREAT | _O_EXCL | _O_WRONLY | translation, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, mode == WriteMode::text ? "wt" : "wb");
    if (file == nullptr) {
        const int error = errno;
        _close(descriptor);
        _unlink(path);
        errno = error;
    }
    return file;
}
#else
// "x": never open a file that some other run has just created.
std::FILE* openExclusive(const char* path, WriteMode mode) {
    return std::fopen(path, mode == WriteMode::text ? "wtx" : "wbx");
}
#endif

}  // namespace

ReplacingFile::~ReplacingFile() {
    file_.reset();
    if (!temporaryPath_.empty() && !replaced_) {
        std::error_code ignored;
        std::filesystem::remove(temporaryPath_, ignored);
    }
}

int ReplacingFile::create(const std::string& target, WriteMode mode) {
    target_ = target;
    for (unsigned attempt = 0; attempt < kCreateAttempts; ++attempt) {
        temporaryPath_ = makeTemporaryPath(target, attempt);
        errno = 0;
        file_.reset(openExclusive(temporaryPath_.c_str(), mode));
        if (file_) {
            return 0;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    const int error = errorOr(EEXIST);
    temporaryPath_.clear();
    return error;
}

int ReplacingFile::write(const std::string& text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size()) {
        return errorOr(EIO);
    }
    return 0;
}

int ReplacingFile::close() {
    std::FILE* stream = file_.release();
    int failure = 0;
    errno = 0;
    if (std::fflush(stream) != 0) {
        failure = errorOr(EIO);
    }
    errno = 0;
    if (std::fclose(stream) != 0 && failure == 0) {
        failure = errorOr(EIO);
    }
    return failure;
}

std::error_code ReplacingFile::replaceTarget() {
    std::error_code error;
    std::filesystem::rename(temporaryPath_, target_, error);
    replaced_ = !error;
    return error;
}

}  // namespace vorelspin::files
