/*
 * Claims a randomly named folder by creating it, and deletes it with its contents when the owner
 * goes; a separate helper lists a folder's direct entries as sorted names.
 */
#include "support/temp_dir.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace vorelspin::testing {

std::set<std::string> entriesOf(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TempDir::TempDir() {
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() /
                         ("vorelspin-test-" + std::to_string(entropy()));
        // False means the name already exists, so another is drawn; a folder made by someone else
        // is never adopted.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace vorelspin::testing
