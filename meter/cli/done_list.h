// What --skip-done reads: the --jsonl file of an earlier run, one JSON object
// per file measured, from which the paths already done are taken. The file
// may have been cut anywhere by a run that was stopped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vorelspin::meter {

// Objects nest this deep at most; a deeper line is not one the meter wrote,
// and the limit keeps the reader's recursion bounded.
inline constexpr std::size_t kMostJsonDepth = 64;

struct DoneList {
    std::unordered_set<std::string> paths;
    // Those of `paths` whose line says the file failed: done, but a run may
    // say how many of its skipped files never gave figures.
    std::unordered_set<std::string> failedPaths;
    // The bytes of the whole lines: a last line without its newline was cut
    // short by a run that stopped, and is not counted; a run that appends
    // to the file starts here.
    std::size_t wholeBytes = 0;
    bool lastLineCut = false;
    // Set when a whole line is not a JSON object with a string "path": its
    // line number (from 1) and why, and nothing else is to be trusted.
    std::optional<std::size_t> malformedLine;
    std::string malformedReason;
};

// Reads the lines of `text`; blank lines are skipped.
DoneList readDoneList(std::string_view text);

// The "path" and "status" members of one line's object, or why there is no
// path.
struct DoneLine {
    std::optional<std::string> path;
    std::optional<std::string> status;
    std::string error;
};
DoneLine readDoneLine(std::string_view line);

}  // namespace vorelspin::meter
