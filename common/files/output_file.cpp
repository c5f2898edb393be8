// A name is asked about with std::filesystem, symlinks followed, so that
// /dev/stdout and /dev/fd/63 are taken for the pipe or terminal they lead to.
#include "files/output_file.h"

#include <cerrno>
#include <filesystem>

#ifdef _WIN32
#include <io.h>

#include <algorithm>
#include <array>
#include <cctype>
#else
#include <unistd.h>
#endif

namespace vorelspin::files {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Windows opens these names as its devices in any folder, and std::filesystem
// need not say so; \\.\ names a device or a named pipe outright.
bool isWindowsDeviceName(const std::string& utf8Path) {
    if (utf8Path.rfind("\\\\.\\", 0) == 0 || utf8Path.rfind("//./", 0) == 0) {
        return true;
    }
    std::string name = utf8FromPath(pathFromUtf8(utf8Path).filename());
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    static const std::array<std::string, 4> kDevices = {"NUL", "CON", "PRN", "AUX"};
    if (std::find(kDevices.begin(), kDevices.end(), name) != kDevices.end()) {
        return true;
    }
    return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) &&
           name[3] >= '1' && name[3] <= '9';
}
#endif

}  // namespace

bool pathTaken(const std::string& utf8Path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(pathFromUtf8(utf8Path), ignored));
}

bool isDeviceOrPipe(const std::string& utf8Path) {
#ifdef _WIN32
    if (isWindowsDeviceName(utf8Path)) {
        return true;
    }
#endif
    std::error_code error;
    const fs::file_status status = fs::status(pathFromUtf8(utf8Path), error);
    return !error && fs::exists(status) && !fs::is_regular_file(status) &&
           !fs::is_directory(status);
}

bool outputWouldReplace(const std::string& utf8Path) {
    return pathTaken(utf8Path) && !isDeviceOrPipe(utf8Path);
}

#ifdef _WIN32

int mayWriteInto(const std::string& utf8Path) {
    if (isWindowsDeviceName(utf8Path)) {
        return 0;
    }
    const std::u16string name = utf16FromUtf8(utf8Path);
    const std::wstring path(name.begin(), name.end());
    return _waccess(path.c_str(), 2) == 0 ? 0 : errno;
}

#else

int mayWriteInto(const std::string& utf8Path) {
    return access(utf8Path.c_str(), W_OK) == 0 ? 0 : errno;
}

#endif

int OutputFile::open(const std::string& target, WriteMode mode) {
    target_ = target;
    intoDeviceOrPipe_ = isDeviceOrPipe(target);
    if (!intoDeviceOrPipe_) {
        return temporary_.create(target, mode);
    }
    errno = 0;
    direct_.reset(openExistingForWriting(target, mode));
    return direct_ ? 0 : (errno != 0 ? errno : EIO);
}

int OutputFile::write(std::string_view text) {
    return intoDeviceOrPipe_ ? writeAll(direct_.get(), text) : temporary_.write(text);
}

int OutputFile::close() {
    return intoDeviceOrPipe_ ? flushAndClose(direct_.release()) : temporary_.close();
}

std::error_code OutputFile::replaceTarget() {
    if (intoDeviceOrPipe_) {
        return {};
    }
    if (isDeviceOrPipe(target_)) {
        return std::make_error_code(std::errc::file_exists);
    }
    return temporary_.replaceTarget();
}

}  // namespace vorelspin::files
