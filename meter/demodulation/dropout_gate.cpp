// The gate follows the tone's level, the magnitude of the decimated complex
// baseband (its envelope at the deviation rate), with a slow reference of the
// level outside losses. A loss is where the level is below half the
// reference; one that reaches a tenth of it and lasts up to 100 ms is a
// dropout. A longer loss is no dropout: the survey ends the run at a silence
// that long, and a level that stays down is the tone's new level.
#include "meter/demodulation/dropout_gate.h"

#include <algorithm>
#include <cmath>

#include "meter/survey/tone_survey.h"

namespace vorelspin::meter {
namespace {

// Half the level: a step of the level through the symmetric low-pass passes
// half of it at the step, so these are a loss's edges.
constexpr double kLossShare = 0.5;
// -20 dB: below this the tone's phase is no longer its own.
constexpr double kDropoutShare = 0.1;
// The reference follows the level with this time constant: slow next to any
// dropout, quick next to the level's drift along a tape.
constexpr double kReferenceSeconds = 0.5;

}  // namespace

DropoutGate::DropoutGate(const DemodulatorDesign& design) {
    // Deviation sample g is the equalised phase advance over four baseband
    // samples centred within 1.5 decimations of it, each the low-pass over
    // half its taps either side: a loss that far away reaches it. One more
    // sample for where the level crosses half within the loss's edge.
    const double decimation = static_cast<double>(design.decimation);
    const double reach = 0.5 * static_cast<double>(design.taps.size() - 1) + 1.5 * decimation;
    guard_ = static_cast<std::int64_t>(std::ceil(reach / decimation)) + 1;
    // A loss's edges are read to within a sample at either side.
    longestLoss_ =
        static_cast<std::int64_t>(std::ceil(kMaximumDropoutSeconds * design.deviationRate)) + 2;
    referenceWeight_ = 1.0 / (kReferenceSeconds * design.deviationRate);
}

void DropoutGate::push(double raw, double deviation, double level, std::vector<Sample>& out,
                       std::vector<FoundDropout>& found) {
    const std::int64_t index = next_++;
    waiting_.push({raw, deviation, false});
    if (!haveReference_) {
        reference_ = level;
        haveReference_ = true;
    }
    if (level < kLossShare * reference_) {
        if (!inLoss_) {
            inLoss_ = true;
            lossFirst_ = index;
            deepest_ = level;
        }
        deepest_ = std::min(deepest_, level);
        if (index - lossFirst_ > longestLoss_) {
            // No dropout: the level has changed. What waited goes as it is.
            inLoss_ = false;
            reference_ = level;
            if (bridging_) {
                holdEnd_ = std::min(holdEnd_, index);
                bridge();
            }
            release(index + 1, out);
            return;
        }
    } else if (inLoss_) {
        inLoss_ = false;
        if (deepest_ < kDropoutShare * reference_) {
            found.push_back({lossFirst_, index});
            if (!bridging_) {
                holdFirst_ = std::max(lossFirst_ - guard_, frontIndex_);
                holdEnd_ = index + guard_;
                bridging_ = true;
            } else {
                holdEnd_ = std::max(holdEnd_, index + guard_);
            }
        }
    } else if (!bridging_) {
        reference_ += referenceWeight_ * (level - reference_);
    }
    if (bridging_ && !inLoss_ && index >= holdEnd_) {
        bridge();
    }
    // A sample goes once no loss that starts later can reach it.
    std::int64_t upTo = index - guard_;
    if (inLoss_) {
        upTo = std::min(upTo, lossFirst_ - guard_);
    }
    if (bridging_) {
        upTo = std::min(upTo, holdFirst_);
    }
    release(upTo, out);
}

void DropoutGate::flush(std::vector<Sample>& out) {
    std::int64_t heldFrom = next_;
    if (bridging_) {
        heldFrom = holdFirst_;
    }
    if (inLoss_ && deepest_ < kDropoutShare * reference_) {
        heldFrom = std::min(heldFrom, std::max(lossFirst_ - guard_, frontIndex_));
    }
    Sample held = haveLastOut_ ? lastOut_ : Sample{};
    if (heldFrom > frontIndex_) {
        held = waiting_[static_cast<std::size_t>(heldFrom - 1 - frontIndex_)];
    }
    held.heldOut = true;
    for (std::int64_t i = std::max(heldFrom, frontIndex_); i < next_; ++i) {
        waiting_[static_cast<std::size_t>(i - frontIndex_)] = held;
    }
    bridging_ = false;
    inLoss_ = false;
    release(next_, out);
}

void DropoutGate::release(std::int64_t upTo, std::vector<Sample>& out) {
    while (!waiting_.empty() && frontIndex_ < upTo) {
        lastOut_ = waiting_.front();
        haveLastOut_ = true;
        out.push_back(lastOut_);
        waiting_.pop();
        ++frontIndex_;
    }
}

// The held samples [holdFirst_, holdEnd_) on the line from the sample before
// them to the first good one after, at holdEnd_.
void DropoutGate::bridge() {
    bridging_ = false;
    const Sample after = waiting_[static_cast<std::size_t>(holdEnd_ - frontIndex_)];
    Sample before = haveLastOut_ ? lastOut_ : after;
    if (holdFirst_ > frontIndex_) {
        before = waiting_[static_cast<std::size_t>(holdFirst_ - 1 - frontIndex_)];
    }
    const auto steps = static_cast<double>(holdEnd_ - holdFirst_ + 1);
    for (std::int64_t i = holdFirst_; i < holdEnd_; ++i) {
        const double t = static_cast<double>(i - holdFirst_ + 1) / steps;
        Sample& sample = waiting_[static_cast<std::size_t>(i - frontIndex_)];
        sample.raw = before.raw + t * (after.raw - before.raw);
        sample.deviation = before.deviation + t * (after.deviation - before.deviation);
        sample.heldOut = true;
    }
}

}  // namespace vorelspin::meter
