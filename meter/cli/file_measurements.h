// The files of a run measured side by side, ahead of the report: up to
// settings.threadCount files at once, each pass's spans taking their turns
// from one SpanSlots for the whole run, so that the threads at work and the
// spans' memory hold for the run however many files there are. The results
// are handed over in the order given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "meter/cli/meter_run.h"
#include "meter/pass/span_slots.h"

namespace vorelspin::meter {

// A file waits to start while it is this many files per thread beyond the
// next to report, so that the results waiting stay few however long an
// early file takes.
inline constexpr std::size_t kFilesAheadPerThread = 2;

class FileMeasurements {
  public:
    // Measures paths[indexes[k]] for each k; `paths` outlives this.
    FileMeasurements(const std::vector<std::string>& paths, std::vector<std::size_t> indexes,
                     const MeasurementSettings& settings, const MeasureFunction& measure);
    ~FileMeasurements();
    FileMeasurements(const FileMeasurements&) = delete;
    FileMeasurements& operator=(const FileMeasurements&) = delete;

    // Waits for file `k` (of the indexes given) to have its header read or its
    // result, and hands over its format when the header was read.
    std::optional<WavFormat> takeHeading(std::size_t k);

    // Waits for file `k` and hands over its result; files are taken in order.
    Result<RecordingMeasurement> take(std::size_t k);

  private:
    void work();
    Result<RecordingMeasurement> measureOne(std::size_t k);
    // Without a thread of its own (none could be started) file k is measured here.
    void measureHereIfAlone(std::size_t k);

    const std::vector<std::string>& paths_;
    const std::vector<std::size_t> indexes_;
    const MeasurementSettings settings_;
    const MeasureFunction& measure_;
    SpanSlots slots_;
    const std::size_t mostAhead_;
    const bool keepsSpanBuffers_;
    // Only the files started and not yet taken, so that a list of any
    // length costs nothing here per file.
    std::map<std::size_t, WavFormat> headings_;
    std::map<std::size_t, Result<RecordingMeasurement>> results_;
    std::size_t nextToStart_ = 0;
    std::size_t nextToTake_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable startable_;
    // Last, so that the threads are joined before the state they use goes.
    std::vector<std::jthread> workers_;
};

}  // namespace vorelspin::meter
