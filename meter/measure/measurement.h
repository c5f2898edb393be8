// What the meter measures in one recording, and the one call that measures it.
// The report (console, CSV, JSON, plot) reads only these records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "result/result.h"
#include "meter/wav/wav_stream.h"

namespace vorelspin::meter {

struct MeasurementSettings {
    double nominalFrequencyHz = 3150.0;
    std::optional<int> channel;  // 0-based; empty: every channel that carries the tone
    std::optional<int> rpm;      // 33, 45 or 78; empty: the rotation rate found in the spectrum
    double windowSeconds = 5.0;  // timeline window
    bool wantTimeline = false;
    bool wantPlotSeries = false;
    unsigned threadCount = 1;  // at least 1
};

struct SpectrumPeak {
    double frequencyHz = 0.0;
    double amplitudePercent = 0.0;  // peak amplitude of that line of the deviation
};

// The figures of one stretch of steady tone (a segment, or a timeline window).
struct Figures {
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    double meanFrequencyHz = 0.0;
    double nominalFrequencyHz = 0.0;
    double speedErrorPercent = 0.0;            // (mean - nominal) / nominal x 100
    bool farFromNominal = false;               // more than 3 % off the nominal tone
    std::optional<double> driftSpanPercent;    // span of the mean speed over 1 s steps
    std::optional<double> driftRmsPercent;     // 0.05-0.5 Hz RMS
    double weightedPeak2SigmaPercent = 0.0;    // 95th percentile of |weighted deviation|
    double unweightedPeak2SigmaPercent = 0.0;  // the same, 0.5-200 Hz
    double weightedRmsPercent = 0.0;
    double wowRmsPercent = 0.0;               // 0.5-6 Hz
    double flutterRmsPercent = 0.0;           // 6-200 Hz
    std::vector<SpectrumPeak> spectrumPeaks;  // the three strongest lines, strongest first
                                              // (fewer when fewer stand 20 dB above the floor)
    std::optional<double> revolutionHz;       // from --rpm or found in the spectrum
    std::optional<double> oncePerRevolutionPercent;
};

// A stretch of tone too short to measure (under 5 s): listed only.
struct ShortSegment {
    double startSeconds = 0.0;
    double endSeconds = 0.0;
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

// Streams the file in one pass of two-minute spans, as many at once as
// threadCount allows, each also reading the 19 s before it; a segment whose
// tone is beyond the nominal's reach is read again on its own. The figures
// are the same for any threadCount. A file with no measurable tone in any
// asked-for channel is an unmeasurable Failure, its message the refusals
// when the tone found was one the meter cannot read.
Result<RecordingMeasurement> measureRecording(const std::string& path,
                                              const MeasurementSettings& settings);

}  // namespace vorelspin::meter
