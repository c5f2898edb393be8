// The live chain of one channel: the survey finds the tone block by block,
// the demodulator starts at the block after the one that opened the run (so
// that no frame before the tone reaches it), the bands settle, and every
// sample from then on is counted in quarter-second tallies, merged for the last
// five seconds, and in one tally since the start.
#include "meter/live/live_meter.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include "meter/demodulation/frequency_demodulator.h"
#include "meter/statistics/deviation_bands.h"
#include "meter/statistics/deviation_spectrum.h"
#include "meter/statistics/platter.h"
#include "meter/statistics/stretch_statistics.h"
#include "meter/survey/tone_survey.h"

namespace vorelspin::meter {
namespace {

// The band filters start from rest on the deviation less its mean over the
// settling, so what they hold of their start is that mean's error, a small
// part of the wow. The settling lasts until the weighting's slowest pole
// has brought that start-up down to a quarter: 0.72 s, so that a tone block
// (0.1 s), the block the demodulator skips (0.1 s), the settling and 5 s of
// measuring come within the 6 s a user waits for a first reading. The
// unweighted band's 0.2 Hz edge keeps its start-up longer (its since-start
// figure carries it for the first minute); the final figures do not.
constexpr double kLiveStartUpLeft = 0.25;

// A tone more than this far from the nominal is demodulated at its own
// frequency, as the file mode reads such a segment again at its own tone.
constexpr double kNominalReach = 0.05;

// The strongest line is read from the latest spectrum frames of about 8 s,
// half-overlapping: three of them cover the last 16 s.
constexpr double kLineFrameSeconds = 10.0;
constexpr std::size_t kLineFrames = 3;
constexpr double kLowestLineHz = 0.3;
constexpr double kHighestLineHz = 200.0;

// The platter's name among the parts, as the file mode's figures give it.
constexpr const char* kPlatterPart = "platter";

// Survey blocks are kept by the survey; it is begun again after this many,
// so that an hour's session holds no hour of blocks.
constexpr std::size_t kBlocksPerSurvey = 600;

std::optional<double> levelOf(const SurveyBlock& block) {
    const double rms = blockRms(block);
    if (!(rms > 0.0)) {
        return std::nullopt;
    }
    // A sine's RMS is its peak / sqrt(2): levels read as a sine's.
    return 20.0 * std::log10(rms * std::sqrt(2.0));
}

// One channel's tone from the block after the one that opened its run.
class ToneChain {
  public:
    ToneChain(const DemodulatorDesign& design, std::uint64_t firstFrame)
        : demodulator_(design),
          bands_(design.deviationRate),
          firstFrame_(firstFrame),
          stepSamples_(
              std::max<std::int64_t>(1, std::llround(kLiveStepSeconds * design.deviationRate))),
          lineFrame_(spectrumFrameLength(static_cast<std::size_t>(
              kLineFrameSeconds * design.deviationRate / kSpectrumStride))),
          settleSamples_(settleSamplesOf(bands_.weighting)) {}

    // The samples until the weighting's slowest pole holds kLiveStartUpLeft
    // of its start.
    static std::size_t settleSamplesOf(const FilterCascade& weighting) {
        const double samples =
            std::ceil(std::log(kLiveStartUpLeft) / std::log(weighting.slowestPoleMagnitude()));
        // A pole inside the unit circle makes this finite and positive.
        return static_cast<std::size_t>(std::clamp(samples, 1.0, 1e9));
    }

    void push(const double* samples, std::size_t count, std::size_t stride) {
        output_.raw.clear();
        output_.deviation.clear();
        output_.level.clear();
        demodulator_.push(samples, count, stride, output_);
        for (std::size_t i = 0; i < output_.raw.size(); ++i) {
            band(output_.raw[i], output_.deviation[i]);
        }
    }

