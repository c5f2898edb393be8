// Where the program lives, where its results go, and the input's leafname.
#pragma once

#include <string>

namespace vorelspin {

// The text before the last "/" or, only when there is none, the last "\";
// the whole text when it has neither separator.
std::string textBeforeLastSeparator(const std::string& path);

// The text after the last "/" or, only when there is none, the last "\";
// the whole text when it has neither separator.
std::string textAfterLastSeparator(const std::string& path);

}  // namespace vorelspin
