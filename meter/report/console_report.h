// The report a user reads on the console: one block per recording, each
// figure beside the convention it follows.
#pragma once

#include <optional>
#include <string>

#include "meter/measure/measurement.h"

namespace vorelspin::meter {

// `settings` are those the recording was measured with: their rpm tells where
// the rotation rate came from (the platter speed, or the spectrum), and
// without a channel asked for, the channels that carry no tone are named.
std::string consoleReport(const RecordingMeasurement& recording,
                          const MeasurementSettings& settings);

// The report's first two lines, the path and what its header says (format,
// length, notes): the run prints them as soon as the header is read.
std::string recordingHeading(const std::string& path, const WavFormat& format);

// The rest of the report: what consoleReport adds after the heading.
std::string measuredChannels(const RecordingMeasurement& recording,
                             const MeasurementSettings& settings);

// "channel 1 (left)", "channel 2 (right)", "channel 3": numbered from 1, as
// on the command line; left and right only in a two-channel file.
std::string channelName(int channel, int channelCount);

}  // namespace vorelspin::meter