    void read(LiveChannelReading& reading, const LiveMeterSettings& settings) const {
        if (steps_.empty()) {
            reading.state = LiveChannelReading::State::settling;
            return;
        }
        reading.state = LiveChannelReading::State::measuring;
        // The tallies read are those of whole steps: the figures run to the
        // end of the latest.
        reading.figuresSeconds = secondsAt(completedSteps_ * stepSamples_);
        readSpeed(reading, settings);
        if (steps_.size() >= static_cast<std::size_t>(kLiveRecentSteps)) {
            readRecent(reading);
        }
        const double sinceMean = 1.0 / (1.0 + sinceStart_.meanRaw());
        reading.weightedSinceStartPercent = toPercent(twoSigmaOf(sinceStart_.weighted) * sinceMean);
        reading.unweightedSinceStartPercent =
            toPercent(twoSigmaOf(sinceStart_.unweighted) * sinceMean);
        reading.driftSpanPercent = driftSpan();
        reading.strongestLine = strongestLine(meanRawOfSteps(kLiveSpeedSteps));
        if (reading.strongestLine) {
            nameLine(*reading.strongestLine, settings,
                     reading.meanFrequencyHz / settings.nominalFrequencyHz);
        }
    }

  private:
    // Spectrum samples are every second counted sample of the unweighted
    // band, as in the file mode.
    static constexpr int kSpectrumStride = 2;
    static constexpr std::size_t kRecentSeconds =
        static_cast<std::size_t>(kLiveRecentSteps / kLiveStepsPerSecond);
    static_assert(kLiveRecentSteps % kLiveStepsPerSecond == 0, "whole seconds in 5 s");

    void band(double raw, double deviation) {
        if (!settled_) {
            heldRaw_.push_back(raw);
            heldDeviation_.push_back(deviation);
            if (heldDeviation_.size() >= settleSamples_) {
                settle();
            }
            return;
        }
        detect(raw, bands_.process(deviation - offset_));
    }

    // The settling's samples give the offset and bring the bands from rest;
    // none of them counts.
    void settle() {
        double sum = 0.0;
        for (double value : heldDeviation_) {
            sum += value;
        }
        offset_ = sum / static_cast<double>(heldDeviation_.size());
        for (std::size_t i = 0; i < heldDeviation_.size(); ++i) {
            window_.push_back({heldRaw_[i], bands_.process(heldDeviation_[i] - offset_)});
            if (window_.size() > 3) {
                window_.pop_front();
            }
        }
        heldSamples_ = static_cast<std::int64_t>(heldDeviation_.size());
        heldRaw_ = {};
        heldDeviation_ = {};
        settled_ = true;
    }

    // The detector reads a sample once the two after it are known.
    void detect(double raw, const DeviationBands::Sample& bands) {
        window_.push_back({raw, bands});
        if (window_.size() < 4) {
            return;
        }
        const Banded& here = window_[1];
        count(here.raw, here.bands,
              interpolatedPeaks(window_[0].bands, here.bands, window_[2].bands, window_[3].bands));
        window_.pop_front();
    }

    void count(double raw, const DeviationBands::Sample& bands, const DetectorInput& peaks) {
        step_.add(raw, bands, peaks);
        sinceStart_.add(raw, bands, peaks);
        if (counted_ % kSpectrumStride == 0) {
            addSpectrumSample(bands.unweighted);
        }
        ++counted_;
        if (step_.count == static_cast<std::uint64_t>(stepSamples_)) {
            finishStep();
        }
    }

    void finishStep() {
        ++completedSteps_;
        steps_.push_back(std::move(step_));
        step_ = DeviationTally{};
        if (steps_.size() > static_cast<std::size_t>(kLiveRecentSteps)) {
            steps_.pop_front();
        }
        if (completedSteps_ % kLiveStepsPerSecond == 0) {
            // A one-second step: this quarter and the three before.
            wholeSeconds_.push_back(mergedSteps(kLiveStepsPerSecond));
            if (wholeSeconds_.size() > kRecentSeconds) {
                wholeSeconds_.pop_front();
            }
            seconds_.push_back(wholeSeconds_.back().meanRaw());
            if (static_cast<double>(seconds_.size()) > kLiveDriftSeconds) {
                seconds_.pop_front();
            }
        }
    }

