// The weighting curve applied to the speed-variation spectrum.
#pragma once

namespace vorelspin {

// Gain at f hertz (f > 0): a sixth-degree polynomial in log10(f), 0.61156 at
// 1 Hz, largest (about 0.988) near 3.7 Hz, falling off towards 0.1 and 50 Hz.
double weightingGain(double frequency);

}  // namespace vorelspin
