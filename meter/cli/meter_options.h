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
// --share K/N: far more machines than any archive is split over.
inline constexpr long long kMaxShares = 1000000;
// The sample rates a live device is asked for, those the meter reads.
inline constexpr long long kLowestLiveRate = 8000;
inline constexpr long long kHighestLiveRate = 768000;

struct MeterOptions {
    MeasurementSettings settings;
    // The whole list, as given: the FILE arguments, then (once the run has
    // read it) each path of --files-from. A file's index is its place here.
    std::vector<std::string> files;
    // What the report and the exports call each file, when not its path (a
    // recording the run made itself); empty: every file by its path.
    std::vector<std::string> fileNames;
    // Files an earlier run has done (--skip-done), by index: not measured.
    std::vector<bool> alreadyDone;
    std::optional<std::string> filesFrom;  // --files-from: the list, "-" for standard input
    std::optional<std::string> jsonlPath;  // --jsonl: a line per file as it is done
    std::optional<std::string> skipDonePath;  // --skip-done: an earlier run's --jsonl
    // The whole lines of that file, where a run that adds to it starts.
    std::size_t doneListBytes = 0;
    // --share K/N: this run measures the files whose index modulo N is K - 1,
    // one of N runs on other machines that each take the whole list, so that
    // every file keeps its index in the whole list.
    std::size_t sharePart = 1;
    std::size_t shareParts = 1;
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

    // Whether --csv, --json, --timeline or --jsonl is kStandardOutputPath.
    bool exportsToStandardOutput() const;
    // Whether file `index` is this run's: in its share and not done before.
    bool measures(std::size_t index) const;
    bool inShare(std::size_t index) const { return index % shareParts == sharePart - 1; }
    // What file `index` is called in the report and the exports.
    const std::string& nameOf(std::size_t index) const;
    // --jsonl adds to the file --skip-done reads instead of replacing it.
    bool appendsToDoneList() const;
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

// An export that would land on a recording or on another export of the run,
// as a usage error's line; empty when none does. Asked again once the
// --files-from list is read.
std::string exportClash(const MeterOptions& options);

std::string meterUsage();
std::string meterVersion();

}  // namespace vorelspin::meter
