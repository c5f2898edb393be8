// The sines and cosines of one spectrum line, shared by the spectrum and the
// weighted series: both stages evaluate a line's 901 terms the same way.
#pragma once

#include <array>

#include "run/workspace.h"

namespace vorelspin {

// sin and cos of term i's angle, the sum of i additions of the line's
// increment to 0.0. Held for one line only: every line evaluates its own.
struct LineTerms {
    std::array<double, kSpectrumTerms> sine;
    std::array<double, kSpectrumTerms> cosine;
};

// Fills terms for a line whose angle grows by increment per term. Taking the
// calls out of the stages' sums lets those sums stay in registers: a call
// to sincos may clobber every vector register, which would otherwise send
// each running sum through memory once per term.
void evaluateLineTerms(double increment, LineTerms& terms);

}  // namespace vorelspin
