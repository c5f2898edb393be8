#include "meter/pass/pass_joiner.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

#include "meter/statistics/deviation_bands.h"
#include "meter/statistics/deviation_spectrum.h"
#include "meter/statistics/stretch_statistics.h"

namespace vorelspin::meter {
namespace {

// The oscillator at the nominal tone reads a segment whose tone is within
// this share of it: the design's passband holds a deck 5 % off speed beside
// the widest deviation it reads.
constexpr double kNominalReach = 0.05;
// The plot's spectrum reaches as high as the unweighted band.
constexpr double kHighestPlotHz = 200.0;

}  // namespace

class PassJoiner::Joining {
  public:
    Joining(const PassLayout& layout, const FigureSettings& settings)
        : layout_(layout), settings_(settings) {
        for (int channel : layout.channels) {
            channels_.emplace_back(layout, channel);
        }
        if (!layout.surveysOnly()) {
            bands_.emplace(layout.grid.deviationRate);
        }
    }

    void add(SpanOutcome span) {
        for (std::size_t c = 0; c < channels_.size() && c < span.channels.size(); ++c) {
            addChannel(channels_[c], std::move(span.channels[c]));
        }
    }

    std::vector<ChannelFindings> finish() {
        std::vector<ChannelFindings> findings;
        for (ChannelState& state : channels_) {
            if (layout_.segment) {
                closeAccumulator(state, *layout_.segment);
            } else {
                state.runs.finish();
                for (const ToneRun& segment : state.runs.runs()) {
                    closeAccumulator(state, segment);
                }
                state.runs.forgetRuns();
            }
            findings.push_back(std::move(state.findings));
        }
        return findings;
    }

  private:
    // The segment being joined: its first frame, and what its pieces add up to.
    struct Accumulator {
        std::uint64_t segmentFirst = 0;
        // Its tenths are only the last, which the next piece may share: the
        // whole ones before it are in `drift` already.
        StretchSums sums;
        // A piece does not follow on from the one before, or its span's
        // filters started where one reading's did not.
        bool broken = false;
        DriftReader drift;
        TenthSums allTenths;  // every one, for the once-per-revolution lock-in
        std::map<std::size_t, WelchSpectrum> spectra;
        LineSeries lines;
        std::vector<Figures> windows;
        PlotTrace plot;
    };

    struct ChannelState {
        ChannelState(const PassLayout& layout, int fileChannel)
            : runs(layout.blockFrames, layout.grid.sampleRate,
                   layout.rangeFirst / layout.blockFrames) {
            findings.channel = fileChannel;
        }
        ToneRunFinder runs;
        std::unique_ptr<Accumulator> accumulator;
        ChannelFindings findings;
    };

    void addChannel(ChannelState& state, ChannelSpan span) {
        std::vector<ToneRun> closed;
        if (!layout_.segment) {
            for (const SurveyBlock& block : span.blocks) {
                state.runs.add(block);
            }
            closed = state.runs.runs();
            state.runs.forgetRuns();
        }
        for (RunPiece& piece : span.pieces) {
            const double centre = layout_.centreOf(piece.sums.first);
            std::uint64_t segmentFirst = 0;
            if (layout_.segment) {
                segmentFirst = layout_.segment->firstFrame;
            } else {
                const auto within =
                    std::find_if(closed.begin(), closed.end(), [&](const ToneRun& s) {
                        return centre >= static_cast<double>(s.firstFrame) &&
                               centre < static_cast<double>(s.endFrame);
                    });
                if (within != closed.end()) {
                    segmentFirst = within->firstFrame;
                } else if (state.runs.isOpen() &&
                           centre >= static_cast<double>(state.runs.openFirstFrame())) {
                    segmentFirst = state.runs.openFirstFrame();
                } else {
                    continue;  // a run this span saw that is no segment
                }
            }
            // Segments closed before this piece's own are done.
            while (!closed.empty() && closed.front().firstFrame < segmentFirst) {
                closeAccumulator(state, closed.front());
                closed.erase(closed.begin());
            }
            if (state.accumulator && state.accumulator->segmentFirst != segmentFirst) {
                state.accumulator.reset();  // pieces of a run no segment holds
            }
            if (!state.accumulator) {
                state.accumulator = std::make_unique<Accumulator>();
                state.accumulator->segmentFirst = segmentFirst;
                state.accumulator->drift =
                    DriftReader(layout_.grid.deviationRate, layout_.tenthSamples);
            }
            addPiece(*state.accumulator, std::move(piece));
        }
        for (const ToneRun& segment : closed) {
            closeAccumulator(state, segment);
        }
    }

