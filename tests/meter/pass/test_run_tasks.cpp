#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "meter/pass/run_tasks.h"

namespace vorelspin::meter {
namespace {

TEST(RunTasks, EveryIndexRunsOnceOnAnyThreadCount) {
    for (const unsigned threads : {0u, 1u, 3u, 16u}) {
        std::vector<std::atomic<int>> runs(50);
        runTasks(runs.size(), threads, [&](std::size_t i) { ++runs[i]; });
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].load(), 1) << "index " << i << " on " << threads << " threads";
        }
    }
}

// A task that throws ends the run with that exception, on the caller's
// thread, instead of ending the program, and only once every task that had
// started has finished.
TEST(RunTasks, AThrowingTaskPropagatesToTheCaller) {
    for (const unsigned threads : {1u, 4u}) {
        std::atomic<int> running{0};
        const auto run = [&]() {
            runTasks(1000, threads, [&](std::size_t i) {
                ++running;
                if (i == 3) {
                    --running;
                    throw std::bad_alloc();
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                --running;
            });
        };
        EXPECT_THROW(run(), std::bad_alloc) << threads << " threads";
        EXPECT_EQ(running.load(), 0) << threads << " threads";
    }
    EXPECT_THROW(runTasks(8, 8, [](std::size_t) { throw std::runtime_error("every task"); }),
                 std::runtime_error);
}

}  // namespace
}  // namespace vorelspin::meter
