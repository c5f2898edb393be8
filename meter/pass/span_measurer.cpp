#include "meter/pass/span_measurer.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "meter/demodulation/dropout_gate.h"
#include "meter/demodulation/sample_ring.h"
#include "meter/statistics/deviation_bands.h"
#include "meter/wav/wav_stream.h"

namespace vorelspin::meter {
namespace {

// Each stream reads at most this many frames at a time, and at most this
// many bytes of samples (as doubles), so that a read buffer stays small for
// any number of channels.
constexpr std::size_t kReadFrames = 8192;
constexpr std::size_t kReadBytes = 512 * 1024;

// The band filters start from rest, on the deviation minus its mean over
// the run's first seconds: a tone off the oscillator by a few percent would
// otherwise start them with a step of that size. Four seconds hold whole
// periods of wow from 0.5 Hz up.
constexpr double kOffsetSeconds = 4.0;

constexpr std::size_t kPendingBatch = 1024;

// Frames per read for this many channels: a power of two, at least one.
std::size_t readFramesFor(std::size_t channels) {
    const std::size_t fit =
        std::min(kReadFrames, kReadBytes / (std::max<std::size_t>(1, channels) * sizeof(double)));
    std::size_t frames = 1;
    while (frames * 2 <= fit) {
        frames *= 2;
    }
    return frames;
}

// The latest spectrum samples of the piece in progress, contiguous, the
// last kMaxSpectrumFrame of them always at hand as one array; the oldest
// kSlack are let go together.
class SpectrumHistory {
    static constexpr std::size_t kSlack = 2048;

  public:
    void clear() { values_.clear(); }
    // Sample `index` is the next one, or the first after a clear.
    void push(std::int64_t index, double value) {
        if (values_.empty()) {
            first_ = index;
        }
        if (values_.size() == kMaxSpectrumFrame + kSlack) {
            values_.erase(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(kSlack));
            first_ += static_cast<std::int64_t>(kSlack);
        }
        if (values_.capacity() < kMaxSpectrumFrame + kSlack) {
            values_.reserve(kMaxSpectrumFrame + kSlack);
        }
        values_.push_back(value);
    }
    std::int64_t first() const { return first_; }
    const double* at(std::int64_t index) const {
        return values_.data() + static_cast<std::size_t>(index - first_);
    }

  private:
    std::vector<double> values_;
    std::int64_t first_ = 0;
};

// A deviation sample through the bands, waiting to be kept.
struct Pending {
    std::int64_t g = 0;
    double raw = 0.0;
    DeviationBands::Sample bands;
    bool heldOut = false;  // in a dropout: carried through the bands, in no sum
};

// One channel within the span, in one of three phases:
// - idle: no run of tone is open (a survey, which demodulates nothing, stays
//   idle throughout);
// - settling: a run is open and demodulated, its first samples held until
//   their mean, the offset the band filters start from, is known;
// - measuring: every sample goes through the bands and waits for the
//   survey to find the tone lasting beyond it.
// open(), measure() and close() are the only changes of phase. What a run
// holds is made when it opens and let go when it closes: a survey of many
// channels holds little per channel.
struct Track {
    enum class Phase { idle, settling, measuring };

    Track(int fileChannel, ToneRunFinder finder) : channel(fileChannel), runs(finder) {
        result.channel = fileChannel;
    }

    // idle -> settling: a run opens, its first deviation sample at `first`.
    void open(const DemodulatorDesign& design, std::int64_t first, std::uint64_t step) {
        phase = Phase::settling;
        firstOutput = first;
        nextOutput = first;
        demodulateFrom = static_cast<std::uint64_t>(first) * step;
        certainFrame = 0;
        demodulator = std::make_unique<FrequencyDemodulator>(design);
        gate.emplace(design);
        dropouts.clear();
        startRaw.clear();
        startDeviation.clear();
        startHeld.clear();
        pending.clear();
        firstKept = -1;
        history.clear();
    }
    // settling -> measuring: the offset is known, and the bands start from it.
    void measure(double startOffset, double deviationRate) {
        phase = Phase::measuring;
        offset = startOffset;
        bands = std::make_unique<DeviationBands>(deviationRate);
        startRaw = {};
        startDeviation = {};
        startHeld = {};
    }
    // -> idle.
    void close() {
        phase = Phase::idle;
        pending.clear();
        demodulator.reset();
        gate.reset();
        bands.reset();
        output = {};
    }

