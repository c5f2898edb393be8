#include "meter/cli/batch_progress.h"

#include <cmath>
#include <cstdint>

namespace vorelspin::meter {
namespace {

// "0:42", "58:12", "2:05:09": whole seconds, rounded.
std::string clockText(double seconds) {
    const double rounded = std::round(std::max(0.0, seconds));
    // Beyond a year the figure says nothing; it only must not overflow.
    constexpr double kLongest = 366.0 * 86400.0;
    const auto whole = static_cast<std::int64_t>(std::min(rounded, kLongest));
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = whole / 60 % 60;
    const std::int64_t secs = whole % 60;
    const auto twoDigits = [](std::int64_t value) {
        return (value < 10 ? "0" : "") + std::to_string(value);
    };
    return hours > 0 ? std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(secs)
                     : std::to_string(minutes) + ":" + twoDigits(secs);
}

}  // namespace

std::string progressLine(std::size_t done, std::size_t total, double elapsedSeconds) {
    std::string line = "vorelspin-meter: " + std::to_string(done) + " of " +
                       std::to_string(total) + (total == 1 ? " file, " : " files, ") +
                       clockText(elapsedSeconds) + " elapsed";
    if (done > 0 && done < total) {
        const double left =
            elapsedSeconds / static_cast<double>(done) * static_cast<double>(total - done);
        line += ", about " + clockText(left) + " left";
    }
    return line;
}

BatchProgress::BatchProgress(std::ostream& terminal, std::size_t total, bool enabled)
    : terminal_(terminal), total_(total), enabled_(enabled) {}

void BatchProgress::update(std::size_t done) {
    if (!enabled_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    const auto sinceDrawn = std::chrono::duration<double>(now - drawnAt_).count();
    // Also after clear(): the line may be missing for a moment, but it is
    // never drawn more often than this.
    if (drawnAt_ != Clock::time_point{} && sinceDrawn < 1.0 / kRedrawsPerSecond) {
        return;
    }
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Back to the line's start and clear it, so that a shorter line leaves
    // nothing of a longer one.
    terminal_ << "\r\x1b[K" << progressLine(done, total_, elapsed);
    terminal_.flush();
    drawnAt_ = now;
    shown_ = true;
}

void BatchProgress::clear() {
    if (shown_) {
        terminal_ << "\r\x1b[K";
        terminal_.flush();
        shown_ = false;
    }
}

}  // namespace vorelspin::meter
