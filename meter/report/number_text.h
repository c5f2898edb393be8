// How the meter writes numbers: fixed decimals for people, the shortest
// round-tripping digits for files that programs read.
#pragma once

#include <string>

namespace vorelspin::meter {

// The shortest decimal text that reads back as exactly `value`, e.g. "0.1",
// "3150", "0.0004", and "5e-324" where plain decimals would be long; an empty string for NaN and
// infinities, which no export may contain.
std::string shortestText(double value);

// `decimals` digits after the point ("%.3f"); with showSign a '+' before a
// positive value (speed errors).
std::string fixedText(double value, int decimals, bool showSign = false);

}  // namespace vorelspin::meter
