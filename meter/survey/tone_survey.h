// Finding the stretches of steady test tone in each channel: a survey of short
// blocks (level, crossing rate, crossing regularity), then runs of tone blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorelspin::meter {

inline constexpr double kSurveyBlockSeconds = 0.1;
inline constexpr double kMinimumSegmentSeconds = 5.0;
// A loss of the tone this long or shorter is a dropout: the run goes on
// across it. At most two survey blocks hold a loss of 100 ms (one that
// starts in a block and ends in the next), so at most two are bridged.
inline constexpr double kMaximumDropoutSeconds = 0.1;
inline constexpr int kMaximumBridgedBlocks = 2;
// A block is tone only at this RMS level or above: -60 dB of full scale,
// which for a sine is -57 dBFS (its level as a full-scale sine's is 0 dBFS,
// the scale vorelspin-tone's --level uses). Far below any test record or
// tape's test tone, far above the dither of a silent 16-bit passage.
inline constexpr double kMinimumToneRms = 1e-3;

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
    // The longest interval within the block, and the one from the channel's
    // crossing before the block (in an earlier block) to its first: a loss
    // that ends on the block's edge shows only there. 0 when unknown.
    double longestInterval = 0.0;
    double gapBefore = 0.0;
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
    void countCrossing(std::size_t c, std::size_t i, double before, double x);

    int channelCount_;
    std::size_t blockFrames_;
    std::uint64_t nextFrame_;
    std::vector<double> previous_;
    std::vector<double> lastCrossing_;
    std::vector<bool> haveCrossing_;
    std::vector<std::vector<SurveyBlock>> blocks_;
};

struct ToneRun {
    std::uint64_t firstFrame = 0;
    std::uint64_t endFrame = 0;    // one past the last
    double meanFrequencyHz = 0.0;  // whole cycles between the first and last crossing
    // How long the tone itself lasts: its whole cycles and one more. The
    // blocks' edges may add up to a block at either end.
    double toneSeconds = 0.0;
};

// Whether one block is tone, and its crossing rate (0 when it has too few
// crossings to tell).
bool isToneBlock(const SurveyBlock& block, double sampleRate);
// A block that would be tone but for its level: below kMinimumToneRms.
bool isQuietToneBlock(const SurveyBlock& block, double sampleRate);
double blockRms(const SurveyBlock& block);
double blockFrequency(const SurveyBlock& block, double sampleRate);

// The runs of tone blocks of one channel, found block by block as the survey
// comes, so that a survey of any length holds only the run in progress.
//
// A block whose crossing rate is more than 20 % from the mean of its run's
// latest tone blocks (at most 5 s of them) starts a new run. Inside a run,
// up to two blocks that a dropout spoils (no tone, or a gap before their
// first crossing) are held: when the tone comes back at the run's rate and
// the longest gap is a dropout's, the run goes on across them; otherwise it
// ends where its last tone block did. Because that
// reference reaches back a bounded time, a finder started anywhere inside a
// steady tone decides every block from 5 s on exactly as one started at the
// recording's beginning, so that parts of a recording read apart find the
// same runs. A tone that glides by a fifth within those 5 s can be split at
// other blocks by a finder that starts within the glide; the measurement
// checks for that and reads such a segment again on its own.
class ToneRunFinder {
  public:
    // firstBlock: the index of the first block added, counted from frame 0.
    ToneRunFinder(std::size_t blockFrames, double sampleRate, std::uint64_t firstBlock = 0);

    // What adding a block did: closed the run that was open (it ended at
    // closedEndFrame), and/or opened one at the block's first frame.
    struct Change {
        bool closed = false;
        bool opened = false;
        std::uint64_t closedEndFrame = 0;
    };
    // The next block of the channel, in order.
    Change add(const SurveyBlock& block);
    // Closes the run in progress: call once, after the last block.
    Change finish();

    bool isOpen() const { return open_; }
    std::uint64_t openFirstFrame() const { return current_.firstFrame; }
    // The end of the open run's blocks known to be its tone: blocks held for
    // a bridge are not, until the tone comes back.
    std::uint64_t openEndFrame() const { return current_.endFrame; }
    // The closed runs with at least two crossings, in order.
    const std::vector<ToneRun>& runs() const { return runs_; }
    // Lets go of the closed runs the caller has taken.
    void forgetRuns() { runs_.clear(); }

  private:
    Change close();
    // Whether a block held inside the open run may still be bridged.
    bool holds(const SurveyBlock& block);

    static constexpr std::size_t kReferenceBlocks = 50;
    std::size_t blockFrames_;
    double sampleRate_;
    std::uint64_t blockIndex_;
    bool open_ = false;
    ToneRun current_;
    std::uint64_t crossings_ = 0;
    double firstCrossing_ = 0.0;
    double lastCrossing_ = 0.0;
    // The blocks held for a bridge: how many, their crossings and the
    // longest gap among them; and the gaps bridged so far, left out of the
    // run's mean frequency.
    int heldBlocks_ = 0;
    std::uint64_t heldCrossings_ = 0;
    double heldLongest_ = 0.0;
    std::uint64_t bridgedGaps_ = 0;
    double bridgedFrames_ = 0.0;
    // The latest tone blocks' crossing rates, oldest first from `oldest_`
    // (room made when the first run opens).
    std::vector<double> recent_;
    std::size_t recentCount_ = 0;
    std::size_t oldest_ = 0;
    std::vector<ToneRun> runs_;
};

// The runs of tone blocks of one channel, in order: a ToneRunFinder over all
// of them.
std::vector<ToneRun> findToneRuns(const std::vector<SurveyBlock>& blocks,
                                      std::size_t blockFrames, double sampleRate);

}  // namespace vorelspin::meter
