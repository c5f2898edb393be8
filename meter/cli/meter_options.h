// What a vorelspin-meter run is asked to do, and how the command line becomes
// that.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meter/measure/measurement.h"

namespace vorelspin::meter {

// A WAV file has at most 65535 channels (a 16-bit field).
inline constexpr int kMaxChannelNumber = 65535;
inline constexpr double kMaxWindowSeconds = 86400.0;
inline constexpr unsigned kMaxThreads = 1024;
// A part's name labels lines in the report's rows: a word, short enough to fit.
inline constexpr std::size_t kMaxPartNameLength = 32;
// An export given this path goes to standard output, so that a script can
// read it from a pipe; the console report then goes to standard error.
inline constexpr std::string_view kStandardOutputPath = "-";
// --limit is a weighted 2-sigma figure: above 100 % no tone is left to measure.
inline constexpr double kMaxLimitPercent = 100.0;
// The sample rates a live device is asked for, those the meter reads.
inline constexpr long long kLowestLiveRate = 8000;
inline constexpr long long kHighestLiveRate = 768000;

struct MeterOptions {
    MeasurementSettings settings;
    std::vector<std::string> files;  // as given
    std::optional<std::string> csvPath;
    std::optional<std::string> jsonPath;
    std::optional<std::string> timelinePath;
    std::optional<std::string> plotDirectory;
    std::optional<std::string> reportPath;  // --report: the HTML page
    std::optional<double> limitPercent;     // --limit: the report's pass mark
    bool force = false;                     // exports may replace existing files
    // A live session (--live SOURCE) instead of files: its rate, and where
    // its audio is recorded (empty: a temporary file).
    std::optional<std::string> liveSource;
    std::optional<std::uint32_t> liveRate;
    std::optional<std::string> recordPath;

    // Whether --csv, --json or --timeline is kStandardOutputPath.
    bool exportsToStandardOutput() const;
};

enum class ParseStatus { run, help, version, listDevices, usageError };

struct ParseOutcome {
    ParseStatus status = ParseStatus::usageError;
    MeterOptions options;
    std::string error;  // one line without a newline, for usageError only
};

// Arguments exclude the program name. A value follows its option as the next
// argument or after '='; "--" ends the options. `hardwareThreads` is the
// default of --threads (0 counts as 1).
ParseOutcome parseMeterArguments(const std::vector<std::string>& arguments,
                                 unsigned hardwareThreads);

std::string meterUsage();
std::string meterVersion();

}  // namespace vorelspin::meter
