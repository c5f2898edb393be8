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

// The folder the program's footer and results belong to: the program's own
// path up to its last separator, or, when that path has none (the program
// was found through PATH), the folder of the running executable.
std::string applicationDirectoryOf(const std::string& programPath);

}  // namespace vorelspin
