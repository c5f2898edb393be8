// Paths arrive with either separator: a program dropped on under Windows sees
// backslashes, one started from a shell sees slashes. A forward slash wins
// wherever it appears, even before a backslash.
#include "run/paths.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>

#include "files/open_file.h"
#else
#include <unistd.h>

#include <array>
#endif

namespace vorelspin {
namespace {

std::string::size_type findLastSeparator(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash != std::string::npos ? slash : path.rfind('\\');
}

// The full path of the running executable, or "" when the system does not
// tell. A shell that found the program through PATH passes only its name.
std::string runningExecutablePath() {
#ifdef _WIN32
    std::vector<wchar_t> wide(32768);
    const DWORD length = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
    if (length == 0 || length >= wide.size()) {
        return {};
    }
    return files::utf8FromWide(wide.data());
#else
    std::array<char, 4096> buffer{};
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
#endif
}

}  // namespace

std::string textBeforeLastSeparator(const std::string& path) {
    const auto separator = findLastSeparator(path);
    return separator == std::string::npos ? path : path.substr(0, separator);
}

std::string textAfterLastSeparator(const std::string& path) {
    const auto separator = findLastSeparator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string applicationDirectoryOf(const std::string& programPath) {
    if (findLastSeparator(programPath) == std::string::npos) {
        const std::string executable = runningExecutablePath();
        if (findLastSeparator(executable) != std::string::npos) {
            return textBeforeLastSeparator(executable);
        }
    }
    return textBeforeLastSeparator(programPath);
}

}  // namespace vorelspin
