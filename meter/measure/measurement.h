// What the meter measures in one recording, and the one call that measures it.
// The report (console, CSV, JSON, plot) reads only these records.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "meter/pass/span_slots.h"
#include "meter/pass/stretch_sums.h"
#include "meter/statistics/deviation_histogram.h"
#include "meter/statistics/stretch_figures.h"
#include "meter/wav/wav_stream.h"
#include "result/result.h"

namespace vorelspin::meter {

// The 2-sigma figure needs at least 5 s of reading; a shorter timeline window
// is allowed for a quick look along a tape, but not below a second, which the
// drift's 1 s steps need. Each window also holds its own histograms: windows
// under a second would cost more than the measurement itself.
inline constexpr double kMinimumWindowSeconds = 1.0;

// The pass cuts a recording into spans of this long, each read with a warm-up before it: about 61
// s, for the bands to forget their start and the longest spectrum frame to fit (pass_layout). The
// warm-up is read twice so that the spans can run in parallel: six-minute
// spans keep that share to a sixth and still give an hour's recording ten
// spans to share among the cores.
inline constexpr double kSpanSeconds = 360.0;
// A span may be as long as this, far beyond any recording, so that a test can
// read a whole file as one span and the span's samples still count in 64 bits.
inline constexpr double kLongestSpanSeconds = 1.0e9;

// A list of stretches (the short runs of tone a noisy file is broken into)
// names this many, then how many more, so that it stays one readable line.
inline constexpr std::size_t kListedStretches = 9;

// "a, b, c": the first kListedStretches of `items`, then "... and 41 more".
inline std::string listedStretches(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < kListedStretches; ++i) {
        text += (i == 0 ? "" : ", ") + items[i];
    }
    if (items.size() > kListedStretches) {
        text += " ... and " + std::to_string(items.size() - kListedStretches) + " more";
    }
    return text;
}

struct MeasurementSettings {
    double nominalFrequencyHz = 3150.0;
    std::optional<int> channel;  // 0-based; empty: every channel that carries the tone
    std::optional<int> rpm;      // 33, 45 or 78; empty: the rotation rate found in the spectrum
    std::vector<MachinePart> parts;  // --part: the lines they name
    double windowSeconds = 5.0;  // timeline window
    bool wantTimeline = false;
    bool wantPlotSeries = false;
    unsigned threadCount = 1;  // at least 1
    // The run's spans at once, shared by the files measured side by side;
    // empty: each pass has its own, threadCount of them.
    SpanSlots* spanSlots = nullptr;
    // Where the pass cuts the recording into spans read in parallel (rounded
    // up to whole timeline windows only for windows longer than about 59 s,
    // what a span keeps of its warm-up): for tests, as no figure depends on it.
    double spanSeconds = kSpanSeconds;
    // Told the file's format as soon as its header is read, before anything
    // is measured, so that the run can show what the file is while it is
    // read (and before the line saying why it failed, when it does).
    std::function<void(const WavFormat&)> headerRead;

    FigureSettings figureSettings() const { return {nominalFrequencyHz, rpm, parts}; }
};

// What the plots take from one measured segment: the weighted deviation's
// magnitudes as the two-sigma detector counted them (bins in percent of the
// segment's mean speed), and the segment's own spectrum.
struct SegmentPlot {
    EqualBins weightedHistogram;
    std::vector<double> spectrumFrequencyHz;
    std::vector<double> spectrumAmplitudePercent;
};

// Decimated series for the plot document: bounded in size for any length,
// but for one spectrum and one histogram per segment.
struct PlotSeries {
    PlotTrace trace;                          // the segments' plot intervals, one after another
    std::vector<double> spectrumFrequencyHz;  // of the channel's longest segment
    std::vector<double> spectrumAmplitudePercent;
    std::size_t spectrumSegment = 0;    // which of the channel's segments that is
    std::vector<SegmentPlot> segments;  // one per measured segment, in order
};

struct ChannelMeasurement {
    int channel = 0;                // 0-based
    std::vector<Figures> segments;  // each of at least 5 s
    std::vector<ShortSegment> shortSegments;
    std::vector<Figures> timeline;   // one per window, when asked for
    std::optional<PlotSeries> plot;  // when asked for
};

struct RecordingMeasurement {
    std::string path;
    WavFormat format;
    std::vector<ChannelMeasurement> channels;  // only the channels that carry a tone
    // Tone segments beside those measured that no demodulator design could
    // read, one unmeasurable Failure each (their channel, tone, rate and why).
    std::vector<Failure> refusals;
    // Why the file was not measured, in the run's record of every file:
    // format holds what its header said when that was read before the
    // failure, and is left empty when it was not.
    std::optional<Failure> failure;

    // The header was read: format is the file's.
    bool formatKnown() const { return format.sampleRate != 0; }
};

// Streams the file in one pass of six-minute spans, as many at once as
// threadCount allows, each also reading the minute before it; a segment whose
// tone is beyond the nominal's reach is read again on its own. The figures
// are the same for any threadCount. A file with no measurable tone in any
// asked-for channel is an unmeasurable Failure, its message the refusals
// when the tone found was one the meter cannot read.
Result<RecordingMeasurement> measureRecording(const std::string& path,
                                              const MeasurementSettings& settings);

}  // namespace vorelspin::meter
