// The figures of one stretch of steady tone (a segment, or a timeline
// window), and what they are quoted against. The statistics fill them, the
// pass gathers them, the report reads them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorelspin::meter {

struct SpectrumPeak {
    double frequencyHz = 0.0;
    double amplitudePercent = 0.0;  // peak amplitude of that line of the deviation
    std::string part;               // the machine's part it is a line of ("motor x1"), or empty
};

// A part of the machine that turns at a known rate (at the nominal speed)
// and names the lines at one, two or three times that rate.
struct MachinePart {
    std::string name;  // a word: motor, pulley, capstan, pinch-roller, idler
    double rateHz = 0.0;
};

// A short loss of the tone bridged within a segment, on the recording's clock.
struct Dropout {
    double startSeconds = 0.0;
    double durationSeconds = 0.0;
};

struct Figures {
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    double meanFrequencyHz = 0.0;
    double nominalFrequencyHz = 0.0;
    double speedErrorPercent = 0.0;            // (mean - nominal) / nominal x 100
    bool farFromNominal = false;               // more than 3 % off the nominal tone
    std::optional<double> driftSpanPercent;    // range of the mean speed over 1 s steps
    std::optional<double> driftRmsPercent;     // 0.05-0.5 Hz RMS
    double weightedPeak2SigmaPercent = 0.0;    // 95th percentile of |weighted deviation|
    double unweightedPeak2SigmaPercent = 0.0;  // the same, 0.5-200 Hz
    double weightedRmsPercent = 0.0;
    double wowRmsPercent = 0.0;               // 0.5-6 Hz
    double flutterRmsPercent = 0.0;           // 6-200 Hz
    std::vector<SpectrumPeak> spectrumPeaks;  // up to five lines, strongest first (fewer
                                              // when fewer stand 10 dB above the floor)
    std::optional<double> revolutionHz;       // from --rpm or found in the spectrum
    std::optional<double> oncePerRevolutionPercent;
    std::vector<Dropout> dropouts;  // in order; their deviation is in no figure
};

// A stretch of tone too short to measure (under 5 s): listed only.
struct ShortSegment {
    double startSeconds = 0.0;
    double endSeconds = 0.0;
};

// What the figures are quoted against: the speed error against the nominal
// tone, the once-per-revolution line at the asked-for rotation rate.
struct FigureSettings {
    double nominalFrequencyHz = 3150.0;
    std::optional<int> rpm;  // 33, 45 or 78; empty: the rotation rate found in the spectrum
    std::vector<MachinePart> parts;  // --part; the platter is added to them with --rpm
};

}  // namespace vorelspin::meter
