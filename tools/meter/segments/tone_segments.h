// Finding the stretches of steady test tone in each channel: a survey of short
// blocks (level, crossing rate, crossing regularity), then runs of tone blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorelspin::meter {

inline constexpr double kSurveyBlockSeconds = 0.1;
inline constexpr double kMinimumSegmentSeconds = 5.0;

// What one block of one channel shows. Crossing times are in frames from the
// start of the file, interpolated between samples.
struct SurveyBlock {
    double sumSquares = 0.0;
    std::uint64_t samples = 0;
    std::uint64_t crossings = 0;  // upward zero crossings
    double firstCrossing = 0.0;
    double lastCrossing = 0.0;
    double sumIntervals = 0.0;  // between successive crossings within the block
    double sumSquaredIntervals = 0.0;
};

// Collects SurveyBlocks for all channels of a run of frames.
class ToneSurvey {
  public:
    // firstFrame is where the survey starts; it must be a multiple of
    // blockFrames, so that spans surveyed apart join into the same blocks.
    ToneSurvey(int channelCount, std::size_t blockFrames, std::uint64_t firstFrame);

    // Interleaved frames; `previous` is the frame before the first one, when
    // there is one, so that a crossing there is not lost.
    void setPreviousFrame(const double* frame);
    void push(const double* interleaved, std::size_t frames);

    // blocks()[channel][i]: the i-th block from firstFrame (the last may be short).
    const std::vector<std::vector<SurveyBlock>>& blocks() const { return blocks_; }

  private:
    int channelCount_;
    std::size_t blockFrames_;
    std::uint64_t nextFrame_;
    std::vector<double> previous_;
    std::vector<double> lastCrossing_;
    std::vector<std::vector<SurveyBlock>> blocks_;
};

struct ToneSegment {
    std::uint64_t firstFrame = 0;
    std::uint64_t endFrame = 0;    // one past the last
    double meanFrequencyHz = 0.0;  // whole cycles between the first and last crossing
};

// The runs of tone blocks of one channel, in order.
std::vector<ToneSegment> findToneSegments(const std::vector<SurveyBlock>& blocks,
                                          std::size_t blockFrames, double sampleRate);

}  // namespace vorelspin::meter
