// The whole vorelspin-meter run: measure every file, report each, write the
// exports, and turn the failures into one exit status.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "meter/measure/measurement.h"

namespace vorelspin::meter {

inline constexpr int kExitMeasured = 0;
inline constexpr int kExitUnreadable = 1;
inline constexpr int kExitUnmeasurable = 2;

// A recording to measure and the name every report and export gives it: its
// path, or for a live session's recording "alsa:default (recorded to
// take1.wav)".
struct NamedRecording {
    std::string path;
    std::string name;
};

using MeasureFunction =
    std::function<Result<RecordingMeasurement>(const std::string&, const MeasurementSettings&)>;

// Arguments exclude the program name. Reports go to `output`, each failure as
// one line to `errors`. `measure` is measureRecording except in tests that
// check the run around it with measurements of their own.
int runMeter(const std::vector<std::string>& arguments, std::ostream& output, std::ostream& errors,
             unsigned hardwareThreads, const MeasureFunction& measure = measureRecording);

}  // namespace vorelspin::meter
