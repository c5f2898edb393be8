// Paths arrive with either separator: a program dropped on under Windows sees
// backslashes, one started from a shell sees slashes. A forward slash wins
// wherever it appears, even before a backslash.
#include "run/paths.h"

namespace vorelspin {
namespace {

std::string::size_type findLastSeparator(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash != std::string::npos ? slash : path.rfind('\\');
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

}  // namespace vorelspin
