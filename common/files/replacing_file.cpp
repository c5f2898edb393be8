// The temporary name carries the process id, so concurrent runs never share
// one; a name left behind by an earlier process of the same id is passed over
// by the exclusive create.
#include "files/replacing_file.h"

#include <cerrno>
#include <filesystem>

#ifdef _WIN32
#include <process.h>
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

}  // namespace

ReplacingFile::~ReplacingFile() {
    file_.reset();
    if (!temporaryPath_.empty() && !replaced_) {
        std::error_code ignored;
        std::filesystem::remove(pathFromUtf8(temporaryPath_), ignored);
    }
}

int ReplacingFile::create(const std::string& target, WriteMode mode) {
    target_ = target;
    for (unsigned attempt = 0; attempt < kCreateAttempts; ++attempt) {
        temporaryPath_ = makeTemporaryPath(target, attempt);
        errno = 0;
        file_.reset(createNewFile(temporaryPath_, mode));
        if (file_) {
            return 0;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    const int error = errno != 0 ? errno : EEXIST;
    temporaryPath_.clear();
    return error;
}

int ReplacingFile::write(std::string_view text) {
    return writeAll(file_.get(), text);
}

int ReplacingFile::close() {
    return flushAndClose(file_.release());
}

std::error_code ReplacingFile::replaceTarget() {
    std::error_code error;
    std::filesystem::rename(pathFromUtf8(temporaryPath_), pathFromUtf8(target_), error);
    replaced_ = !error;
    return error;
}

}  // namespace vorelspin::files
