// A block is tone when it is loud enough, crosses zero at an audible rate and
// does so regularly: noise and hum cross zero too, but at irregular intervals.
#include "meter/survey/tone_survey.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorelspin::meter {
namespace {

constexpr double kMinimumToneHz = 20.0;
// Of the sample rate: closer to half of it, too few samples per cycle place
// the crossings. A tone found here may still be one the demodulator refuses
// (above 0.40 to 0.43 of the rate, see designDemodulator): it is then named.
constexpr double kMaximumToneRateShare = 0.45;
// The spread of the crossing intervals within a block, as a share of their
// mean: a 10 % deviation gives at most 0.07, white noise about 0.7.
constexpr double kMaximumIntervalSpread = 0.2;
// A block whose crossing rate is this far from its run's recent mean starts a
// new run: beyond the largest deviation the meter reads (10 %).
constexpr double kMaximumFrequencyStep = 0.2;
// Inside a run, a block whose first crossing comes this many of its mean
// intervals after the crossing before it has lost a cycle or more: the
// largest deviation the meter reads changes an interval by a tenth.
constexpr double kLostCycleShare = 1.5;

}  // namespace

double blockFrequency(const SurveyBlock& block, double sampleRate) {
    if (block.crossings < 2 || block.lastCrossing <= block.firstCrossing) {
        return 0.0;
    }
    return static_cast<double>(block.crossings - 1) * sampleRate /
           (block.lastCrossing - block.firstCrossing);
}

namespace {

// Crossings at a rate the survey takes, and regular: a tone at any level.
bool crossesLikeATone(const SurveyBlock& block, double sampleRate) {
    if (block.samples == 0 || block.crossings < 4) {
        return false;
    }
    const double frequency = blockFrequency(block, sampleRate);
    if (frequency < kMinimumToneHz || frequency > kMaximumToneRateShare * sampleRate) {
        return false;
    }
    const double intervals = static_cast<double>(block.crossings - 1);
    const double mean = block.sumIntervals / intervals;
    const double variance = std::max(0.0, block.sumSquaredIntervals / intervals - mean * mean);
    return std::sqrt(variance) <= kMaximumIntervalSpread * mean;
}

}  // namespace

double blockRms(const SurveyBlock& block) {
    return block.samples == 0 ? 0.0
                              : std::sqrt(block.sumSquares / static_cast<double>(block.samples));
}

bool isToneBlock(const SurveyBlock& block, double sampleRate) {
    return block.samples != 0 && blockRms(block) >= kMinimumToneRms &&
           crossesLikeATone(block, sampleRate);
}

bool isQuietToneBlock(const SurveyBlock& block, double sampleRate) {
    return block.samples != 0 && blockRms(block) < kMinimumToneRms &&
           crossesLikeATone(block, sampleRate);
}

ToneSurvey::ToneSurvey(int channelCount, std::size_t blockFrames, std::uint64_t firstFrame)
    : channelCount_(channelCount),
      blockFrames_(blockFrames),
      nextFrame_(firstFrame),
      previous_(static_cast<std::size_t>(channelCount), 0.0),
      lastCrossing_(static_cast<std::size_t>(channelCount), 0.0),
      haveCrossing_(static_cast<std::size_t>(channelCount), false),
      blocks_(static_cast<std::size_t>(channelCount)) {}

void ToneSurvey::setPreviousFrame(const double* frame) {
    previous_.assign(frame, frame + channelCount_);
}

