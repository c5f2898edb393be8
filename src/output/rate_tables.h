// The rate-versus-time table and the polar table.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// Writes ratepercentVtime.csv and Polar.csv, one row per chunk 1..899.
void writeRateTables(AnalysisWorkspace& workspace);

}  // namespace vorelspin