    void addSpectrumSample(double value) {
        if (lineFrame_ == 0) {
            return;
        }
        spectrumSamples_.push_back(value);
        ++spectrumCount_;
        if (spectrumSamples_.size() > lineFrame_) {
            spectrumSamples_.pop_front();
        }
        if (spectrumCount_ >= lineFrame_ && spectrumCount_ % (lineFrame_ / 2) == 0) {
            const std::vector<double> frame(spectrumSamples_.begin(), spectrumSamples_.end());
            WelchSpectrum spectrum(lineFrame_,
                                   demodulator_.design().deviationRate / kSpectrumStride);
            spectrum.addFrame(frame.data());
            frames_.push_back(std::move(spectrum));
            if (frames_.size() > kLineFrames) {
                frames_.pop_front();
            }
        }
    }

    // By the part turning at its rate (or twice or three times it), the
    // platter too with --rpm, their rates scaled by the deck's own speed.
    static void nameLine(SpectrumPeak& line, const LiveMeterSettings& settings, double speed) {
        std::vector<MachinePart> parts = settings.parts;
        if (settings.rpm) {
            parts.push_back({kPlatterPart, platterRevolutionHz(*settings.rpm)});
        }
        std::vector<SpectrumPeak> lines{line};
        labelLines(lines, parts, speed);
        line = lines.front();
    }

    void readSpeed(LiveChannelReading& reading, const LiveMeterSettings& settings) const {
        reading.meanFrequencyHz =
            demodulator_.design().carrierHz * (1.0 + meanRawOfSteps(kLiveSpeedSteps));
        reading.speedErrorPercent =
            toPercent(reading.meanFrequencyHz / settings.nominalFrequencyHz - 1.0);
        if (settings.rpm) {
            reading.rpm = 60.0 * platterRevolutionHz(*settings.rpm) * reading.meanFrequencyHz /
                          settings.nominalFrequencyHz;
        }
    }

    // Relative to the 5 s's own mean speed, as the file mode's figures are to
    // their segment's.
    void readRecent(LiveChannelReading& reading) const {
        const DeviationTally recent = recentTally();
        const double toMean = 1.0 / (1.0 + recent.meanRaw());
        const double n = static_cast<double>(std::max<std::uint64_t>(1, recent.count));
        reading.weightedRecentPercent = toPercent(twoSigmaOf(recent.weighted) * toMean);
        reading.unweightedRecentPercent = toPercent(twoSigmaOf(recent.unweighted) * toMean);
        reading.weightedRmsRecentPercent = toPercent(std::sqrt(recent.sumWeighted2 / n) * toMean);
    }

    // The span of the last minute's 1 s mean speeds, once there are two.
    std::optional<double> driftSpan() const {
        if (seconds_.size() < 2) {
            return std::nullopt;
        }
        const auto [lowest, highest] = std::minmax_element(seconds_.begin(), seconds_.end());
        double sum = 0.0;
        for (double mean : seconds_) {
            sum += mean;
        }
        const double mean = sum / static_cast<double>(seconds_.size());
        return toPercent((*highest - *lowest) / (1.0 + mean));
    }

    std::optional<SpectrumPeak> strongestLine(double meanRaw) const {
        if (frames_.empty()) {
            return std::nullopt;
        }
        WelchSpectrum spectrum(lineFrame_, frames_.front().sampleRate());
        for (const WelchSpectrum& frame : frames_) {
            spectrum.merge(frame);
        }
        const std::vector<WelchSpectrum::Line> lines =
            spectrum.strongestLines(1, kLowestLineHz, kHighestLineHz);
        if (lines.empty()) {
            return std::nullopt;
        }
        const double amplitude =
            throughBand(bands_.unweighted, lines.front().frequencyHz, lines.front().amplitude);
        return SpectrumPeak{lines.front().frequencyHz, toPercent(amplitude / (1.0 + meanRaw)), {}};
    }

    std::size_t firstOfLatest(std::size_t count) const {
        return steps_.size() > count ? steps_.size() - count : 0;
    }

    // The latest `count` steps (fewer when fewer are done), merged.
    DeviationTally mergedSteps(std::size_t count) const {
        DeviationTally merged;
        for (std::size_t i = firstOfLatest(count); i < steps_.size(); ++i) {
            merged.merge(steps_[i]);
        }
        return merged;
    }

