// A recording with the tone on one channel only.
#pragma once

#include "run/workspace.h"

namespace vorelspin {

// When the quieter channel's rms is below 1/100 of the louder one's, says so
// and copies the louder channel's filtered samples over the quieter one's:
// every later stage then measures the tone twice instead of measuring
// silence as a 100 % slowdown.
void measureLouderChannelTwice(AnalysisWorkspace& workspace);

}  // namespace vorelspin