void ToneSurvey::push(const double* interleaved, std::size_t frames) {
    const auto channels = static_cast<std::size_t>(channelCount_);
    std::size_t done = 0;
    while (done < frames) {
        const std::uint64_t inBlock = nextFrame_ % blockFrames_;
        if (inBlock == 0) {
            for (auto& channelBlocks : blocks_) {
                channelBlocks.emplace_back();
            }
        }
        // The frames that fall into the current block.
        const std::size_t blockPart = static_cast<std::size_t>(
            std::min<std::uint64_t>(blockFrames_ - inBlock, frames - done));
        std::size_t c = 0;
#if defined(__SSE2__)
        // Two neighbouring channels at a time, each lane its own channel's
        // sum in its own order: the two chains of additions run side by side.
        for (; c + 2 <= channels; c += 2) {
            __m128d before = _mm_loadu_pd(previous_.data() + c);
            __m128d sumSquares = _mm_setzero_pd();
            const __m128d zero = _mm_setzero_pd();
            for (std::size_t i = 0; i < blockPart; ++i) {
                const __m128d x = _mm_loadu_pd(interleaved + (done + i) * channels + c);
                sumSquares = _mm_add_pd(sumSquares, _mm_mul_pd(x, x));
                const int rising = _mm_movemask_pd(
                    _mm_and_pd(_mm_cmplt_pd(before, zero), _mm_cmpge_pd(x, zero)));
                if (rising != 0) {
                    double was[2];
                    double now[2];
                    _mm_storeu_pd(was, before);
                    _mm_storeu_pd(now, x);
                    for (std::size_t lane = 0; lane < 2; ++lane) {
                        if ((rising >> lane) & 1) {
                            countCrossing(c + lane, i, was[lane], now[lane]);
                        }
                    }
                }
                before = x;
            }
            _mm_storeu_pd(previous_.data() + c, before);
            double sums[2];
            _mm_storeu_pd(sums, sumSquares);
            for (std::size_t lane = 0; lane < 2; ++lane) {
                blocks_[c + lane].back().sumSquares += sums[lane];
                blocks_[c + lane].back().samples += blockPart;
            }
        }
#endif
        for (; c < channels; ++c) {
            double before = previous_[c];
            double sumSquares = 0.0;
            for (std::size_t i = 0; i < blockPart; ++i) {
                const double x = interleaved[(done + i) * channels + c];
                sumSquares += x * x;
                if (before < 0.0 && x >= 0.0) {
                    countCrossing(c, i, before, x);
                }
                before = x;
            }
            previous_[c] = before;
            SurveyBlock& block = blocks_[c].back();
            block.sumSquares += sumSquares;
            block.samples += blockPart;
        }
        done += blockPart;
        nextFrame_ += blockPart;
    }
}

// An upward zero crossing of channel c between frames i - 1 and i of the
// current push's block part, at the line through the two samples.
void ToneSurvey::countCrossing(std::size_t c, std::size_t i, double before, double x) {
    SurveyBlock& block = blocks_[c].back();
    const double at = static_cast<double>(nextFrame_ + i) - 1.0 + before / (before - x);
    if (block.crossings == 0) {
        block.firstCrossing = at;
        if (haveCrossing_[c]) {
            block.gapBefore = at - lastCrossing_[c];
        }
    } else {
        const double interval = at - lastCrossing_[c];
        block.sumIntervals += interval;
        block.sumSquaredIntervals += interval * interval;
        block.longestInterval = std::max(block.longestInterval, interval);
    }
    block.lastCrossing = at;
    lastCrossing_[c] = at;
    haveCrossing_[c] = true;
    ++block.crossings;
}

ToneRunFinder::ToneRunFinder(std::size_t blockFrames, double sampleRate, std::uint64_t firstBlock)
    : blockFrames_(blockFrames), sampleRate_(sampleRate), blockIndex_(firstBlock) {}

