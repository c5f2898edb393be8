// Fixed-point fields of the result files, the text printf's "%W.Pf" writes.
#pragma once

#include <string>

namespace vorelspin {

// Appends value as printf's "%*.*f" with this width and these decimals would
// write it: fixed notation, rounded to the nearest with ties to even on the
// exact binary value, right-aligned in at least width characters. Values of
// up to four decimals that lie clearly away from a half-way point are
// written from their scaled integer; other finite values go through
// std::to_chars, which the standard defines to give printf's digits; inf and
// nan keep printf's own spelling.
void appendFixedField(std::string& text, double value, int width, int decimals);

}  // namespace vorelspin
