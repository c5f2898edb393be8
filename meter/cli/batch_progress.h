// The progress line of a run of many files, on standard error when that is a
// terminal: files done of all, the time taken and the time left.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

namespace vorelspin::meter {

// "vorelspin-meter: 120 of 10000 files, 0:42 elapsed, about 58:12 left": the
// time left at the rate so far, from the first file done on.
std::string progressLine(std::size_t done, std::size_t total, double elapsedSeconds);

// Draws progressLine in place, at most kRedrawsPerSecond times a second;
// clear() takes it away before anything else is written to the terminal,
// and the next update() puts it back.
class BatchProgress {
  public:
    static constexpr double kRedrawsPerSecond = 4.0;

    // Nothing is drawn when `enabled` is false.
    BatchProgress(std::ostream& terminal, std::size_t total, bool enabled);
    ~BatchProgress() { clear(); }

    void update(std::size_t done);
    void clear();

  private:
    using Clock = std::chrono::steady_clock;
    std::ostream& terminal_;
    const std::size_t total_;
    const bool enabled_;
    const Clock::time_point start_ = Clock::now();
    Clock::time_point drawnAt_{};
    bool shown_ = false;
};

}  // namespace vorelspin::meter