    int channel = 0;
    ToneRunFinder runs;
    std::size_t judged = 0;  // survey blocks given to `runs`
    Phase phase = Phase::idle;

    // The run open now, as this span's survey sees it.
    std::uint64_t runFirstFrame = 0;                    // where the survey opened it
    std::uint64_t demodulateFrom = 0;                   // first frame given to the demodulator
    std::uint64_t certainFrame = 0;                     // frames before this are all the run's tone
    std::unique_ptr<FrequencyDemodulator> demodulator;  // settling and measuring
    FrequencyDemodulator::Output output;
    std::optional<DropoutGate> gate;         // settling and measuring
    std::vector<DropoutGate::Sample> gated;  // what the gate let go, to band
    std::vector<FoundDropout> found;         // what it found, counted from its first sample
    std::deque<FoundDropout> dropouts;       // the same on the pass's grid, until kept
    std::int64_t firstOutput = 0;  // grid index of the demodulator's first sample
    std::int64_t nextOutput = 0;
    std::vector<double> startRaw, startDeviation;  // settling: the samples held
    std::vector<bool> startHeld;
    double offset = 0.0;
    std::unique_ptr<DeviationBands> bands;  // measuring
    DeviationBands::Sample beforeFront;     // the bands of the sample before pending's first
    SampleRing<Pending> pending;
    std::int64_t firstKept = -1;  // the run's first sample kept, own or not

    SpectrumHistory history;
    // What the run adds up in the span's own samples, from the first kept,
    // and the timeline window being summed.
    std::optional<RunPiece> piece;
    std::optional<WindowSums> window;
    ChannelSpan result;
};

class SpanMeasurer {
  public:
    SpanMeasurer(const PassLayout& layout, std::int64_t span, const FigureSettings& settings)
        : layout_(layout),
          settings_(settings),
          lineFilter_(layout.grid.deviationRate / kSpectrumDecimation) {
        const DeviationGrid& grid = layout.grid;
        step_ = static_cast<std::uint64_t>(grid.decimation);
        ownFirstSample_ = span * layout.spanSamples;
        ownEndSample_ = ownFirstSample_ + layout.spanSamples;
        ownFirstFrame_ = std::max(layout.rangeFirst, layout.spanFirstFrame(span));
        ownEndFrame_ = std::min(layout.rangeEnd, layout.spanFirstFrame(span + 1));
        const std::uint64_t block = layout.blockFrames;
        const std::uint64_t warm =
            ownFirstFrame_ > layout.warmUpFrames ? ownFirstFrame_ - layout.warmUpFrames : 0;
        readFirst_ = std::max(layout.rangeFirst, warm / block * block);
        // A pass that only surveys keeps nothing that needs the tone to go
        // on: it reads its own frames and the rest of the block its last
        // one falls in, which it owns.
        readEnd_ =
            layout.surveysOnly()
                ? std::min(layout.rangeEnd, (ownEndFrame_ + block - 1) / block * block)
                : std::min(layout.rangeEnd, ownEndFrame_ + layout.keptTailFrames() +
                                                (2 + kMaximumBridgedBlocks) * block);
        offsetSamples_ =
            std::max<std::size_t>(1, static_cast<std::size_t>(kOffsetSeconds * grid.deviationRate));
        windowFull_ = spectrumFrameLength(
            static_cast<std::size_t>(layout.windowSamples / kSpectrumDecimation));
        for (int channel : layout.channels) {
            tracks_.emplace_back(channel, ToneRunFinder(layout.blockFrames, layout.grid.sampleRate,
                                                        readFirst_ / block));
        }
    }

