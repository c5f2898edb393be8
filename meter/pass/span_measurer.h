// One span of the pass through a recording: its frames are read once, every
// channel of the pass is surveyed for tone and, wherever the survey finds a
// run of tone, demodulated at once and its statistics gathered. Which runs
// are segments is decided afterwards, when the spans are joined in order.
//
// A span owns the deviation samples [span x spanSamples, (span + 1) x
// spanSamples) of the pass's grid, whole timeline windows, and the survey
// blocks that start within the frames of those samples. It reads a warm-up
// before them, for its filters to reach the state a single pass would have,
// and a little beyond them, for the survey to know whether the tone lasts
// long enough to keep their last samples. The warm-up is longer than the
// longest spectrum frame, so that the span cuts every frame that ends in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "meter/pass/pass_layout.h"
#include "meter/pass/stretch_sums.h"
#include "meter/statistics/deviation_spectrum.h"
#include "meter/statistics/spectrum_lines.h"
#include "meter/statistics/stretch_statistics.h"
#include "meter/survey/tone_survey.h"
#include "result/result.h"

namespace vorelspin::meter {

// The part of one run of tone that falls in a span's own samples.
struct RunPiece {
    StretchSums sums;  // of its own samples
    // Where this span's survey opened the run, and whether that was at the
    // first frame it read: the filters then had the whole warm-up to settle
    // (or started at the pass's first frame, as one reading would).
    std::uint64_t runFirstFrame = 0;
    bool openedAtReadStart = false;
    // Welch sums of the frames that end in the piece, by frame length: the
    // longest always, shorter ones while the run is young enough to end up
    // with them.
    std::map<std::size_t, WelchSpectrum> spectra;
    LineSeries lines;              // of its own samples, for the lines' fit
    std::vector<Figures> windows;  // timeline rows, finished in the span
    PlotTrace plot;
};

struct ChannelSpan {
    int channel = 0;
    std::vector<SurveyBlock> blocks;  // the span's own blocks, when kept
    std::vector<RunPiece> pieces;     // in order
};

struct SpanOutcome {
    std::vector<ChannelSpan> channels;  // in the layout's order
    std::optional<Failure> failure;
};

SpanOutcome measureSpan(const std::string& path, const PassLayout& layout, std::int64_t span,
                        const FigureSettings& settings);

}  // namespace vorelspin::meter
