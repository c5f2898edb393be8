// The report a user reads on the console: one block per recording, each
// figure beside the convention it follows.
#pragma once

#include <optional>
#include <string>

#include "meter/measure/measurement.h"

namespace vorelspin::meter {

// `rpm` is the --rpm the run was given, which tells the report where the
// rotation rate came from (the platter speed, or the spectrum).
std::string consoleReport(const RecordingMeasurement& recording, std::optional<int> rpm);

// "channel 1 (left)", "channel 2 (right)", "channel 3": numbered from 1, as
// on the command line; left and right only in a two-channel file.
std::string channelName(int channel, int channelCount);

}  // namespace vorelspin::meter
