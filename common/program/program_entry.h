// The one entry point of the three programs: main, or wmain on Windows, hands
// the command line to the program's runProgram as UTF-8 words and returns its
// exit status.
#pragma once

#include <string>
#include <vector>

namespace vorelspin::program {

// Defined once by each program. `commandLine` is every word, the program's
// own path first.
int runProgram(const std::vector<std::string>& commandLine);

}  // namespace vorelspin::program
