#include "meter/pass/run_pass.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

#include "meter/pass/run_tasks.h"
#include "meter/pass/span_slots.h"
#include "meter/pass/span_measurer.h"

namespace vorelspin::meter {
namespace {

// A running span holds about 0.6 MiB of its own (its read buffers and a
// frame's transform) and 1.1 MiB per channel (filters, histograms, spectra
// and the samples its frames are cut from), 0.35 MiB more with a timeline
// (a window's histograms and spectra). The spans at once are as many as keep
// that under 50 MiB beside the 8 MiB the rest of a run needs, however many
// cores there are: sixteen for stereo.
constexpr unsigned kMostSpansAtOnce = 16;
constexpr double kSpanOwnMiB = 0.6;
constexpr double kSpanChannelMiB = 1.1;
constexpr double kSpanTimelineChannelMiB = 0.35;

double spanMiB(std::size_t channels, bool timeline) {
    const double perChannel = kSpanChannelMiB + (timeline ? kSpanTimelineChannelMiB : 0.0);
    return kSpanOwnMiB + perChannel * static_cast<double>(channels);
}

unsigned spansAtOnce(unsigned threads, double perSpan) {
    const auto fit = static_cast<unsigned>(std::max(1.0, std::floor(kSpanBudgetMiB / perSpan)));
    return std::max(1u, std::min({threads, kMostSpansAtOnce, fit}));
}

}  // namespace

Result<std::vector<ChannelFindings>> runPass(const std::string& path, const PassLayout& layout,
                                             const FigureSettings& settings, unsigned threadCount,
                                             SpanSlots* sharedSlots) {
    PassJoiner joiner(layout, settings);
    const std::int64_t firstSpan = layout.firstSpan();
    const auto count = static_cast<std::size_t>(layout.endSpan() - firstSpan);
    const double perSpan = spanMiB(layout.channels.size(), layout.wantTimeline);
    const unsigned threads = spansAtOnce(threadCount, perSpan);
    SpanSlots ownSlots{threads, kSpanBudgetMiB};
    SpanSlots& slots = sharedSlots != nullptr ? *sharedSlots : ownSlots;
    // A span waits to start while it is this far ahead of the next one to
    // join, so that the spans done and waiting stay few however long a slow
    // one takes. The span to join next has started already, and never waits.
    const std::size_t mostAhead = 2 * static_cast<std::size_t>(threads);
    std::mutex mutex;
    std::condition_variable joined;
    std::map<std::size_t, SpanOutcome> waiting;
    std::size_t next = 0;
    std::optional<Failure> failure;
    // A span that throws still takes its turn in the joining, so that no
    // span waits for it; the exception is the caller's once all are done.
    std::exception_ptr thrown;
    runTasks(count, threads, [&](std::size_t i) {
        bool skip = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            joined.wait(lock, [&] { return i < next + mostAhead; });
            // After a failure the rest is not worth reading.
            skip = failure.has_value() || thrown;
        }
        SpanOutcome outcome;
        std::exception_ptr error;
        if (!skip) {
            try {
                const SpanSlot slot{slots, perSpan};
                outcome =
                    measureSpan(path, layout, firstSpan + static_cast<std::int64_t>(i), settings);
            } catch (...) {
                error = std::current_exception();
            }
        }
        const std::lock_guard<std::mutex> lock(mutex);
        if (error && !thrown) {
            thrown = error;
        }
        try {
            waiting.emplace(i, std::move(outcome));
            for (auto found = waiting.find(next); found != waiting.end();
                 found = waiting.find(++next)) {
                SpanOutcome done = std::move(found->second);
                waiting.erase(found);
                if (failure || thrown) {
                    continue;
                }
                if (done.failure) {
                    failure = done.failure;
                    continue;
                }
                joiner.add(std::move(done));
            }
        } catch (...) {
            // Joining failed (out of memory): every span waiting is let go.
            if (!thrown) {
                thrown = std::current_exception();
            }
            next = count;
        }
        joined.notify_all();
    });
    if (thrown) {
        std::rethrow_exception(thrown);
    }
    if (failure) {
        return *failure;
    }
    return joiner.finish();
}

}  // namespace vorelspin::meter
