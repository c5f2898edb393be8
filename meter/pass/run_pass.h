// One pass through a recording: its spans read in parallel on the task pool
// and joined in order as they finish.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "meter/pass/pass_joiner.h"
#include "meter/pass/pass_layout.h"
#include "meter/survey/tone_survey.h"
#include "meter/statistics/stretch_figures.h"
#include "result/result.h"

namespace vorelspin::meter {

// Runs every span of a pass, joining them in order as they finish: the same
// sums in the same order for any thread count, and memory for the spans
// running or waiting for an earlier one, not for the whole recording.
Result<std::vector<ChannelFindings>> runPass(const std::string& path, const PassLayout& layout,
                                             const FigureSettings& settings, unsigned threadCount);

}  // namespace vorelspin::meter
