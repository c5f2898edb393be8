// One pass through a recording: its spans read in parallel on the task pool
// and joined in order as they finish.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "meter/pass/pass_joiner.h"
#include "meter/pass/pass_layout.h"
#include "meter/pass/span_slots.h"
#include "meter/survey/tone_survey.h"
#include "meter/statistics/stretch_figures.h"
#include "result/result.h"

namespace vorelspin::meter {

// Runs every span of a pass, joining them in order as they finish: the same
// sums in the same order for any thread count, and memory for the spans
// running or waiting for an earlier one, not for the whole recording. With
// `sharedSlots`, every span takes its turn from those, shared with the passes
// of other files running beside this one; without, the pass has its own.
Result<std::vector<ChannelFindings>> runPass(const std::string& path, const PassLayout& layout,
                                             const FigureSettings& settings, unsigned threadCount,
                                             SpanSlots* sharedSlots = nullptr);

}  // namespace vorelspin::meter
