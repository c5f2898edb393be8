// The layout of one pass through a recording: the grid of deviation samples
// every span computes on, where the spans cut it, and the rules of which
// samples a run keeps, which the spans and the joining share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "meter/demodulation/frequency_demodulator.h"
#include "meter/survey/tone_survey.h"
#include "meter/statistics/deviation_spectrum.h"

namespace vorelspin::meter {

// The spectrum is taken of the unweighted band, every second deviation
// sample: about 2 kHz, with the band's 400 Hz low-pass as its anti-alias
// filter. Spectrum sample s is deviation sample 2 s of the pass.
inline constexpr int kSpectrumDecimation = 2;

// The first spectrum sample at or after deviation sample g.
inline std::int64_t spectrumSampleFrom(std::int64_t g) {
    return (g + kSpectrumDecimation - 1) / kSpectrumDecimation;
}

// Where deviation sample g of a pass lies: centred at frame g x decimation +
// firstOutputOffset, whichever span computes it. A measuring pass takes it
// from its demodulator; a survey, which demodulates nothing, still cuts its
// spans on one, near the same 4 kHz.
struct DeviationGrid {
    double sampleRate = 0.0;  // of the recording
    int decimation = 1;       // frames per deviation sample
    double deviationRate = 0.0;
    double firstOutputOffset = 0.0;
    std::uint64_t filterReach = 0;  // frames a sample's inputs reach past its centre

    static DeviationGrid of(const DemodulatorDesign& design);
    static DeviationGrid forSurvey(double sampleRate);
};

// What a measuring pass hands back beside each segment's figures.
struct PassProducts {
    double windowSeconds = 5.0;  // the timeline's
    bool wantTimeline = false;
    std::uint64_t plotFrames = 0;  // one plot point per this many frames; 0: no plot
};

// The grid and rules of one pass, shared by its spans and its joining. A
// pass is of one of three kinds, each made by its own constructor:
// - survey: no demodulator; the survey blocks are handed back and every
//   segment they find is left to a pass of its own;
// - measure: the survey finds the segments, and a demodulator at the
//   nominal tone reads each run of tone at once;
// - measureAgain: one segment already found, read on its own.
// spanSeconds is where the pass cuts the recording for its spans to be read
// in parallel; no figure depends on it.
struct PassLayout {
    static PassLayout survey(double sampleRate, std::vector<int> channels, std::uint64_t frameCount,
                             std::size_t blockFrames, double spanSeconds);
    static PassLayout measure(DemodulatorDesign design, std::vector<int> channels,
                              std::uint64_t frameCount, std::size_t blockFrames,
                              const PassProducts& products, double spanSeconds);
    static PassLayout measureAgain(DemodulatorDesign design, int channel,
                                   const ToneRun& segment, std::size_t blockFrames,
                                   const PassProducts& products, double spanSeconds);

    DeviationGrid grid;
    std::optional<DemodulatorDesign> demodulator;  // none in a survey
    std::optional<ToneRun> segment;            // the one a measureAgain pass reads
    std::vector<int> channels;                     // file channels (0-based) the pass measures
    std::uint64_t rangeFirst = 0;  // frames the pass covers; rangeFirst is a block boundary
    std::uint64_t rangeEnd = 0;
    std::size_t blockFrames = 0;     // survey blocks, counted from frame 0
    std::uint64_t trimFrames = 0;    // a run's first and last frames left out
    std::uint64_t warmUpFrames = 0;  // read before a span's own frames
    std::int64_t settleSamples = 0;  // after the demodulator starts, before a sample counts
    std::int64_t windowSamples = 0;  // timeline window
    std::int64_t spanSamples = 0;    // whole windows only when one is longer than
                                     // what a span keeps of its warm-up
    std::int64_t tenthSamples = 0;   // drift's 0.1 s
    std::uint64_t plotFrames = 0;    // one plot point per this many frames; 0: no plot
    bool wantTimeline = false;

    // The survey blocks are handed back, for the joining to find the segments.
    bool findsSegments() const { return !segment.has_value(); }
    bool surveysOnly() const { return !demodulator.has_value(); }

    double centreOf(std::int64_t g) const;
    // The rules of what a run keeps, for the spans and for the joining:
    // - a sample is kept when the tone goes on this far past its centre (its
    //   own inputs, the two samples after it that the detector reads, and the
    //   trimmed edge);
    //   keptBefore() is that rule, the only one: a span keeps a sample once
    //   the tone is known to last that far (toneEndFrame: the end of the
    //   run's blocks judged so far, or of the run once it closes), and the
    //   joining expects what a run read whole would keep by it;
    std::uint64_t keptTailFrames() const;
    bool keptBefore(std::int64_t g, std::uint64_t toneEndFrame) const;
    //   The centres grow with g, so the samples kept by a toneEndFrame are
    //   all those before one: the first that keptBefore() does not keep.
    std::int64_t firstNotKeptBefore(std::uint64_t toneEndFrame) const;
    // - the demodulator starts at this sample of a run, past the trimmed
    //   edge, and its samples are kept from settledAfter() on;
    std::int64_t firstOutputOf(std::uint64_t runFirstFrame) const;
    std::int64_t settledAfter() const;
    // - so a run read whole keeps [first, end) of the pass's samples.
    std::pair<std::int64_t, std::int64_t> keptSamplesOf(const ToneRun& run) const;
    double secondsAt(std::int64_t g) const;
    // First frame of span i's own frames: a partition of the frames from 0.
    std::uint64_t spanFirstFrame(std::int64_t span) const;
    // The spans whose own frames meet [rangeFirst, rangeEnd).
    std::int64_t firstSpan() const;
    std::int64_t endSpan() const;

  private:
    PassLayout() = default;
    // What every kind shares: the grid, the channels, the range and the rules
    // of a run's edges.
    PassLayout(DeviationGrid grid, std::vector<int> channels, std::uint64_t rangeFirst,
               std::uint64_t rangeEnd, std::size_t blockFrames);
};

// A segment's spectrum frames lie on one grid for the whole pass (frame k of
// length L starts at spectrum sample k x L / 2), so that spans that do not
// know where a run began still cut the same frames. A segment of `count`
// spectrum samples takes the longest frames of which it is sure to hold one,
// at most two thirds of its length; frames of `length` ending at its
// count-th sample can still be its own: the longest always, shorter ones
// while the count is under three times their length.
std::size_t segmentSpectrumLength(std::int64_t count);
bool spectrumLengthStillPossible(std::size_t length, std::int64_t count);

}  // namespace vorelspin::meter