ToneRunFinder::Change ToneRunFinder::add(const SurveyBlock& block) {
    const std::uint64_t index = blockIndex_++;
    const bool tone = isToneBlock(block, sampleRate_);
    const double frequency = tone ? blockFrequency(block, sampleRate_) : 0.0;
    Change change;
    if (open_) {
        // Summed oldest first, so that two finders holding the same blocks
        // hold the same reference to the last bit.
        double sum = 0.0;
        for (std::size_t k = 0; k < recentCount_; ++k) {
            sum += recent_[(oldest_ + k) % kReferenceBlocks];
        }
        const double reference = sum / static_cast<double>(recentCount_);
        bool leaves = !tone;
        if (tone) {
            leaves = std::fabs(frequency / reference - 1.0) > kMaximumFrequencyStep;
        }
        const bool spoiled = !tone || block.gapBefore > kLostCycleShare *
                                                            (block.lastCrossing - block.firstCrossing) /
                                                            static_cast<double>(block.crossings - 1);
        if (spoiled && holds(block)) {
            return change;
        }
        if (heldBlocks_ > 0) {
            // The gap runs from the crossing before the loss to the first
            // after it: the loss and less than a cycle at either side.
            const double longestDropout =
                (kMaximumDropoutSeconds + 2.0 / reference) * sampleRate_;
            if (!spoiled && !leaves && heldLongest_ <= longestDropout) {
                crossings_ += heldCrossings_;
                ++bridgedGaps_;
                bridgedFrames_ += heldLongest_;
            } else {
                leaves = true;
            }
            heldBlocks_ = 0;
        }
        if (leaves || spoiled) {
            change = close();
        }
    }
    if (!tone) {
        return change;
    }
    if (!open_) {
        open_ = true;
        change.opened = true;
        current_ = ToneRun{};
        current_.firstFrame = index * blockFrames_;
        crossings_ = 0;
        firstCrossing_ = block.firstCrossing;
        recentCount_ = 0;
        oldest_ = 0;
        heldBlocks_ = 0;
        bridgedGaps_ = 0;
        bridgedFrames_ = 0.0;
    }
    current_.endFrame = index * blockFrames_ + block.samples;
    crossings_ += block.crossings;
    lastCrossing_ = block.lastCrossing;
    if (recent_.empty()) {
        recent_.resize(kReferenceBlocks);
    }
    if (recentCount_ < kReferenceBlocks) {
        recent_[(oldest_ + recentCount_++) % kReferenceBlocks] = frequency;
    } else {
        recent_[oldest_] = frequency;
        oldest_ = (oldest_ + 1) % kReferenceBlocks;
    }
    return change;
}

bool ToneRunFinder::holds(const SurveyBlock& block) {
    if (heldBlocks_ == kMaximumBridgedBlocks) {
        return false;
    }
    ++heldBlocks_;
    heldCrossings_ = heldBlocks_ == 1 ? 0 : heldCrossings_;
    heldLongest_ = heldBlocks_ == 1 ? 0.0 : heldLongest_;
    heldCrossings_ += block.crossings;
    heldLongest_ = std::max({heldLongest_, block.gapBefore, block.longestInterval});
    return true;
}

ToneRunFinder::Change ToneRunFinder::finish() {
    return close();
}

ToneRunFinder::Change ToneRunFinder::close() {
    Change change;
    if (!open_) {
        return change;
    }
    change.closed = true;
    change.closedEndFrame = current_.endFrame;
    heldBlocks_ = 0;
    // The gaps bridged are left out: each is one interval between crossings.
    if (crossings_ >= 2 + bridgedGaps_ && lastCrossing_ - bridgedFrames_ > firstCrossing_) {
        current_.meanFrequencyHz = static_cast<double>(crossings_ - 1 - bridgedGaps_) *
                                   sampleRate_ / (lastCrossing_ - bridgedFrames_ - firstCrossing_);
        current_.toneSeconds = static_cast<double>(crossings_) /
                               static_cast<double>(crossings_ - 1) *
                               (lastCrossing_ - firstCrossing_) / sampleRate_;
        runs_.push_back(current_);
    }
    open_ = false;
    return change;
}

std::vector<ToneRun> findToneRuns(const std::vector<SurveyBlock>& blocks,
                                      std::size_t blockFrames, double sampleRate) {
    ToneRunFinder finder(blockFrames, sampleRate);
    for (const SurveyBlock& block : blocks) {
        finder.add(block);
    }
    finder.finish();
    return finder.runs();
}

}  // namespace vorelspin::meter
