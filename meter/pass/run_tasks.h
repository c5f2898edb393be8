// A small pool for the measurement's spans.
#pragma once

#include <cstddef>
#include <functional>

namespace vorelspin::meter {

// Runs task(0 .. count - 1) on up to `threads` threads, handing out the
// indices in order. When a task throws, no further index is handed out, every
// thread is joined and the first exception is rethrown here; when a thread
// cannot be started, those already running finish the tasks.
void runTasks(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

}  // namespace vorelspin::meter
