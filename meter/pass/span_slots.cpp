/*
 * Counts the spans at work and their MiB under one mutex, and holds acquire back until a release
 * leaves room.
 */
#include "meter/pass/span_slots.h"

#include <algorithm>

namespace vorelspin::meter {

SpanSlots::SpanSlots(unsigned threads, double budgetMiB)
    : threads_(std::max(1u, threads)), budgetMiB_(budgetMiB) {}

void SpanSlots::acquire(double mib) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] {
        return running_ == 0 || (running_ < threads_ && usedMiB_ + mib <= budgetMiB_);
    });
    ++running_;
    usedMiB_ += mib;
}

void SpanSlots::release(double mib) {
    {
        const std::lock_guard lock(mutex_);
        --running_;
        // Set to zero when nothing runs, so rounding from the subtractions cannot build up.
        usedMiB_ = running_ == 0 ? 0.0 : usedMiB_ - mib;
    }
    freed_.notify_all();
}

}  // namespace vorelspin::meter