    // The last 5 s: the whole seconds among them merged once, as each ended,
    // and the quarters at either end one by one, so that a reading merges 5
    // to 8 histograms a band rather than 20. Counts add exactly, in any order.
    DeviationTally recentTally() const {
        const auto trailing = static_cast<std::size_t>(completedSteps_ % kLiveStepsPerSecond);
        const std::size_t leading = trailing == 0 ? 0 : kLiveStepsPerSecond - trailing;
        const std::size_t seconds = trailing == 0 ? kRecentSeconds : kRecentSeconds - 1;
        DeviationTally merged;
        for (std::size_t i = 0; i < leading; ++i) {
            merged.merge(steps_[i]);
        }
        for (std::size_t i = wholeSeconds_.size() - seconds; i < wholeSeconds_.size(); ++i) {
            merged.merge(wholeSeconds_[i]);
        }
        for (std::size_t i = steps_.size() - trailing; i < steps_.size(); ++i) {
            merged.merge(steps_[i]);
        }
        return merged;
    }

    // Their mean raw deviation alone, without the histograms' cost.
    double meanRawOfSteps(std::size_t count) const {
        std::uint64_t samples = 0;
        double sum = 0.0;
        for (std::size_t i = firstOfLatest(count); i < steps_.size(); ++i) {
            samples += steps_[i].count;
            sum += steps_[i].sumRaw;
        }
        return samples > 0 ? sum / static_cast<double>(samples) : 0.0;
    }

    // The centre of counted sample `counted` on the recording's clock: the
    // settling's samples and the one the detector waits for come first.
    double secondsAt(std::int64_t counted) const {
        const DemodulatorDesign& design = demodulator_.design();
        const double sample = static_cast<double>(heldSamples_ + 1 + counted);
        return (static_cast<double>(firstFrame_) + design.firstOutputOffset() +
                sample * design.decimation) /
               design.sampleRate;
    }

    struct Banded {
        double raw = 0.0;
        DeviationBands::Sample bands;
    };

    FrequencyDemodulator demodulator_;
    FrequencyDemodulator::Output output_;
    DeviationBands bands_;
    std::uint64_t firstFrame_ = 0;
    std::int64_t stepSamples_ = 1;
    std::size_t lineFrame_ = 0;
    std::size_t settleSamples_;

    bool settled_ = false;
    std::vector<double> heldRaw_, heldDeviation_;
    std::int64_t heldSamples_ = 0;
    double offset_ = 0.0;
    std::deque<Banded> window_;  // the detector's four samples

    std::int64_t counted_ = 0;
    std::int64_t completedSteps_ = 0;
    DeviationTally step_;
    std::deque<DeviationTally> steps_;         // the latest kLiveRecentSteps
    std::deque<DeviationTally> wholeSeconds_;  // the latest kRecentSeconds, each 4 steps
    DeviationTally sinceStart_;
    std::deque<double> seconds_;  // mean raw deviation of each 1 s step, the latest minute
    std::deque<double> spectrumSamples_;
    std::size_t spectrumCount_ = 0;
    std::deque<WelchSpectrum> frames_;
};

struct Channel {
    explicit Channel(int fileChannel, std::size_t blockFrames, double sampleRate)
        : channel(fileChannel), runs(blockFrames, sampleRate) {}

    int channel = 0;
    ToneRunFinder runs;
    std::optional<double> level;
    std::unique_ptr<ToneChain> chain;
    std::string unmeasurable;  // why the open run's tone cannot be read
};

}  // namespace

struct LiveMeter::State {
    explicit State(const LiveMeterSettings& asked)
        : settings(asked),
          blockFrames(std::max<std::size_t>(
              1, static_cast<std::size_t>(std::llround(kSurveyBlockSeconds * asked.sampleRate)))),
          survey(static_cast<int>(asked.channels.size()), blockFrames, 0),
          lastFrame(asked.channels.size(), 0.0) {
        for (int channel : asked.channels) {
            channels.emplace_back(channel, blockFrames, asked.sampleRate);
        }
    }

