// The run's road: banner and paths, then the stages in their order on the
// one workspace, then "Done!". A script sees how it ended from the exit
// status alone.
#include "run/run.h"

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <system_error>

#include "files/open_file.h"
#include "run/paths.h"
#include "run/stages.h"
#include "run/workspace.h"

namespace vorelspin {
namespace {

// Both the banner and --version print this one string, the banner with a two-space indent and
// --version bare, so the two cannot drift apart.
constexpr const char* kVersion = "Vorelspin Ver 0.20 2nd Oct 2019";

// These three values are also spelled out in the text of kUsage and in the contract of
// runVorelspin, so a change here has to be made there too.
constexpr int kStatusDone = 0;
constexpr int kStatusFileFailed = 1;
constexpr int kStatusNothingAnalysed = 2;

// The text goes out through fputs, not as a format string. The doubled backslashes in the printf
// example leave a literal \n on the screen, which the user's shell then turns into the line ends
// that separate the two answers.
constexpr const char* kUsage =
    "Usage: vorelspin RECORDING.wav\n"
    "\n"
    "Measures wow and flutter: the speed variation of a turntable, tape deck or\n"
    "any playback or recording chain, from a recorded steady test tone (for\n"
    "example 3150 Hz). Drop the WAV file on the program, or give its path.\n"
    "It reads PCM WAV files with the canonical 44-byte header: 8, 16, 24 or\n"
    "32-bit integer or 32 or 64-bit float, any number of channels (the first\n"
    "two are measured; a mono file counts as two identical channels).\n"
    "\n"
    "It asks two questions on standard input:\n"
    "  the start time of the ten-second block, in seconds (at most the file's\n"
    "  duration less 10.05 s);\n"
    "  the number of turns of the polar plot, 1 to 5 (one turn is 1.8 s).\n"
    "From a script: printf '5\\n5\\n' | vorelspin RECORDING.wav\n"
    "\n"
    "Results: Spectra.csv, ratepercentVtime.csv, Polar.csv, TwoPolars.vsz and\n"
    "Histograms.csv in the folder Results beside the program; TwoPolars.vsz\n"
    "is completed by the file PolarFooter found there.\n"
    "\n"
    "Exit status: 0 the analysis ran and every result file was written;\n"
    "1 a file could not be read or written; 2 nothing was analysed (no file,\n"
    "a header or start time refused, a format it cannot analyse, no tone).\n"
    "\n"
    "README.md, beside the program in a release package and at the top of the\n"
    "source tree, tells how to read the results.\n";

void printBanner(std::FILE* out) {
    std::fprintf(out, "  %s\n", kVersion);
    std::fprintf(out, "  =========================================\n\n");
    std::fprintf(out, "This lets you carry out Wow and Flutter analysis.\n");
    std::fprintf(out, "Please read the Help inside the application before first use.\n");
    std::fprintf(out, "This version outputs Veusz files (Polar).\n");
}

// Only forms and reports the two paths; no folder is created here. A program path of
// "/opt/tools/vorelspin" gives "/opt/tools" and "/opt/tools/Results". It has to run before the
// stages, which find both paths in the workspace.
void locateDirectories(AnalysisWorkspace& workspace, const std::string& programPath) {
    workspace.applicationDirectory = applicationDirectoryOf(programPath);
    std::fprintf(workspace.consoleOut, "Application directory = %s\n",
                 workspace.applicationDirectory.c_str());
    // A forward slash even where the native separator is the backslash.
    workspace.outputDirectory = workspace.applicationDirectory + "/Results";
    std::fprintf(workspace.consoleOut, "Output into directory = %s\n",
                 workspace.outputDirectory.c_str());
}

// A file called "--help" is still a file to analyse.
bool asksFor(const std::vector<std::string>& arguments,
             std::initializer_list<const char*> options) {
    // An option counts only when it stands alone: "--help tone.wav" makes three arguments, so it
    // goes on as an ordinary run with "--help" as its input.
    if (arguments.size() != 2) {
        return false;
    }
    bool named = false;
    for (const char* option : options) {
        // The left side is a std::string, so this compares the characters and not two pointers.
        named = named || arguments[1] == option;
    }
    // This overload of exists does not throw on a file system error, and the && means the disk is
    // asked only once an option has matched.
    std::error_code ignored;
    return named && !std::filesystem::exists(files::pathFromUtf8(arguments[1]), ignored);
}

void runFromArguments(AnalysisWorkspace& workspace, const std::vector<std::string>& arguments) {
    std::FILE* out = workspace.consoleOut;
    printBanner(out);
    // An empty argument list becomes an empty path, which has no separator, so the folder is
    // looked up from the running executable.
    locateDirectories(workspace, arguments.empty() ? std::string() : arguments[0]);
    if (arguments.size() < 2) {
        std::fprintf(out, "Drag a WAV file and drop it on the application icon\n");
        std::fprintf(out, "if you wish to examine the contents of the file.\n\n");
        // Without this the stop reason would stay none and a run with no input would return status
        // 0.
        workspace.stop = RunStop::noAnalysis;
        return;
    }
    workspace.inputPath = arguments[1];
    std::fprintf(out, "Input from file = %s\n\n", workspace.inputPath.c_str());
    // The count leaves out the program and the first file: four arguments report 2 more ignored.
    if (arguments.size() > 2) {
        // Dropping several files at once must not look like all were analysed.
        std::fprintf(out, "Only the first file is analysed; %d more ignored.\n",
                     static_cast<int>(arguments.size() - 2));
    }
    workspace.leafname = textAfterLastSeparator(workspace.inputPath);
    std::fprintf(out, "Input file leafname = %s\n", workspace.leafname.c_str());

    // Nothing is returned here; the outcome stays in the workspace's stop and fileOperationFailed,
    // which exitStatusOf reads.
    runEveryStage(workspace);
}

// A failed file operation outranks the stop reason: a run with that flag set and stop at noTone
// returns 1, not 2. Without the flag, noAnalysis and noTone both give 2.
int exitStatusOf(const AnalysisWorkspace& workspace) {
    if (workspace.fileOperationFailed) {
        return kStatusFileFailed;
    }
    return workspace.stop == RunStop::none ? kStatusDone : kStatusNothingAnalysed;
}

}  // namespace

// Options are answered before a workspace exists, so their output carries neither banner nor
// "Done!" and consoleIn is not read.
int runVorelspin(const std::vector<std::string>& arguments, std::FILE* consoleIn,
                 std::FILE* consoleOut) {
    if (asksFor(arguments, {"--help", "-h"})) {
        std::fputs(kUsage, consoleOut);
        std::fflush(consoleOut);
        return kStatusDone;
    }
    if (asksFor(arguments, {"--version"})) {
        std::fprintf(consoleOut, "%s\n", kVersion);
        std::fflush(consoleOut);
        return kStatusDone;
    }
    // The workspace is large; it lives on the heap, one per run.
    auto workspace = std::make_unique<AnalysisWorkspace>();
    // Both streams start as null in a new workspace, so they must be set before runFromArguments,
    // whose first act is to print the banner.
    workspace->consoleIn = consoleIn;
    workspace->consoleOut = consoleOut;
    runFromArguments(*workspace, arguments);
    std::fprintf(consoleOut, "\nDone!\n");
    std::fflush(consoleOut);
    return exitStatusOf(*workspace);
}

}  // namespace vorelspin
