/*
 * Measures the listed files on a small pool of threads and hands each result to a caller that asks
 * for them in order. A worker claims the next position k under mutex_, measures without holding it
 * and stores the result under k; takeHeading and take sleep on ready_ until what they need for k
 * is there. Taking a result moves the limit on how far ahead workers may start, so the counters,
 * both maps and the stop flag share the one mutex. A heading has to be asked for before its file
 * is taken, because take discards it.
 */
#include "meter/cli/file_measurements.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "meter/pass/span_buffers.h"

namespace vorelspin::meter {

FileMeasurements::FileMeasurements(const std::vector<std::string>& paths,
                                   std::vector<std::size_t> indexes,
                                   const MeasurementSettings& settings,
                                   const MeasureFunction& measure)
    : paths_(paths),
      indexes_(std::move(indexes)),
      settings_(settings),
      measure_(measure),
      slots_(settings.threadCount, kSpanBudgetMiB),
      mostAhead_(kFilesAheadPerThread * std::max(1u, settings.threadCount)),
      keepsSpanBuffers_(indexes_.size() > 1) {
    // Each file's spans take the buffers the thread's last file freed, rather
    // than every thread stopping for each unmapping (span_buffers.h).
    if (keepsSpanBuffers_) {
        setFreedSpanBuffers(FreedSpanBuffers::keptForTheNextSpan);
    }
    const std::size_t workers =
        std::min<std::size_t>(std::max(1u, settings.threadCount), indexes_.size());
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
        // Setting the flag under the mutex keeps a worker that has just tested its condition from
        // going to sleep and missing the notification. Files being measured are finished before
        // the joins return; files not yet started are dropped.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    startable_.notify_all();
    for (std::jthread& worker : workers_) {
        worker.join();
    }
    if (keepsSpanBuffers_) {
        setFreedSpanBuffers(FreedSpanBuffers::returnedToTheSystem);
    }
}

void FileMeasurements::work() {
    while (true) {
        std::size_t k = 0;
        {
            std::unique_lock lock(mutex_);
            // With two threads mostAhead_ is 4: positions 0 to 3 may start at once, and 4 waits
            // until take(0) sets nextToTake_ to 1.
            startable_.wait(lock, [&] {
                return stopping_ || nextToStart_ >= indexes_.size() ||
                       nextToStart_ < nextToTake_ + mostAhead_;
            });
            if (stopping_ || nextToStart_ >= indexes_.size()) {
                return;
            }
            k = nextToStart_++;
        }
        Result<RecordingMeasurement> result = measureOne(k);
        {
            const std::lock_guard lock(mutex_);
            results_.emplace(k, std::move(result));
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
            headings_.insert_or_assign(k, format);
        }
        ready_.notify_all();
    };
    const std::string& path = paths_[indexes_[k]];
    try {
        return measure_(path, settings);
    } catch (const std::exception& error) {
        // Only resource exhaustion throws; it ends this file, not the run.
        return Failure{FailureKind::unreadable, path + ": cannot measure: " + error.what()};
    }
}

void FileMeasurements::measureHereIfAlone(std::size_t k) {
    // With no workers this thread alone uses the maps, so no lock is needed. A result left by
    // takeHeading is found here by take, which keeps the file from being measured twice.
    if (workers_.empty() && !results_.contains(k)) {
        Result<RecordingMeasurement> result = measureOne(k);
        results_.emplace(k, std::move(result));
    }
}

std::optional<WavFormat> FileMeasurements::takeHeading(std::size_t k) {
    measureHereIfAlone(k);
    std::unique_lock lock(mutex_);
    // A result ends the wait too: a file that fails before its header is read never gets a
    // heading.
    ready_.wait(lock, [&] { return headings_.contains(k) || results_.contains(k); });
    const auto found = headings_.find(k);
    if (found == headings_.end()) {
        return std::nullopt;
    }
    const WavFormat format = found->second;
    headings_.erase(found);
    return format;
}

Result<RecordingMeasurement> FileMeasurements::take(std::size_t k) {
    measureHereIfAlone(k);
    Result<RecordingMeasurement> result = [&] {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return results_.contains(k); });
        const auto found = results_.find(k);
        Result<RecordingMeasurement> taken = std::move(found->second);
        results_.erase(found);
        // A heading told after a failure was not taken by takeHeading.
        headings_.erase(k);
        nextToTake_ = k + 1;
        return taken;
    }();
    // The lambda has released the mutex by now, so the workers woken here can claim a file at
    // once.
    startable_.notify_all();
    return result;
}

}  // namespace vorelspin::meter
