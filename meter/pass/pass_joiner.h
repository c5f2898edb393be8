// The joining of a pass's spans, in order: the survey blocks of every span
// give the segments, exactly as one reading of the whole recording would,
// and the statistics each span gathered for a run are added to its segment.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "meter/pass/pass_layout.h"
#include "meter/pass/span_measurer.h"
#include "meter/pass/stretch_sums.h"
#include "meter/survey/tone_survey.h"
#include "meter/statistics/stretch_figures.h"

namespace vorelspin::meter {

// A measured segment of one channel, with what the plot and the timeline
// take from it. Not another record of its sums: its StretchSums are let go
// once read, and this holds what was read from them and from the joining
// beside them (the figures, those of its timeline windows, the plot points
// scaled to its mean speed, how many samples it kept, which picks the longest
// segment for the plot's spectrum, and that spectrum's amplitudes).
struct MeasuredSegment {
    Figures figures;
    std::vector<Figures> windows;
    PlotTrace plot;
    std::int64_t samples = 0;
    std::vector<double> spectrumHz, spectrumPercent;  // for the plot
};

// What one pass found in one channel.
struct ChannelFindings {
    int channel = 0;
    std::vector<MeasuredSegment> measured;
    std::vector<ShortSegment> shortSegments;
    // Segments to be read again on their own: at their own tone, when it is
    // beyond the nominal's reach, or at the nominal, when the spans' surveys
    // saw their runs otherwise than the whole recording does.
    struct ReadAgain {
        ToneRun tone;
        bool atNominal = false;
    };
    std::vector<ReadAgain> readAgain;
};

// Joins a pass's spans in order, one channel at a time: the survey blocks
// find the segments, and the pieces of runs are added to the segment they
// lie in.
class PassJoiner {
  public:
    // A measureAgain layout's pieces all join its one segment; any other's
    // segments are found from the spans' survey blocks.
    PassJoiner(const PassLayout& layout, const FigureSettings& settings);
    ~PassJoiner();
    PassJoiner(const PassJoiner&) = delete;
    PassJoiner& operator=(const PassJoiner&) = delete;

    // The next span of the pass, in order.
    void add(SpanOutcome span);
    // After the last span: what the pass found, in the layout's order of channels.
    std::vector<ChannelFindings> finish();

  private:
    class Joining;
    std::unique_ptr<Joining> joining_;
};

}  // namespace vorelspin::meter
