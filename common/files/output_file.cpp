// A name is asked about with std::filesystem, symlinks followed, so that
// /dev/stdout and /dev/fd/63 are taken for the pipe or terminal they lead to.
#include "files/output_file.h"

#include <cerrno>
#include <filesystem>
#include <optional>

#ifdef _WIN32
#include <io.h>

#include <algorithm>
#include <array>
#include <cctype>
#else
#include <fcntl.h>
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
#else
// Enough for any chain of symlinks the system itself would follow.
constexpr int kMostSymlinkHops = 40;

// The descriptor a name in /dev/fd, /proc/self/fd or /proc/<this process>/fd
// stands for.
std::optional<int> descriptorIn(const fs::path& path) {
    const fs::path folder = path.parent_path();
    const std::string process = folder.parent_path().filename().string();
    const bool ours = folder == "/dev/fd" || folder == "/proc/self/fd" ||
                      folder == "/proc/thread-self/fd" ||
                      (folder.filename() == "fd" && folder.parent_path().parent_path() == "/proc" &&
                       process == std::to_string(static_cast<long long>(getpid())));
    const std::string number = path.filename().string();
    if (!ours || number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoi(number);
}

// /dev/stdout, /dev/fd/N and /proc/self/fd/N name a descriptor the program
// was handed, whatever it leads to: renaming a file over such a name would
// replace the name, not feed the descriptor. Only the symlinks are followed
// here, one by one, since the last of them leads to the file itself.
std::optional<int> namedDescriptor(const std::string& utf8Path) {
    std::error_code error;
    fs::path path = fs::absolute(pathFromUtf8(utf8Path), error).lexically_normal();
    for (int hop = 0; hop < kMostSymlinkHops && !error; ++hop) {
        if (const std::optional<int> descriptor = descriptorIn(path)) {
            return descriptor;
        }
        if (!fs::is_symlink(fs::symlink_status(path, error))) {
            return std::nullopt;
        }
        const fs::path target = fs::read_symlink(path, error);
        path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
    }
    return std::nullopt;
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
#else
    if (namedDescriptor(utf8Path)) {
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

std::FILE* openDeviceOrPipe(const std::string& utf8Path, WriteMode mode) {
    return openExistingForWriting(utf8Path, mode);
}

#else

int mayWriteInto(const std::string& utf8Path) {
    return access(utf8Path.c_str(), W_OK) == 0 ? 0 : errno;
}

// A descriptor's name is written through a copy of the descriptor itself:
// reopened, a file the shell redirected to would be written from its start
// again, over what the program wrote to the descriptor before.
std::FILE* openDeviceOrPipe(const std::string& utf8Path, WriteMode mode) {
    const std::optional<int> descriptor = namedDescriptor(utf8Path);
    if (!descriptor) {
        return openExistingForWriting(utf8Path, mode);
    }
    const int copy = fcntl(*descriptor, F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? nullptr : writingStreamOf(copy, mode);
}

#endif

int OutputFile::open(const std::string& target, WriteMode mode) {
    target_ = target;
    intoDeviceOrPipe_ = isDeviceOrPipe(target);
    if (!intoDeviceOrPipe_) {
        return temporary_.create(target, mode);
    }
    errno = 0;
    direct_.reset(openDeviceOrPipe(target, mode));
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
