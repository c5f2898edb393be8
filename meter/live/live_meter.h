// The live figures: the meter's own demodulator, bands and two-sigma
// histograms, fed frames as they arrive and read twice a second, for a
// machine being adjusted. The session's final figures are not these: they
// are the file mode's, over the recording the session writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "meter/statistics/stretch_figures.h"

namespace vorelspin::meter {

// The standard's shortest reading, and the steps it is summed in: the last
// five seconds are twenty quarter-second histograms merged. A reading runs to
// the end of the latest whole step, so that a quarter second (with the
// demodulator's few milliseconds and the session's block) is all it lags the
// audio: within the half second a reading may be behind.
inline constexpr double kLiveRecentSeconds = 5.0;
inline constexpr double kLiveStepSeconds = 0.25;
inline constexpr int kLiveRecentSteps = 20;
// The speed error follows the last second, quick enough to adjust by; drift
// is read from the means of one-second steps, as the file mode's.
inline constexpr int kLiveStepsPerSecond = 4;
inline constexpr int kLiveSpeedSteps = kLiveStepsPerSecond;
// Drift is read over the last minute, as the span of its 1 s mean speeds.
inline constexpr double kLiveDriftSeconds = 60.0;

struct LiveChannelReading {
    enum class State {
        noTone,       // the channel shows no steady tone
        settling,     // a tone is there; its filters settle
        measuring,    // figures follow
        unmeasurable  // a tone the demodulator cannot read at this rate
    };
    int channel = 0;  // 0-based
    State state = State::noTone;
    // The latest survey block's level as a sine's (a full-scale sine is
    // 0 dBFS); empty for digital silence.
    std::optional<double> levelDbfs;
    std::string reason;  // unmeasurable: why

    // measuring: the figures through `figuresSeconds` of audio; each in
    // percent of the mean speed over its own stretch, as the file mode's.
    double figuresSeconds = 0.0;
    double meanFrequencyHz = 0.0;  // over the last second
    double speedErrorPercent = 0.0;
    std::optional<double> rpm;                    // with --rpm: the platter's speed the error means
    std::optional<double> weightedRecentPercent;  // 2 sigma, the last 5 s (once 5 s are measured)
    std::optional<double> unweightedRecentPercent;
    std::optional<double> weightedRmsRecentPercent;
    double weightedSinceStartPercent = 0.0;
    double unweightedSinceStartPercent = 0.0;
    std::optional<double> driftSpanPercent;     // the last 60 s, at least two 1 s steps
    std::optional<SpectrumPeak> strongestLine;  // of the last spectrum frames, once one is full;
                                                // named by a part as in the file mode
};

struct LiveReading {
    double audioSeconds = 0.0;  // the frames fed so far
    std::vector<LiveChannelReading> channels;
};

struct LiveMeterSettings {
    double sampleRate = 48000.0;
    int channelCount = 2;       // of the frames fed
    std::vector<int> channels;  // the channels followed, 0-based, each below channelCount
    double nominalFrequencyHz = 3150.0;
    std::optional<int> rpm;
    std::vector<MachinePart> parts;  // --part: they name the strongest line
};

class LiveMeter {
  public:
    explicit LiveMeter(const LiveMeterSettings& settings);
    LiveMeter(LiveMeter&&) noexcept;
    LiveMeter& operator=(LiveMeter&&) noexcept;
    ~LiveMeter();

    // Interleaved frames of channelCount samples in [-1, 1).
    void push(const double* interleaved, std::size_t frames);
    LiveReading reading() const;

    // From the first sample of a tone block to the first sample counted:
    // the band filters' start-up fades to kLiveStartUpLeft (see the source).
    double settlingSeconds() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vorelspin::meter