    SpanOutcome run(const std::string& path) {
        SpanOutcome outcome;
        auto opened = WavStream::open(path);
        if (!opened) {
            outcome.failure = opened.failure();
            return outcome;
        }
        WavStream stream = std::move(opened).value();
        // Only the channels measured may refuse the file.
        stream.checkOnlyChannels(layout_.channels);
        const auto width = static_cast<std::size_t>(stream.format().channelCount);
        const std::size_t readFrames = readFramesFor(width);
        std::vector<double> buffer(readFrames * width);
        const bool allChannels = layout_.channels.size() == width;
        std::vector<double> picked(allChannels ? 0 : readFrames * layout_.channels.size());
        const auto surveyed = [&](std::size_t frames) -> const double* {
            if (allChannels) {
                return buffer.data();
            }
            const std::size_t count = layout_.channels.size();
            for (std::size_t i = 0; i < frames; ++i) {
                for (std::size_t c = 0; c < count; ++c) {
                    picked[i * count + c] =
                        buffer[i * width + static_cast<std::size_t>(layout_.channels[c])];
                }
            }
            return picked.data();
        };
        ToneSurvey survey(static_cast<int>(layout_.channels.size()), layout_.blockFrames,
                          readFirst_);
        if (readFirst_ > 0) {
            // The frame before the first, so that a crossing there is not lost.
            if (auto sought = stream.seekToFrame(readFirst_ - 1); !sought) {
                outcome.failure = sought.failure();
                return outcome;
            }
            auto read = stream.readFrames(buffer, 1);
            if (!read) {
                outcome.failure = read.failure();
                return outcome;
            }
            if (read.value() == 1) {
                survey.setPreviousFrame(surveyed(1));
            }
        } else if (auto sought = stream.seekToFrame(0); !sought) {
            outcome.failure = sought.failure();
            return outcome;
        }

        std::uint64_t position = readFirst_;
        while (position < readEnd_) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(readFrames, readEnd_ - position));
            auto read = stream.readFrames(buffer, want);
            if (!read) {
                outcome.failure = read.failure();
                return outcome;
            }
            const std::size_t frames = read.value();
            if (frames == 0) {
                break;
            }
            survey.push(surveyed(frames), frames);
            const std::uint64_t end = position + frames;
            for (std::size_t t = 0; t < tracks_.size(); ++t) {
                follow(tracks_[t], survey.blocks()[t], buffer.data(), width, position, end, false);
            }
            position = end;
        }
        // The pass's data ends here: the last block, short or not, is judged
        // and the run still open ends with it.
        const bool passEnds = position >= layout_.rangeEnd || position < readEnd_;
        for (std::size_t t = 0; t < tracks_.size(); ++t) {
            Track& track = tracks_[t];
            if (passEnds) {
                follow(track, survey.blocks()[t], buffer.data(), width, position, position, true);
                const ToneRunFinder::Change last = track.runs.finish();
                if (track.phase != Track::Phase::idle) {
                    endRun(track, last.closedEndFrame);
                }
            } else {
                finishPiece(track, true);  // the run is open at the span's end
            }
            outcome.channels.push_back(std::move(track.result));
        }
        return outcome;
    }

  private:
    // Judges the survey's new blocks of one track and demodulates the frames
    // [from, to) of the buffer (which starts at frame `from`) around them.
    void follow(Track& track, const std::vector<SurveyBlock>& blocks, const double* buffer,
                std::size_t width, std::uint64_t from, std::uint64_t to, bool last) {
        const std::uint64_t block = layout_.blockFrames;
        std::uint64_t fed = from;
        while (track.judged < blocks.size()) {
            const std::uint64_t blockFirst = readFirst_ + track.judged * block;
            const std::uint64_t blockEnd = blockFirst + blocks[track.judged].samples;
            const bool complete = blocks[track.judged].samples == block || last;
            if (!complete || blockEnd > to) {
                break;
            }
            const SurveyBlock& judgedBlock = blocks[track.judged++];
            if (layout_.findsSegments() && blockFirst >= ownFirstFrame_ &&
                blockFirst < ownEndFrame_) {
                track.result.blocks.push_back(judgedBlock);
            }
            const ToneRunFinder::Change change = track.runs.add(judgedBlock);
            if (change.closed && track.phase != Track::Phase::idle) {
                endRun(track, change.closedEndFrame);
            }
            if (change.opened) {
                startRun(track, blockFirst);
            }
            // Blocks held for a bridge are not yet known to be the run's.
            if (track.phase != Track::Phase::idle && track.runs.isOpen()) {
                track.certainFrame = track.runs.openEndFrame();
            }
            demodulate(track, buffer, width, from, fed, blockEnd);
            fed = blockEnd;
        }
        demodulate(track, buffer, width, from, fed, to);
        keepCertain(track);
    }

