#include "meter/measure/tone_runs.h"

#include <cmath>

namespace vorelspin::meter {
namespace {

// A block whose crossing rate is this far from its run's mean so far starts
// a new run, as in the segment finder.
constexpr double kMaximumFrequencyStep = 0.2;

}  // namespace

ToneRunFinder::ToneRunFinder(std::size_t blockFrames, double sampleRate)
    : blockFrames_(blockFrames), sampleRate_(sampleRate) {}

void ToneRunFinder::add(const SurveyBlock& block) {
    const std::uint64_t index = blockIndex_++;
    // A block alone is a segment exactly when it is a tone block, and that
    // segment's frequency is the block's.
    const std::vector<ToneSegment> alone = findToneSegments({block}, blockFrames_, sampleRate_);
    const bool tone = !alone.empty();
    const double frequency = tone ? alone.front().meanFrequencyHz : 0.0;
    if (open_ &&
        (!tone || std::fabs(frequency / (frequencySum_ / static_cast<double>(toneBlocks_)) - 1.0) >
                      kMaximumFrequencyStep)) {
        close();
    }
    if (!tone) {
        return;
    }
    if (!open_) {
        open_ = true;
        current_ = ToneSegment{};
        current_.firstFrame = index * blockFrames_;
        crossings_ = 0;
        firstCrossing_ = block.firstCrossing;
        frequencySum_ = 0.0;
        toneBlocks_ = 0;
    }
    current_.endFrame = index * blockFrames_ + block.samples;
    crossings_ += block.crossings;
    lastCrossing_ = block.lastCrossing;
    frequencySum_ += frequency;
    ++toneBlocks_;
}

void ToneRunFinder::finish() {
    close();
}

void ToneRunFinder::close() {
    if (open_ && crossings_ >= 2 && lastCrossing_ > firstCrossing_) {
        current_.meanFrequencyHz =
            static_cast<double>(crossings_ - 1) * sampleRate_ / (lastCrossing_ - firstCrossing_);
        segments_.push_back(current_);
    }
    open_ = false;
}

}  // namespace vorelspin::meter
