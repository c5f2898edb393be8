// The run's road: banner and paths, header, block parameters, start time,
// block, reference, chunks, spectrum, weighted series, tables, document,
// histograms. Every stage runs once, in this order, on the one workspace.
#include "run/run.h"

#include <memory>

#include "analysis/chunk_tracker.h"
#include "analysis/reference_frequency.h"
#include "analysis/spectrum.h"
#include "analysis/weighted_series.h"
#include "input/block_loader.h"
#include "input/conditioning_filter.h"
#include "input/wav_header.h"
#include "output/histograms.h"
#include "output/polar_document.h"
#include "output/rate_tables.h"
#include "output/result_file.h"
#include "run/block_capacity.h"
#include "run/paths.h"
#include "run/start_time.h"
#include "run/workspace.h"

namespace vorelspin {
namespace {

void printBanner(std::FILE* out) {
    std::fprintf(out, "  Vorelspin Ver 0.20 2nd Oct 2019\n");
    std::fprintf(out, "  =========================================\n\n");
    std::fprintf(out, "This lets you carry out Wow and Flutter analysis.\n");
    std::fprintf(out, "Please read the Help inside the application before first use.\n");
    std::fprintf(out, "This version outputs Veusz files (Polar).\n");
}

void locateDirectories(AnalysisWorkspace& workspace, const std::string& programPath) {
    workspace.applicationDirectory = textBeforeLastSeparator(programPath);
    std::fprintf(workspace.consoleOut, "Application directory = %s\n",
                 workspace.applicationDirectory.c_str());
    // A forward slash even where the native separator is the backslash.
    workspace.outputDirectory = workspace.applicationDirectory + "/Results";
    std::fprintf(workspace.consoleOut, "Output into directory = %s\n",
                 workspace.outputDirectory.c_str());
}

// The analysis proper, after an accepted start. Without a test tone every
// later figure would be a division by zero, so the run stops before any
// result file is touched.
void analyseBlock(AnalysisWorkspace& workspace) {
    std::FILE* out = workspace.consoleOut;
    if (!prepareBlockBuffers(workspace)) {
        return;
    }
    if (!loadBlock(workspace)) {
        workspace.fileOperationFailed = true;
        return;
    }
    applyConditioningFilter(workspace);
    workspace.f0_counter = findReferenceFrequency(workspace);
    std::fprintf(out, "Found f0_counter = %6.4lf\n", workspace.f0_counter);
    if (workspace.f0_counter == 0.0) {
        std::fprintf(out, "\nNo test tone found in this block!\n");
        return;
    }
    trackChunks(workspace);
    prepareOutputDirectory(workspace);
    spectrumOfVariations(workspace);
    buildWeightedSeries(workspace);
    writeRateTables(workspace);
    writePolarDocument(workspace);
    writeHistogramsAndLimits(workspace);
}

void runStages(AnalysisWorkspace& workspace, const std::vector<std::string>& arguments) {
    std::FILE* out = workspace.consoleOut;
    printBanner(out);
    locateDirectories(workspace, arguments.empty() ? std::string() : arguments[0]);
    if (arguments.size() < 2) {
        std::fprintf(out, "Drag a WAV file and drop it on the application icon\n");
        std::fprintf(out, "if you wish to examine the contents of the file.\n\n");
        return;
    }
    workspace.inputPath = arguments[1];
    std::fprintf(out, "Input from file = %s\n\n", workspace.inputPath.c_str());
    workspace.leafname = textAfterLastSeparator(workspace.inputPath);
    std::fprintf(out, "Input file leafname = %s\n", workspace.leafname.c_str());

    workspace.fileDuration = readWavHeader(workspace);
    if (workspace.fileOperationFailed) {
        return;
    }
    deriveBlockParameters(workspace);
    if (askStartTime(workspace)) {
        analyseBlock(workspace);
    }
}

}  // namespace

int runVorelspin(const std::vector<std::string>& arguments, std::FILE* consoleIn,
                 std::FILE* consoleOut) {
    // The workspace is large; it lives on the heap, one per run.
    auto workspace = std::make_unique<AnalysisWorkspace>();
    workspace->consoleIn = consoleIn;
    workspace->consoleOut = consoleOut;
    runStages(*workspace, arguments);
    std::fprintf(consoleOut, "\nDone!\n");
    std::fflush(consoleOut);
    return workspace->fileOperationFailed ? 1 : 0;
}

}  // namespace vorelspin
