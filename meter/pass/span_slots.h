// The spans at work at once over a whole run: every pass of every file that
// runs beside another takes its spans' turns from one SpanSlots, so that the
// thread count and the spans' memory hold for the run, not for each file.
#pragma once

#include <condition_variable>
#include <mutex>

namespace vorelspin::meter {

// What the spans at work may hold together, beside the 8 MiB the rest of a
// run needs (run_pass.cpp has what a span costs).
inline constexpr double kSpanBudgetMiB = 50.0;

class SpanSlots {
  public:
    // Up to `threads` spans at once (at least one), together costing no more
    // than `budgetMiB`; a span that alone costs more still runs, alone.
    SpanSlots(unsigned threads, double budgetMiB);

    // Waits for a slot for a span of `mib`.
    void acquire(double mib);
    void release(double mib);

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    const unsigned threads_;
    const double budgetMiB_;
    unsigned running_ = 0;
    double usedMiB_ = 0.0;
};

// One span's turn, given back when it goes.
class SpanSlot {
  public:
    SpanSlot(SpanSlots& slots, double mib) : slots_(slots), mib_(mib) { slots_.acquire(mib_); }
    SpanSlot(const SpanSlot&) = delete;
    SpanSlot& operator=(const SpanSlot&) = delete;
    ~SpanSlot() { slots_.release(mib_); }

  private:
    SpanSlots& slots_;
    const double mib_;
};

}  // namespace vorelspin::meter