    void addPiece(Accumulator& a, RunPiece piece) {
        a.allTenths.append(piece.sums.tenths);
        a.lines.append(piece.lines);
        if (!a.sums.merge(std::move(piece.sums))) {
            a.broken = true;
        }
        // A span whose survey opened the run inside its warm-up, elsewhere
        // than the segment's first frame (a glide seen from within), started
        // its filters less than a warm-up before its own samples, from an
        // offset of its own: its figures would carry a start-up that one
        // reading of the recording does not. Its pieces join up all the same,
        // so this is the only sign of it.
        if (!piece.openedAtReadStart && piece.runFirstFrame != a.segmentFirst) {
            a.broken = true;
        }
        const std::int64_t firstSpectrum = spectrumSampleFrom(a.sums.first);
        TenthSums& carry = a.sums.tenths;
        if (carry.sums.size() > 1) {
            a.drift.add(carry, 0, carry.sums.size() - 1);
            TenthSums last;
            last.first = carry.first + static_cast<std::int64_t>(carry.sums.size() - 1);
            last.sums = {carry.sums.back()};
            last.counts = {carry.counts.back()};
            carry = std::move(last);
        }
        for (auto& [length, spectrum] : piece.spectra) {
            auto [entry, added] = a.spectra.try_emplace(length, spectrum);
            if (!added) {
                entry->second.merge(spectrum);
            }
        }
        // Shorter frame lengths the segment has outgrown are let go.
        const std::int64_t count = spectrumSampleFrom(a.sums.end) - firstSpectrum;
        for (auto it = a.spectra.begin(); it != a.spectra.end();) {
            it =
                spectrumLengthStillPossible(it->first, count) ? std::next(it) : a.spectra.erase(it);
        }
        a.windows.insert(a.windows.end(), piece.windows.begin(), piece.windows.end());
        a.plot.append(piece.plot);
    }

    // A segment is done: measured, listed as short, or left for a pass at
    // its own tone.
    void closeAccumulator(ChannelState& state, const ToneRun& segment) {
        std::unique_ptr<Accumulator> a;
        if (state.accumulator && state.accumulator->segmentFirst == segment.firstFrame) {
            a = std::move(state.accumulator);
        }
        const double rate = layout_.grid.sampleRate;
        const ShortSegment asShort{static_cast<double>(segment.firstFrame) / rate,
                                   static_cast<double>(segment.endFrame) / rate};
        // The tone's length is known to a cycle.
        if (segment.toneSeconds + 1.0 / segment.meanFrequencyHz < kMinimumSegmentSeconds) {
            state.findings.shortSegments.push_back(asShort);
            return;
        }
        if (layout_.surveysOnly() ||
            std::fabs(segment.meanFrequencyHz / layout_.demodulator->carrierHz - 1.0) >
                kNominalReach) {
            state.findings.readAgain.push_back({segment, false});
            return;
        }
        const auto [keptFirst, keptEnd] = layout_.keptSamplesOf(segment);
        if (keptEnd <= keptFirst) {
            state.findings.shortSegments.push_back(asShort);
            return;
        }
        // The spans saw the runs as the whole recording does exactly when
        // their pieces make up what the segment keeps. A tone that glides
        // into a steady one can have a span's survey, which starts reading
        // within the glide, open its run elsewhere; the segment is then read
        // again on its own.
        if (!layout_.segment &&
            (!a || a->broken || a->sums.first != keptFirst || a->sums.end != keptEnd)) {
            state.findings.readAgain.push_back({segment, true});
            return;
        }
        if (!a || a->sums.tally.count == 0) {
            state.findings.shortSegments.push_back(asShort);
            return;
        }
        const StretchSums& sums = a->sums;
        a->drift.add(sums.tenths);
        MeasuredSegment measured;
        measured.samples = sums.end - sums.first;
        const std::int64_t firstSpectrum = spectrumSampleFrom(sums.first);
        const std::int64_t endSpectrum = spectrumSampleFrom(sums.end);
        const std::size_t length = segmentSpectrumLength(endSpectrum - firstSpectrum);
        const auto found = a->spectra.find(length);
        const WelchSpectrum* spectrum = found != a->spectra.end() ? &found->second : nullptr;
        measured.figures = sums.figures(layout_, a->drift, a->allTenths, spectrum, &a->lines,
                                        bands_->unweighted, settings_);
        measured.windows = std::move(a->windows);
        // The plot's deviation, like the figures, relative to the mean speed.
        const double toMean = 1.0 / (1.0 + sums.tally.meanRaw());
        a->plot.scale(toMean);
        measured.plot = std::move(a->plot);
        if (layout_.plotFrames > 0 && spectrum) {
            spectrum->amplitudeSpectrum(kHighestPlotHz, measured.spectrumHz,
                                        measured.spectrumPercent);
            for (std::size_t k = 0; k < measured.spectrumHz.size(); ++k) {
                double& amplitude = measured.spectrumPercent[k];
                amplitude = toPercent(
                    throughBand(bands_->unweighted, measured.spectrumHz[k], amplitude) * toMean);
            }
        }
        state.findings.measured.push_back(std::move(measured));
    }

    const PassLayout& layout_;
    const FigureSettings& settings_;
    std::optional<DeviationBands> bands_;
    std::vector<ChannelState> channels_;
};

PassJoiner::PassJoiner(const PassLayout& layout, const FigureSettings& settings)
    : joining_(std::make_unique<Joining>(layout, settings)) {}

PassJoiner::~PassJoiner() = default;

void PassJoiner::add(SpanOutcome span) {
    joining_->add(std::move(span));
}

std::vector<ChannelFindings> PassJoiner::finish() {
    return joining_->finish();
}

}  // namespace vorelspin::meter
