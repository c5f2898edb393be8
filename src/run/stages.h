// The stages of a run in their order: each is one operation on the workspace
// that stores its own results, reports its own failures and ends the run
// itself (RunStop) when nothing more can be done.
#pragma once

#include <span>

#include "run/workspace.h"

namespace vorelspin {

using Stage = void (*)(AnalysisWorkspace& workspace);

// A stage with the name it has in the code, for the benchmarks' reports.
struct NamedStage {
    Stage run;
    const char* name;
};

// From the header to the histograms: the whole road after the paths are set.
std::span<const NamedStage> stagesInRunOrder();

// Runs the stages in order from `first` through `last`, or until one of them
// ends the run. Returns true when `last` ran and the run goes on.
bool runStages(AnalysisWorkspace& workspace, Stage first, Stage last);

// The same from the first stage: benchmarks and tests bring a workspace up to
// any stage with it.
bool runStagesThrough(AnalysisWorkspace& workspace, Stage last);

// Every stage, or until one ends the run.
void runEveryStage(AnalysisWorkspace& workspace);

}  // namespace vorelspin
