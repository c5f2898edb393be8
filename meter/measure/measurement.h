// What the meter measures in one recording, and the one call that measures it.
// The report (console, CSV, JSON, plot) reads only these records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "meter/statistics/stretch_figures.h"
#include "meter/wav/wav_stream.h"
#include "result/result.h"

namespace vorelspin::meter {

// Each timeline window holds its own histograms: windows under a second would
// cost more than the measurement itself.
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

struct MeasurementSettings {
    double nominalFrequencyHz = 3150.0;
    std::optional<int> channel;  // 0-based; empty: every channel that carries the tone
    std::optional<int> rpm;      // 33, 45 or 78; empty: the rotation rate found in the spectrum
    double windowSeconds = 5.0;  // timeline window
    bool wantTimeline = false;
    bool wantPlotSeries = false;
    unsigned threadCount = 1;  // at least 1
    // Where the pass cuts the recording into spans read in parallel (rounded
    // up to whole timeline windows only for windows longer than about 59 s,
    // what a span keeps of its warm-up): for tests, as no figure depends on it.
    double spanSeconds = kSpanSeconds;

    FigureSettings figureSettings() const { return {nominalFrequencyHz, rpm}; }
};

// Decimated series for the plot document: bounded in size for any length.
struct PlotSeries {
    std::vector<double> timeSeconds;
    std::vector<double> rawPercent;
    std::vector<double> weightedPercent;
    std::vector<double> spectrumFrequencyHz;
    std::vector<double> spectrumAmplitudePercent;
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
