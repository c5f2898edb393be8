// Writing a tone file safely, and the whole vorelspin-tone run around it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tone/tone_settings.h"

namespace vorelspin::tone {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFileError = 1;
inline constexpr int kExitUsageError = 2;

// Writes settings.outputPath through a temporary file beside it that is
// renamed into place only when complete, or straight into it when it is a
// device or pipe. Returns kExitSuccess, or kExitFileError after one message
// on errors.
int writeToneFile(const ToneSettings& settings, std::ostream& errors);

// The program: arguments exclude the program name; returns the exit status.
// The line that describes the tone goes to `errors` when the tone goes into a
// device or pipe, which may be standard output.
int runTone(const std::vector<std::string>& arguments, std::ostream& output, std::ostream& errors);

}  // namespace vorelspin::tone
