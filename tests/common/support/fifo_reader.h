// A pipe with a name, read the way a program reading it would, for the tests
// of outputs written into a device or pipe rather than beside it.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace vorelspin::testing {

// Makes a FIFO at `path` and reads it on a thread of its own until its
// writer closes it.
class FifoReader {
  public:
    explicit FifoReader(std::filesystem::path path);
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // Everything that arrived, once the writer is done. A writer that never
    // opened the FIFO gives "", instead of leaving the reader waiting.
    std::string take();

  private:
    std::filesystem::path path_;
    std::string received_;
    std::atomic<bool> done_{false};
    std::thread reader_;
};

}  // namespace vorelspin::testing
