// Dropouts found in the demodulator's own baseband: where the tone's level
// falls by more than 20 dB, its phase is noise, and the deviation there and
// while the low-pass and the equaliser settle after it is held out of every
// figure. The band filters are carried across on a line from the last good
// deviation before to the first after, so that they see no step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "meter/demodulation/frequency_demodulator.h"
#include "meter/demodulation/sample_ring.h"

namespace vorelspin::meter {

// A dip of the tone's level, in deviation samples counted from the gate's
// first: [first, end) lie below half the tone's level (the edges of a loss
// through a symmetric low-pass), and somewhere within it falls below a tenth.
struct FoundDropout {
    std::int64_t first = 0;
    std::int64_t end = 0;
};

class DropoutGate {
  public:
    explicit DropoutGate(const DemodulatorDesign& design);

    struct Sample {
        double raw = 0.0;
        double deviation = 0.0;
        bool heldOut = false;  // in a dropout or its settling: the values are the line's
    };

    // The next deviation sample and the tone's level there. Every sample the
    // gate lets go is appended to `out`, in order, some samples late; every
    // dropout of up to 100 ms is appended to `found` when it ends.
    void push(double raw, double deviation, double level, std::vector<Sample>& out,
              std::vector<FoundDropout>& found);
    // The run ends: every sample still waiting is let go, those of a loss
    // still open held out at the last good value.
    void flush(std::vector<Sample>& out);

    // Deviation samples on either side of a loss whose inputs reach into it.
    std::int64_t guard() const { return guard_; }

  private:
    void release(std::int64_t upTo, std::vector<Sample>& out);
    void bridge();

    std::int64_t guard_ = 1;
    std::int64_t longestLoss_ = 1;
    double referenceWeight_ = 0.0;
    double reference_ = 0.0;
    bool haveReference_ = false;

    SampleRing<Sample> waiting_;
    std::int64_t frontIndex_ = 0;  // of waiting_.front()
    std::int64_t next_ = 0;        // the index of the next sample pushed
    Sample lastOut_;
    bool haveLastOut_ = false;

    // A loss in progress: its first sample and its deepest level.
    bool inLoss_ = false;
    std::int64_t lossFirst_ = 0;
    double deepest_ = 0.0;
    // A dropout ended, its held samples [holdFirst_, holdEnd_) waiting for
    // the first good sample after them, at holdEnd_.
    bool bridging_ = false;
    std::int64_t holdFirst_ = 0;
    std::int64_t holdEnd_ = 0;
};

}  // namespace vorelspin::meter
