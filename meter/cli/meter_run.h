// The whole vorelspin-meter run: measure every file, report each, write the
// exports, and turn the failures into one exit status.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "meter/cli/meter_options.h"
#include "meter/measure/measurement.h"

namespace vorelspin::meter {

inline constexpr int kExitMeasured = 0;
inline constexpr int kExitUnreadable = 1;
inline constexpr int kExitUnmeasurable = 2;

using MeasureFunction =
    std::function<Result<RecordingMeasurement>(const std::string&, const MeasurementSettings&)>;

// What the run may use of the console beyond its two streams.
struct RunConsole {
    // Where --files-from - reads its list; none: standard input is refused.
    std::istream* input = nullptr;
    // Standard error is a terminal: the progress line is drawn there.
    bool progress = false;
    // The report goes to that same terminal, so the line is cleared first.
    bool reportOnTerminal = false;
};

// Arguments exclude the program name. Reports go to `output`, each failure as
// one line to `errors`. `measure` is measureRecording except in tests that
// check the run around it with measurements of their own.
int runMeter(const std::vector<std::string>& arguments, std::ostream& output, std::ostream& errors,
             unsigned hardwareThreads, const MeasureFunction& measure = measureRecording,
             const RunConsole& console = {});

// The run once its options are settled (options.files the whole list, each
// file reported by options.nameOf, the files options.alreadyDone marks left
// out): checks the exports, measures, reports, writes the exports, and
// returns the exit status. `arguments` is the command the HTML report shows.
int measureAndReport(const MeterOptions& options, const std::vector<std::string>& arguments,
                     std::ostream& output, std::ostream& errors, const MeasureFunction& measure,
                     const RunConsole& console = {});

}  // namespace vorelspin::meter
