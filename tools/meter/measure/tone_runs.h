// The tone segments of one channel found from its survey blocks as they come,
// so that a survey of any length holds only the run in progress, never the
// blocks of the whole file. Which block is tone, and its frequency, is the
// segment finder's own decision (findToneSegments on that block alone); the
// runs are joined by its rule, block by block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "meter/segments/tone_segments.h"

namespace vorelspin::meter {

class ToneRunFinder {
  public:
    ToneRunFinder(std::size_t blockFrames, double sampleRate);

    // The next block of the channel, in order from the start of the file.
    void add(const SurveyBlock& block);
    // Closes the run in progress: call once, after the last block.
    void finish();

    const std::vector<ToneSegment>& segments() const { return segments_; }

  private:
    void close();

    std::size_t blockFrames_;
    double sampleRate_;
    std::uint64_t blockIndex_ = 0;
    bool open_ = false;
    ToneSegment current_;
    std::uint64_t crossings_ = 0;
    double firstCrossing_ = 0.0;
    double lastCrossing_ = 0.0;
    double frequencySum_ = 0.0;
    std::size_t toneBlocks_ = 0;
    std::vector<ToneSegment> segments_;
};

}  // namespace vorelspin::meter
