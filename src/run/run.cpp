// The run's road: banner and paths, then the stages in their order on the
// one workspace, then "Done!".
#include "run/run.h"

#include <memory>

#include "run/paths.h"
#include "run/stages.h"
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

void runFromArguments(AnalysisWorkspace& workspace, const std::vector<std::string>& arguments) {
    std::FILE* out = workspace.consoleOut;
    printBanner(out);
    locateDirectories(workspace, arguments.empty() ? std::string() : arguments[0]);
    if (arguments.size() < 2) {
        std::fprintf(out, "Drag a WAV file and drop it on the application icon\n");
        std::fprintf(out, "if you wish to examine the contents of the file.\n\n");
        workspace.stop = RunStop::noAnalysis;
        return;
    }
    workspace.inputPath = arguments[1];
    std::fprintf(out, "Input from file = %s\n\n", workspace.inputPath.c_str());
    workspace.leafname = textAfterLastSeparator(workspace.inputPath);
    std::fprintf(out, "Input file leafname = %s\n", workspace.leafname.c_str());

    runEveryStage(workspace);
}

}  // namespace

int runVorelspin(const std::vector<std::string>& arguments, std::FILE* consoleIn,
                 std::FILE* consoleOut) {
    // The workspace is large; it lives on the heap, one per run.
    auto workspace = std::make_unique<AnalysisWorkspace>();
    workspace->consoleIn = consoleIn;
    workspace->consoleOut = consoleOut;
    runFromArguments(*workspace, arguments);
    std::fprintf(consoleOut, "\nDone!\n");
    std::fflush(consoleOut);
    return workspace->fileOperationFailed ? 1 : 0;
}

}  // namespace vorelspin
