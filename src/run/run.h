// One whole run of the analyser, from the banner to "Done!".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vorelspin {

// arguments[0] is the program's own path, arguments[1] (if present) the WAV
// file. Runs every stage once on a fresh workspace and returns the exit
// status: 0, or 1 when a file operation failed.
int runVorelspin(const std::vector<std::string>& arguments, std::FILE* consoleIn,
                 std::FILE* consoleOut);

}  // namespace vorelspin
