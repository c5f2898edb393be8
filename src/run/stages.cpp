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

constexpr std::array<Stage, 16> kStages = {
    readWavHeader,              // the header report and the file duration
    deriveBlockParameters,      // block size, sample interval, block duration
    askStartTime,               // the first question: where the block starts
    prepareBlockBuffers,        // accepted rates and sample formats only; buffers sized
    loadBlock,                  // the block decoded, its levels
    applyConditioningFilter,    // the 200 Hz high-pass
    findReferenceFrequency,     // f0_counter, or no tone
    measureLouderChannelTwice,  // a channel without the tone takes the other's samples
    trackChunks,                // 902 chunk deviations per channel
    prepareOutputDirectory,     // Results beside the program
    spectrumOfVariations,       // 449 lines per channel
    writeSpectrumTable,         // Spectra.csv
    buildWeightedSeries,        // the weighted deviations
    writeRateTables,            // ratepercentVtime.csv and Polar.csv
    writePolarDocument,         // the second question and TwoPolars.vsz
    writeHistogramsAndLimits    // Histograms.csv and the 95 % limits
};

}  // namespace

std::span<const Stage> stagesInRunOrder() {
    return kStages;
}

bool runStages(AnalysisWorkspace& workspace, Stage first, Stage last) {
    const auto* stage = std::find(kStages.begin(), kStages.end(), first);
    for (; stage != kStages.end(); ++stage) {
        (*stage)(workspace);
        if (workspace.stop != RunStop::none) {
            return false;
        }
        if (*stage == last) {
            return true;
        }
    }
    return false;
}

bool runStagesThrough(AnalysisWorkspace& workspace, Stage last) {
    return runStages(workspace, kStages.front(), last);
}

void runEveryStage(AnalysisWorkspace& workspace) {
    runStagesThrough(workspace, kStages.back());
}

}  // namespace vorelspin