    // Frames up to the end of the block in progress, at most.
    void pushWithinBlock(const double* interleaved, std::size_t frames) {
        const auto width = static_cast<std::size_t>(settings.channelCount);
        const std::size_t count = channels.size();
        picked.resize(frames * count);
        for (std::size_t i = 0; i < frames; ++i) {
            for (std::size_t c = 0; c < count; ++c) {
                picked[i * count + c] =
                    interleaved[i * width + static_cast<std::size_t>(channels[c].channel)];
            }
        }
        survey.push(picked.data(), frames);
        for (std::size_t c = 0; c < count; ++c) {
            if (channels[c].chain) {
                channels[c].chain->push(picked.data() + c, frames, count);
            }
        }
        std::copy(picked.end() - static_cast<std::ptrdiff_t>(count), picked.end(),
                  lastFrame.begin());
        fed += frames;
        if (fed % blockFrames == 0) {
            judgeBlock();
        }
    }

    void judgeBlock() {
        for (std::size_t c = 0; c < channels.size(); ++c) {
            Channel& channel = channels[c];
            const SurveyBlock& block = survey.blocks()[c][judged];
            channel.level = levelOf(block);
            const ToneRunFinder::Change change = channel.runs.add(block);
            channel.runs.forgetRuns();
            if (change.closed) {
                channel.chain.reset();
                channel.unmeasurable.clear();
            }
            if (change.opened) {
                open(channel, block);
            }
        }
        if (++judged == kBlocksPerSurvey) {
            survey = ToneSurvey(static_cast<int>(channels.size()), blockFrames, fed);
            survey.setPreviousFrame(lastFrame.data());
            judged = 0;
        }
    }

    void open(Channel& channel, const SurveyBlock& block) {
        const double toneHz = blockFrequency(block, settings.sampleRate);
        const double nominal = settings.nominalFrequencyHz;
        const double carrier = std::fabs(toneHz / nominal - 1.0) <= kNominalReach || !(toneHz > 0.0)
                                   ? nominal
                                   : toneHz;
        Result<DemodulatorDesign> design = designDemodulator(settings.sampleRate, carrier);
        if (!design) {
            channel.unmeasurable = design.failure().message;
            return;
        }
        channel.chain = std::make_unique<ToneChain>(design.value(), fed);
    }

    LiveMeterSettings settings;
    std::size_t blockFrames;
    ToneSurvey survey;
    std::size_t judged = 0;  // blocks of `survey` judged
    std::vector<double> lastFrame;
    std::vector<double> picked;
    std::uint64_t fed = 0;
    std::vector<Channel> channels;
};

LiveMeter::LiveMeter(const LiveMeterSettings& settings)
    : state_(std::make_unique<State>(settings)) {}
LiveMeter::LiveMeter(LiveMeter&&) noexcept = default;
LiveMeter& LiveMeter::operator=(LiveMeter&&) noexcept = default;
LiveMeter::~LiveMeter() = default;

void LiveMeter::push(const double* interleaved, std::size_t frames) {
    State& state = *state_;
    const auto width = static_cast<std::size_t>(state.settings.channelCount);
    while (frames > 0) {
        const std::size_t room = state.blockFrames - state.fed % state.blockFrames;
        const std::size_t take = std::min(room, frames);
        state.pushWithinBlock(interleaved, take);
        interleaved += take * width;
        frames -= take;
    }
}

LiveReading LiveMeter::reading() const {
    const State& state = *state_;
    LiveReading reading;
    reading.audioSeconds = static_cast<double>(state.fed) / state.settings.sampleRate;
    for (const Channel& channel : state.channels) {
        LiveChannelReading& shown = reading.channels.emplace_back();
        shown.channel = channel.channel;
        shown.levelDbfs = channel.level;
        if (!channel.unmeasurable.empty()) {
            shown.state = LiveChannelReading::State::unmeasurable;
            shown.reason = channel.unmeasurable;
        } else if (channel.chain) {
            channel.chain->read(shown, state.settings);
        }
    }
    return reading;
}

double LiveMeter::settlingSeconds() const {
    // At the deviation rate of the nominal tone's design; every design at
    // one sample rate has the same.
    Result<DemodulatorDesign> design =
        designDemodulator(state_->settings.sampleRate, state_->settings.nominalFrequencyHz);
    if (!design) {
        return 0.0;
    }
    const double rate = design.value().deviationRate;
    return static_cast<double>(ToneChain::settleSamplesOf(DeviationBands(rate).weighting)) / rate;
}

}  // namespace vorelspin::meter
