// A block is tone when it is loud enough, crosses zero at an audible rate and
// does so regularly: noise and hum cross zero too, but at irregular intervals.
#include "meter/segments/tone_segments.h"

#include <algorithm>
#include <cmath>

namespace vorelspin::meter {
namespace {

// -60 dBFS RMS: far below any test record or tape's test tone, far above the
// dither of a silent 16-bit passage.
constexpr double kMinimumToneRms = 1e-3;
constexpr double kMinimumToneHz = 20.0;
// Of the sample rate: closer to half of it, too few samples per cycle place
// the crossings. A tone found here may still be one the demodulator refuses
// (above 0.40 to 0.43 of the rate, see designDemodulator): it is then named.
constexpr double kMaximumToneRateShare = 0.45;
// The spread of the crossing intervals within a block, as a share of their
// mean: a 10 % deviation gives at most 0.07, white noise about 0.7.
constexpr double kMaximumIntervalSpread = 0.2;
// A block whose crossing rate is this far from its segment's mean so far
// starts a new segment: beyond the largest deviation the meter reads (10 %).
constexpr double kMaximumFrequencyStep = 0.2;

double blockFrequency(const SurveyBlock& block, double sampleRate) {
    if (block.crossings < 2 || block.lastCrossing <= block.firstCrossing) {
        return 0.0;
    }
    return static_cast<double>(block.crossings - 1) * sampleRate /
           (block.lastCrossing - block.firstCrossing);
}

bool isToneBlock(const SurveyBlock& block, double sampleRate) {
    if (block.samples == 0 || block.crossings < 4) {
        return false;
    }
    const double rms = std::sqrt(block.sumSquares / static_cast<double>(block.samples));
    const double frequency = blockFrequency(block, sampleRate);
    if (rms < kMinimumToneRms || frequency < kMinimumToneHz ||
        frequency > kMaximumToneRateShare * sampleRate) {
        return false;
    }
    const double intervals = static_cast<double>(block.crossings - 1);
    const double mean = block.sumIntervals / intervals;
    const double variance = std::max(0.0, block.sumSquaredIntervals / intervals - mean * mean);
    return std::sqrt(variance) <= kMaximumIntervalSpread * mean;
}

}  // namespace

ToneSurvey::ToneSurvey(int channelCount, std::size_t blockFrames, std::uint64_t firstFrame)
    : channelCount_(channelCount),
      blockFrames_(blockFrames),
      nextFrame_(firstFrame),
      previous_(static_cast<std::size_t>(channelCount), 0.0),
      lastCrossing_(static_cast<std::size_t>(channelCount), 0.0),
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
        const std::size_t run = static_cast<std::size_t>(
            std::min<std::uint64_t>(blockFrames_ - inBlock, frames - done));
        for (std::size_t c = 0; c < channels; ++c) {
            SurveyBlock& block = blocks_[c].back();
            double before = previous_[c];
            double sumSquares = 0.0;
            for (std::size_t i = 0; i < run; ++i) {
                const double x = interleaved[(done + i) * channels + c];
                sumSquares += x * x;
                if (before < 0.0 && x >= 0.0) {
                    const double at =
                        static_cast<double>(nextFrame_ + i) - 1.0 + before / (before - x);
                    if (block.crossings == 0) {
                        block.firstCrossing = at;
                    } else {
                        const double interval = at - lastCrossing_[c];
                        block.sumIntervals += interval;
                        block.sumSquaredIntervals += interval * interval;
                    }
                    block.lastCrossing = at;
                    lastCrossing_[c] = at;
                    ++block.crossings;
                }
                before = x;
            }
            previous_[c] = before;
            block.sumSquares += sumSquares;
            block.samples += run;
        }
        done += run;
        nextFrame_ += run;
    }
}

std::vector<ToneSegment> findToneSegments(const std::vector<SurveyBlock>& blocks,
                                          std::size_t blockFrames, double sampleRate) {
    std::vector<ToneSegment> segments;
    bool open = false;
    ToneSegment current;
    std::uint64_t crossings = 0;
    double firstCrossing = 0.0;
    double lastCrossing = 0.0;
    double frequencySum = 0.0;
    std::size_t toneBlocks = 0;
    const auto close = [&]() {
        if (open && crossings >= 2 && lastCrossing > firstCrossing) {
            current.meanFrequencyHz =
                static_cast<double>(crossings - 1) * sampleRate / (lastCrossing - firstCrossing);
            segments.push_back(current);
        }
        open = false;
    };
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const SurveyBlock& block = blocks[i];
        const bool tone = isToneBlock(block, sampleRate);
        const double frequency = tone ? blockFrequency(block, sampleRate) : 0.0;
        if (open && (!tone ||
                     std::fabs(frequency / (frequencySum / static_cast<double>(toneBlocks)) - 1.0) >
                         kMaximumFrequencyStep)) {
            close();
        }
        if (!tone) {
            continue;
        }
        if (!open) {
            open = true;
            current = ToneSegment{};
            current.firstFrame = static_cast<std::uint64_t>(i) * blockFrames;
            crossings = 0;
            firstCrossing = block.firstCrossing;
            frequencySum = 0.0;
            toneBlocks = 0;
        }
        current.endFrame = static_cast<std::uint64_t>(i) * blockFrames + block.samples;
        crossings += block.crossings;
        lastCrossing = block.lastCrossing;
        frequencySum += frequency;
        ++toneBlocks;
    }
    close();
    return segments;
}

}  // namespace vorelspin::meter
