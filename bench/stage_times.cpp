// vorelspin-stage-times RECORDING: one whole run in a process of its own, as
// main() does it, with the time and the page faults of each stage. The
// stage benchmarks repeat one stage on memory and caches that its previous
// iteration prepared; here every stage sees what a real run leaves it,
// fresh block memory first of all. The answers come from standard input,
// the run's console goes to /dev/null, and one line per stage goes to
// standard output: name, milliseconds, minor page faults.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "run/paths.h"
#include "run/stages.h"
#include "run/workspace.h"

namespace {

using Clock = std::chrono::steady_clock;

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct Step {
    std::string name;
    double milliseconds;
    long faults;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorelspin-stage-times RECORDING < answers\n");
        return 2;
    }
    std::FILE* console = std::fopen("/dev/null", "w");
    if (console == nullptr) {
        std::perror("vorelspin-stage-times: /dev/null");
        return 1;
    }
    std::vector<Step> steps;
    auto mark = Clock::now();
    long faults = minorFaults();
    const auto record = [&](std::string name) {
        const auto now = Clock::now();
        const long nowFaults = minorFaults();
        steps.push_back({std::move(name),
                         std::chrono::duration<double, std::milli>(now - mark).count(),
                         nowFaults - faults});
        mark = now;
        faults = nowFaults;
    };

    // As runVorelspin sets the workspace up, without the banner lines.
    auto workspace = std::make_unique<vorelspin::AnalysisWorkspace>();
    workspace->consoleIn = stdin;
    workspace->consoleOut = console;
    workspace->applicationDirectory = vorelspin::textBeforeLastSeparator(argv[0]);
    workspace->outputDirectory = workspace->applicationDirectory + "/Results";
    workspace->inputPath = argv[1];
    workspace->leafname = vorelspin::textAfterLastSeparator(workspace->inputPath);
    record("workspace");
    const auto stages = vorelspin::stagesInRunOrder();
    for (const vorelspin::NamedStage& stage : stages) {
        stage.run(*workspace);
        record(stage.name);
        if (workspace->stop != vorelspin::RunStop::none) {
            std::fprintf(stderr, "vorelspin-stage-times: the run ended after %s\n",
                         steps.back().name.c_str());
            return 1;
        }
    }
    const bool failed = workspace->fileOperationFailed;
    workspace.reset();
    record("release");
    std::fclose(console);
    for (const Step& step : steps) {
        std::printf("%s %.4f %ld\n", step.name.c_str(), step.milliseconds, step.faults);
    }
    return failed ? 1 : 0;
}
