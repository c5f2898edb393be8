// The one place that knows the order of the stages.
#include "run/stages.h"

#include <algorithm>
#include <array>

#include "analysis/chunk_tracker.h"
#include "analysis/reference_frequency.h"
#include "analysis/spectrum.h"
#include "analysis/tone_channel.h"
#include "analysis/weighted_series.h"
#include "input/block_loader.h"
#include "input/conditioning_filter.h"
#include "input/wav_header.h"
#include "output/histograms.h"
#include "output/polar_document.h"
#include "output/rate_tables.h"
#include "output/result_file.h"
#include "output/spectrum_table.h"
#include "run/start_time.h"

namespace vorelspin {
namespace {

// The stage and the name it has in the code, side by side, so that neither
// can be added without the other.
#define VORELSPIN_STAGE(stage) NamedStage{stage, #stage}

// clang-format off
constexpr std::array kStages = {
    VORELSPIN_STAGE(readWavHeader),             // header report, file duration
    VORELSPIN_STAGE(deriveBlockParameters),     // block size, sample interval
    VORELSPIN_STAGE(askStartTime),              // first question: the block's start
    VORELSPIN_STAGE(prepareBlockBuffers),       // accepted formats only; buffers
    VORELSPIN_STAGE(loadBlock),                 // the block decoded, its levels
    VORELSPIN_STAGE(applyConditioningFilter),   // the 200 Hz high-pass
    VORELSPIN_STAGE(findReferenceFrequency),    // f0_counter, or no tone
    VORELSPIN_STAGE(measureLouderChannelTwice), // a toneless channel takes the other's
    VORELSPIN_STAGE(trackChunks),               // 902 chunk deviations per channel
    VORELSPIN_STAGE(prepareOutputDirectory),    // Results beside the program
    VORELSPIN_STAGE(spectrumOfVariations),      // 449 lines per channel
    VORELSPIN_STAGE(writeSpectrumTable),        // Spectra.csv
    VORELSPIN_STAGE(buildWeightedSeries),       // the weighted deviations
    VORELSPIN_STAGE(writeRateTables),           // ratepercentVtime.csv, Polar.csv
    VORELSPIN_STAGE(writePolarDocument),        // second question, TwoPolars.vsz
    VORELSPIN_STAGE(writeHistogramsAndLimits),  // Histograms.csv, the 95 % limits
};
// clang-format on

#undef VORELSPIN_STAGE

}  // namespace

std::span<const NamedStage> stagesInRunOrder() {
    return kStages;
}

bool runStages(AnalysisWorkspace& workspace, Stage first, Stage last) {
    const auto* stage =
        std::find_if(kStages.begin(), kStages.end(),
                     [first](const NamedStage& named) { return named.run == first; });
    for (; stage != kStages.end(); ++stage) {
        stage->run(workspace);
        if (workspace.stop != RunStop::none) {
            return false;
        }
        if (stage->run == last) {
            return true;
        }
    }
    return false;
}

bool runStagesThrough(AnalysisWorkspace& workspace, Stage last) {
    return runStages(workspace, kStages.front().run, last);
}

void runEveryStage(AnalysisWorkspace& workspace) {
    runStagesThrough(workspace, kStages.back().run);
}

}  // namespace vorelspin