    void startRun(Track& track, std::uint64_t runFirst) {
        if (layout_.surveysOnly()) {
            return;
        }
        // The demodulator starts on the pass's grid, past the trimmed edge:
        // at least a block after the run's first, whose judging buffer the
        // frames it needs are still in.
        track.open(*layout_.demodulator, layout_.firstOutputOf(runFirst), step_);
        track.runFirstFrame = runFirst;
    }

    void demodulate(Track& track, const double* buffer, std::size_t width,
                    std::uint64_t bufferFirst, std::uint64_t from, std::uint64_t to) {
        if (track.phase == Track::Phase::idle) {
            return;
        }
        from = std::max(from, track.demodulateFrom);
        if (from >= to) {
            return;
        }
        track.output.raw.clear();
        track.output.deviation.clear();
        track.output.level.clear();
        track.demodulator->push(buffer + static_cast<std::size_t>(from - bufferFirst) * width +
                                    static_cast<std::size_t>(track.channel),
                                static_cast<std::size_t>(to - from), width, track.output);
        track.gated.clear();
        track.found.clear();
        for (std::size_t i = 0; i < track.output.raw.size(); ++i) {
            track.gate->push(track.output.raw[i], track.output.deviation[i], track.output.level[i],
                             track.gated, track.found);
        }
        bandGated(track);
    }

    // The gate's samples through the bands, and its dropouts on the grid.
    void bandGated(Track& track) {
        for (const FoundDropout& found : track.found) {
            track.dropouts.push_back(
                {track.firstOutput + found.first, track.firstOutput + found.end});
        }
        track.found.clear();
        for (const DropoutGate::Sample& sample : track.gated) {
            band(track, sample.raw, sample.deviation, sample.heldOut);
        }
        track.gated.clear();
    }

    // The offset first, then the bands and the detector, one sample at a time.
    void band(Track& track, double raw, double deviation, bool heldOut) {
        if (track.phase == Track::Phase::settling) {
            track.startRaw.push_back(raw);
            track.startDeviation.push_back(deviation);
            track.startHeld.push_back(heldOut);
            if (track.startDeviation.size() >= offsetSamples_) {
                releaseStart(track);
            }
            return;
        }
        const std::int64_t g = track.nextOutput++;
        track.pending.push({g, raw, track.bands->process(deviation - track.offset), heldOut});
        // The samples held back at a run's start come all at once: those
        // already certain are kept as they come, not held together.
        if (track.pending.size() >= kPendingBatch) {
            keepCertain(track);
        }
    }

