// One whole run of the analyser, from the banner to "Done!".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vorelspin {

// arguments[0] is the program's own path, arguments[1] (if present) the WAV
// file; "--help", "-h" or "--version" alone, when no file has that name,
// print the usage or the version instead. Runs every stage once on a fresh
// workspace and returns the exit status: 0 when the analysis ran and every
// result file was written, 1 when a file could not be read or written, 2 when
// the run ended without an analysis.
int runVorelspin(const std::vector<std::string>& arguments, std::FILE* consoleIn,
                 std::FILE* consoleOut);

}  // namespace vorelspin
