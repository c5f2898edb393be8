// Fresh folders for tests of every program, removed afterwards.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace vorelspin::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The names of the entries of `folder`.
std::set<std::string> entriesOf(const std::filesystem::path& folder);

}  // namespace vorelspin::testing