    void releaseStart(Track& track) {
        double sum = 0.0;
        for (double value : track.startDeviation) {
            sum += value;
        }
        const double offset = track.startDeviation.empty()
                                  ? 0.0
                                  : sum / static_cast<double>(track.startDeviation.size());
        std::vector<double> raw = std::move(track.startRaw);
        std::vector<double> deviation = std::move(track.startDeviation);
        std::vector<bool> held = std::move(track.startHeld);
        track.measure(offset, layout_.grid.deviationRate);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            band(track, raw[i], deviation[i], held[i]);
        }
    }

    // Keeps the samples the tone is known to last beyond: while the run is
    // open, as far as its blocks judged so far; when it closes, as far as
    // its end. Both are the one rule of PassLayout::keptBefore, so that a
    // sample is kept whether its run closes in this span or a later one. A
    // sample is taken once the two after it are known, for the detector's
    // interpolation.
    void keepCertain(Track& track) { keepWhileToneLasts(track, track.certainFrame); }

    void keepWhileToneLasts(Track& track, std::uint64_t toneEndFrame) {
        const std::int64_t end = layout_.firstNotKeptBefore(toneEndFrame);
        while (track.pending.size() >= 3 && track.pending.front().g < end) {
            keepFront(track);
        }
    }

    void keepFront(Track& track) {
        const Pending& here = track.pending.front();
        const std::int64_t h = here.g;
        if (h >= track.firstOutput + layout_.settledAfter()) {
            keep(track, here,
                 interpolatedPeaks(track.beforeFront, here.bands, track.pending[1].bands,
                                   track.pending[2].bands));
        }
        track.beforeFront = here.bands;
        track.pending.pop();
    }

    void endRun(Track& track, std::uint64_t endFrame) {
        if (track.gate) {
            track.gate->flush(track.gated);
            bandGated(track);
        }
        if (track.phase == Track::Phase::settling && !track.startDeviation.empty()) {
            releaseStart(track);
        }
        keepWhileToneLasts(track, endFrame);
        // A run that ends past the span's own samples may keep some of the
        // next span's: its window then goes on there.
        finishPiece(track, layout_.keptBefore(ownEndSample_, endFrame));
        track.close();
    }

    void keep(Track& track, const Pending& p, const DetectorInput& peaks) {
        const std::int64_t h = p.g;
        if (track.firstKept < 0) {
            track.firstKept = h;
        }
        while (!track.dropouts.empty() && track.dropouts.front().first < h) {
            track.dropouts.pop_front();  // in samples not kept
        }
        const bool own = h >= ownFirstSample_ && h < ownEndSample_;
        if (own) {
            keepOwn(track, p, peaks);
        }
        // Samples before the span's own go to the spectrum too: a frame
        // that ends in the span reaches back into its warm-up.
        if (h % kSpectrumDecimation == 0) {
            addSpectrumSample(track, h / kSpectrumDecimation, p.bands.unweighted, own);
        }
    }

    void keepOwn(Track& track, const Pending& p, const DetectorInput& peaks) {
        const std::int64_t h = p.g;
        if (!track.piece) {
            track.piece.emplace();
            track.piece->runFirstFrame = track.runFirstFrame;
            track.piece->openedAtReadStart = track.runFirstFrame == readFirst_;
        }
        RunPiece& piece = *track.piece;
        const std::int64_t tenth = h / layout_.tenthSamples;
        // A dropout is listed by the span that owns the first sample of its
        // loss: once, wherever the spans cut it; its edges lie half a sample
        // before the first sample below half the level and the first above.
        std::optional<Dropout> starting;
        if (!track.dropouts.empty() && track.dropouts.front().first == h) {
            const FoundDropout& found = track.dropouts.front();
            const double sampleSeconds = 1.0 / layout_.grid.deviationRate;
            starting = Dropout{layout_.secondsAt(h) - 0.5 * sampleSeconds,
                               static_cast<double>(found.end - found.first) * sampleSeconds};
            track.dropouts.pop_front();
        }
        const auto sum = [&](StretchSums& sums) {
            if (starting) {
                sums.dropouts.push_back(*starting);
            }
            if (p.heldOut) {
                sums.pass(h, tenth, p.raw);
            } else {
                sums.add(h, tenth, p.raw, p.bands, peaks);
            }
        };
        sum(piece.sums);

        if (layout_.wantTimeline) {
            const std::int64_t index = h / layout_.windowSamples;
            if (track.window && track.window->index != index) {
                finishWindow(track);
            }
            if (!track.window) {
                startWindow(track, index, h);
            }
            sum(track.window->sums);
        }
        if (layout_.plotFrames > 0 && !p.heldOut) {
            const auto interval = static_cast<std::int64_t>(
                std::floor(layout_.centreOf(h) / static_cast<double>(layout_.plotFrames)));
            piece.plot.add(interval, layout_.secondsAt(h), 100.0 * p.bands.unweighted,
                           100.0 * p.bands.weighted);
        }
    }

    // Frames end where a span's own samples are: each is cut once, by the
    // span that owns its last sample.
    void addSpectrumSample(Track& track, std::int64_t s, double value, bool own) {
        track.history.push(s, value);
        if (!own) {
            return;
        }
        RunPiece& piece = *track.piece;
        // A line sample is made once its filter's samples are all the run's.
        const auto lineLength = static_cast<std::int64_t>(lineFilter_.length());
        const bool lineSample =
            s % lineFilter_.decimation() == 0 && s - lineLength + 1 >= track.history.first();
        const double line =
            lineSample ? lineFilter_.apply(track.history.at(s - lineLength + 1)) : 0.0;
        if (lineSample) {
            piece.lines.push(s / lineFilter_.decimation(), line);
        }
        // The run's spectrum samples so far: exact when its start is in
        // view, a lower bound when it may have begun before.
        const std::int64_t firstOfRun = spectrumSampleFrom(track.firstKept);
        const std::int64_t count = s - firstOfRun + 1;
        const std::int64_t end = s + 1;
        for (std::size_t length = kMinSpectrumFrame; length <= kMaxSpectrumFrame; length *= 2) {
            const auto frame = static_cast<std::int64_t>(length);
            if (end % (frame / 2) != 0 || end - frame < track.history.first() ||
                !spectrumLengthStillPossible(length, count)) {
                continue;
            }
            auto [entry, added] = piece.spectra.try_emplace(length);
            if (added) {
                entry->second = WelchSpectrum(length, spectrumRate());
            }
            entry->second.addFrame(track.history.at(end - frame));
        }
        if (track.window) {
            // A window's frames lie on its own grid, from its first sample:
            // the span cuts those that end in its own samples.
            WindowSums& window = *track.window;
            ++window.spectrumCount;
            if (lineSample) {
                window.lines.push(s / lineFilter_.decimation(), line);
            }
            const std::int64_t since = end - window.firstSpectrum;
            for (WelchSpectrum* spectrum : {&window.full, &window.half}) {
                const auto frame = static_cast<std::int64_t>(spectrum->frameLength());
                if (frame > 0 && since >= frame && since % (frame / 2) == 0) {
                    spectrum->addFrame(track.history.at(end - frame));
                }
            }
        }
    }

    double spectrumRate() const { return layout_.grid.deviationRate / kSpectrumDecimation; }

    // A window that began before the span's own samples (its run kept
    // samples there) is cut by the span's start: its frames are counted from
    // its first sample all the same, which the span has read (spans cut
    // windows only when these are shorter than what a span keeps of its
    // warm-up; PassLayout).
    void startWindow(Track& track, std::int64_t index, std::int64_t h) {
        WindowSums& window = track.window.emplace();
        window.index = index;
        const std::int64_t first = std::max(index * layout_.windowSamples, track.firstKept);
        window.cutAtStart = first < h;
        window.firstSpectrum = spectrumSampleFrom(first);
        if (windowFull_ > 0) {
            window.full = WelchSpectrum(windowFull_, spectrumRate());
            if (windowFull_ / 2 >= kMinSpectrumFrame) {
                window.half = WelchSpectrum(windowFull_ / 2, spectrumRate());
            }
        }
    }

    // The run's piece and its window are done: the run ends, or the span.
    // When the run keeps samples past the span's own (`goesOn`), a window
    // that reaches past them goes on in the next span.
    void finishPiece(Track& track, bool goesOn) {
        finishWindow(track, goesOn && track.window &&
                                (track.window->index + 1) * layout_.windowSamples > ownEndSample_);
        if (track.piece) {
            track.result.pieces.push_back(std::move(*track.piece));
            track.piece.reset();
        }
    }

    // A window's row, when its run covers at least half of it; a window cut
    // by the span's start or end is handed on in part, for the joining to
    // merge with the other spans' parts of it.
    void finishWindow(Track& track, bool cutAtEnd = false) {
        if (!track.window) {
            return;
        }
        WindowSums& window = *track.window;
        window.cutAtEnd = cutAtEnd;
        if (track.piece && window.cutAtStart) {
            track.piece->leadingWindow = std::move(window);
        } else if (track.piece && cutAtEnd) {
            track.piece->trailingWindow = std::move(window);
        } else if (track.piece) {
            if (auto row = window.row(layout_, track.bands->unweighted, settings_)) {
                track.piece->windows.push_back(*row);
            }
        }
        track.window.reset();
    }

    const PassLayout& layout_;
    const FigureSettings& settings_;
    LineFilter lineFilter_;
    std::uint64_t step_ = 1;
    std::int64_t ownFirstSample_ = 0, ownEndSample_ = 0;
    std::uint64_t ownFirstFrame_ = 0, ownEndFrame_ = 0;
    std::uint64_t readFirst_ = 0, readEnd_ = 0;
    std::size_t offsetSamples_ = 1;
    std::size_t windowFull_ = 0;
    std::vector<Track> tracks_;
};

}  // namespace

SpanOutcome measureSpan(const std::string& path, const PassLayout& layout, std::int64_t span,
                        const FigureSettings& settings) {
    return SpanMeasurer(layout, span, settings).run(path);
}

}  // namespace vorelspin::meter
