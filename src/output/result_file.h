// Writes one result file into outputDirectory, whole or not at all.
#pragma once

#include <cstdio>
#include <functional>

#include "run/workspace.h"

namespace vorelspin {

// Creates outputDirectory (with missing parents) when it does not exist.
// Prints one message and sets fileOperationFailed when that fails.
void prepareOutputDirectory(AnalysisWorkspace& workspace);

// Formats "%s/<fileName>" into outputFilePath, lets writeBody write the text
// into a temporary file beside it and renames that over the old file only
// when every write and the close succeeded. A failure prints one line naming
// the file and the reason, removes the temporary file, leaves an earlier file
// of that name untouched and sets fileOperationFailed; writeBody is not called
// when the temporary file cannot be created.
void writeResultFile(AnalysisWorkspace& workspace, const char* fileName,
                     const std::function<void(std::FILE*)>& writeBody);

}  // namespace vorelspin
