#include "meter/cli/file_measurements.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace vorelspin::meter {

FileMeasurements::FileMeasurements(std::vector<std::string> paths,
                                   const MeasurementSettings& settings,
                                   const MeasureFunction& measure)
    : paths_(std::move(paths)),
      settings_(settings),
      measure_(measure),
      slots_(settings.threadCount, kSpanBudgetMiB),
      mostAhead_(kFilesAheadPerThread * std::max(1u, settings.threadCount)),
      headings_(paths_.size()),
      results_(paths_.size()) {
    const std::size_t workers =
        std::min<std::size_t>(std::max(1u, settings.threadCount), paths_.size());
    try {
        workers_.reserve(workers);
        for (std::size_t w = 0; w < workers; ++w) {
            workers_.emplace_back([this] { work(); });
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked for: those started share the files.
    } catch (const std::bad_alloc&) {
    }
}

FileMeasurements::~FileMeasurements() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    startable_.notify_all();
}

void FileMeasurements::work() {
    while (true) {
        std::size_t k = 0;
        {
            std::unique_lock lock(mutex_);
            startable_.wait(lock, [&] {
                return stopping_ || nextToStart_ >= paths_.size() ||
                       nextToStart_ < nextToTake_ + mostAhead_;
            });
            if (stopping_ || nextToStart_ >= paths_.size()) {
                return;
            }
            k = nextToStart_++;
        }
        std::optional<Result<RecordingMeasurement>> result;
        result.emplace(measureOne(k));
        {
            const std::lock_guard lock(mutex_);
            results_[k] = std::move(result);
        }
        ready_.notify_all();
    }
}

Result<RecordingMeasurement> FileMeasurements::measureOne(std::size_t k) {
    MeasurementSettings settings = settings_;
    settings.spanSlots = &slots_;
    settings.headerRead = [this, k](const WavFormat& format) {
        {
            const std::lock_guard lock(mutex_);
            headings_[k] = format;
        }
        ready_.notify_all();
    };
    try {
        return measure_(paths_[k], settings);
    } catch (const std::exception& error) {
        // Only resource exhaustion throws; it ends this file, not the run.
        return Failure{FailureKind::unreadable, paths_[k] + ": cannot measure: " + error.what()};
    }
}

void FileMeasurements::measureHereIfAlone(std::size_t k) {
    if (workers_.empty() && !results_[k]) {
        results_[k].emplace(measureOne(k));
    }
}

std::optional<WavFormat> FileMeasurements::takeHeading(std::size_t k) {
    measureHereIfAlone(k);
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return headings_[k].has_value() || results_[k].has_value(); });
    return std::exchange(headings_[k], std::nullopt);
}

Result<RecordingMeasurement> FileMeasurements::take(std::size_t k) {
    measureHereIfAlone(k);
    Result<RecordingMeasurement> result = [&] {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return results_[k].has_value(); });
        Result<RecordingMeasurement> taken = std::move(*results_[k]);
        results_[k].reset();
        nextToTake_ = k + 1;
        return taken;
    }();
    startable_.notify_all();
    return result;
}

}  // namespace vorelspin::meter
