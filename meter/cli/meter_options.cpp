// Command-line parsing for vorelspin-meter. Every rejection names the option,
// the value as typed and the reason, because the user has to fix the command.
#include "meter/cli/meter_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "command_line/command_words.h"
#include "files/open_file.h"

namespace vorelspin::meter {
namespace {

// The tones the meter can find at any rate: from 20 Hz to 0.45 of the
// highest sample rate it reads (768 kHz). A nominal outside them can only
// print an absurd speed error.
constexpr double kLowestNominalHz = 20.0;
// This is 0.45 * 768000, and --nominal accepts both bounds themselves. The rejection message in
// applyValue and the usage text spell the same figures out by hand, so a change here has to be
// made there too.
constexpr double kHighestNominalHz = 345600.0;

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "vorelspin-meter";

// from_chars neither skips blanks nor accepts a '+', so the whole token has to
// be the number; "nan" and "inf" parse and are turned away here.
std::optional<double> parseDouble(std::string_view token) {
    // The token has to be used up to its end: "3000Hz" stops at the H and gives nothing, and
    // "1e999" is refused as out of range. The caller gets one empty answer for every kind of bad
    // number and supplies the reason itself.
    double value = 0.0;
    const char* end = token.data() + token.size();
    const auto [stop, error] = std::from_chars(token.data(), end, value);
    if (token.empty() || error != std::errc{} || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Reads decimal digits with an optional minus sign, so "2.5" stops at the point and is refused, as
// is a number too large for long long. Negative numbers do come through, which is why callers that
// take a range test its lower bound as well.
std::optional<long long> parseWhole(std::string_view token) {
    long long value = 0;
    const char* end = token.data() + token.size();
    const auto [stop, error] = std::from_chars(token.data(), end, value);
    if (token.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

// A name must be in this table before parse() will look for its value. A new option needs a branch
// in applyValue as well: a name without one falls through to the path options at its end and would
// be stored as the --plot folder.
bool isValueOption(std::string_view name) {
    static constexpr std::string_view kValueOptions[] = {
        "--channel",   "--nominal", "--rpm",     "--part",   "--window", "--timeline",   "--csv",
        "--json",      "--plot",    "--threads", "--report", "--limit",  "--files-from", "--jsonl",
        "--skip-done", "--share",   "--live",    "--rate",   "--record"};
    for (const std::string_view option : kValueOptions) {
        if (name == option) {
            return true;
        }
    }
    return false;
}

// Two names for one file: equal once "." and ".." are resolved, or, for
// files that exist, one file however it is reached (another spelling, a
// link), so that --force never empties a file the run also reads.
bool sameFile(const std::string& a, const std::string& b) {
    const fs::path first = files::pathFromUtf8(a);
    const fs::path second = files::pathFromUtf8(b);
    // Comparing the text works for names that do not exist yet, as new exports usually do not:
    // "out/../a.csv" and "a.csv" both become "a.csv". It does not make a relative path absolute,
    // so "a.csv" and its full path are matched only by the checks below, and only when the file
    // exists.
    if (first.lexically_normal() == second.lexically_normal()) {
        return true;
    }
    // With an error_code the comparison reports a missing file instead of throwing. An error here
    // does not settle the question; it only moves on to what follows.
    std::error_code error;
    if (fs::equivalent(first, second, error) && !error) {
        return true;
    }
#ifdef _WIN32
    return false;
#else
    // std::filesystem declines to compare devices and pipes (a FIFO and a
    // link to it, /dev/stdout and /dev/fd/1); the system's own identity of
    // what each name leads to does.
    struct stat one {};
    struct stat two {};
    // stat follows links, so a link and its target give the same pair. Both numbers have to agree,
    // since an inode number is unique only within its device. A name that cannot be looked up
    // counts as a different file.
    return stat(a.c_str(), &one) == 0 && stat(b.c_str(), &two) == 0 && one.st_dev == two.st_dev &&
           one.st_ino == two.st_ino;
#endif
}

// The forms --live takes; which of them this build can open is the
// source's own answer.
bool knownLiveSource(std::string_view source) {
    // Only the form is checked: "alsa:" with nothing after it passes, and so does whatever follows
    // "wasapi:".
    return source == "-" || source.starts_with("alsa:") || source == "wasapi" ||
           source.starts_with("wasapi:");
}

// Fills outcome_ word by word and returns a copy of it. Each option's own value is checked as it
// is read, but rules that tie options together wait until the words run out, because options may
// come in any order. The first error ends the parse, so the user sees one message at a time. An
// object serves for one call of parse(), as outcome_ is not reset.
class ArgumentParser {
  public:
    ArgumentParser(const std::vector<std::string>& arguments, unsigned hardwareThreads)
        : arguments_(arguments) {
        // The hardware count may be 0 when the system cannot tell, and that becomes one thread. A
        // count above kMaxThreads is cut to it, so the default stays within the range that
        // --threads enforces. A --threads option read later replaces it.
        outcome_.options.settings.threadCount = hardwareThreads == 0 ? 1 : hardwareThreads;
        if (outcome_.options.settings.threadCount > kMaxThreads) {
            outcome_.options.settings.threadCount = kMaxThreads;
        }
    }

    ParseOutcome parse() {
        command_line::CommandWords words(arguments_);
        // Words are handled strictly from left to right. "--help --bogus" therefore shows the
        // help, because the loop returns before it reaches the unknown option, while "--bogus
        // --help" is a usage error.
        while (const std::optional<command_line::CommandWord> word = words.next()) {
            if (!word->isOption) {
                outcome_.options.files.emplace_back(word->text);
                continue;
            }
            const std::string_view name = word->name;
            if (name == "--help" || name == "--version" || name == "--force" ||
                name == "--list-devices") {
                // These four are switches, so "--force=yes" is refused rather than read as a plain
                // --force. The test comes before the individual names so that it covers --help,
                // --version and --list-devices too.
                if (word->inlineValue) {
                    return fail(std::string{name} + " takes no value");
                }
                if (name == "--help") {
                    outcome_.status = ParseStatus::help;
                    return outcome_;
                }
                if (name == "--version") {
                    outcome_.status = ParseStatus::version;
                    return outcome_;
                }
                if (name == "--list-devices") {
                    outcome_.status = ParseStatus::listDevices;
                    return outcome_;
                }
                outcome_.options.force = true;
                continue;
            }
            if (!isValueOption(name)) {
                return fail("unknown option " + std::string{word->text});
            }
            // Only a value that is absent altogether is refused here. An empty one is passed on to
            // applyValue, whose message can say what the option expected.
            const std::optional<std::string_view> value = words.valueOf(*word);
            if (!value) {
                return fail(std::string{name} + ": missing value");
            }
            // A false return means that outcome_ already holds the usage error and its message, so
            // it is returned as it stands; calling fail() here would overwrite the reason.
            if (!applyValue(name, *value)) {
                return outcome_;
            }
        }
        // This runs before the test for recordings, so that --rate or --record without --live is
        // reported as such even when no file was given either.
        if (!checkLive()) {
            return outcome_;
        }
        if (outcome_.options.files.empty() && !outcome_.options.filesFrom &&
            !outcome_.options.liveSource) {
            return fail("no recording given (FILE... or --files-from LIST)");
        }
        // At this point options.files holds just the FILE arguments, as the list named by
        // --files-from has not been read by this parser. The comparison with recordings covers
        // those arguments alone.
        if (const std::string clash = exportClash(outcome_.options); !clash.empty()) {
            return fail(clash);
        }
        if (outcome_.options.limitPercent && !outcome_.options.reportPath) {
            return fail("--limit marks the report: give --report FILE.html too");
        }
        MeasurementSettings& settings = outcome_.options.settings;
        const bool report = outcome_.options.reportPath.has_value();
        // The plots and the report both draw the timeline, so any of the three options turns it
        // on, while the deviation series is needed by --plot and --report only. With --timeline
        // alone, wantTimeline is true and wantPlotSeries stays false.
        settings.wantTimeline =
            outcome_.options.timelinePath || outcome_.options.plotDirectory || report;
        settings.wantPlotSeries = outcome_.options.plotDirectory || report;
        outcome_.status = ParseStatus::run;
        return outcome_;
    }

  private:
    // Records the error in outcome_ and also returns a copy, which lets parse() leave with "return
    // fail(...)". reject() and checkLive() ignore the copy and rely on the stored one. Options
    // read before the error remain in the outcome, so the status has to be looked at first.
    ParseOutcome fail(const std::string& message) {
        outcome_.status = ParseStatus::usageError;
        outcome_.error = std::string{kProgram} + ": " + message;
        return outcome_;
    }

    // Always returns false, so that a branch of applyValue can end with "return reject(...)".
    // "--rpm 16" gives "vorelspin-meter: --rpm 16: expected 33, 45 or 78"; an empty value is shown
    // as '' so that the message does not seem to have lost a word.
    bool reject(std::string_view option, std::string_view value, std::string_view reason) {
        fail(std::string{option} + " " + (value.empty() ? std::string{"''"} : std::string{value}) +
             ": " + std::string{reason});
        return false;
    }

    // A live session reads its source, not files; --rate and --record belong
    // to it alone.
    bool checkLive() {
        const MeterOptions& options = outcome_.options;
        if (options.liveSource && !options.files.empty()) {
            fail("--live " + *options.liveSource +
                 " reads its source, not files: give no FILE with it (" + options.files.front() +
                 ")");
            return false;
        }
        // The form is checked here rather than when the value is read, so a command that has both
        // a misspelt source and a FILE is told about the FILE first.
        if (options.liveSource && !knownLiveSource(*options.liveSource)) {
            fail("unknown live source '" + *options.liveSource +
                 "': use -, alsa:DEVICE or wasapi[:N]");
            return false;
        }
        // A session is one recording: the batch's list, its lines and shares
        // have nothing to work on.
        if (options.liveSource && (options.filesFrom || options.jsonlPath || options.skipDonePath ||
                                   options.shareParts != 1)) {
            fail("--live " + *options.liveSource +
                 " is one recording: --files-from, --jsonl, --skip-done and --share are for "
                 "many files");
            return false;
        }
        // When both options are given without --live, the message names --rate only.
        if (!options.liveSource && (options.liveRate || options.recordPath)) {
            fail(std::string{options.liveRate ? "--rate" : "--record"} +
                 " belongs to a live session: give --live SOURCE too");
            return false;
        }
        return true;
    }

    // NAME=HZ: a word (a letter, then letters, digits or hyphens) and the
    // part's rate at the nominal speed, above 0.
    bool addPart(std::string_view value) {
        constexpr std::string_view kOption = "--part";
        // The split is at the first '=', and whatever follows must be the number: "motor=a=3" has
        // the name "motor" and fails on the rate "a=3".
        const std::size_t equals = value.find('=');
        if (equals == std::string_view::npos) {
            return reject(kOption, value, "expected NAME=HZ, as in motor=6.66");
        }
        const std::string_view name = value.substr(0, equals);
        // The order of the tests matters: front() may not be called on an empty name, so emptiness
        // is tested first. The casts are needed because the character tests are undefined for
        // negative values, and a byte of a UTF-8 letter can be negative as a plain char.
        const bool word = !name.empty() && name.size() <= kMaxPartNameLength &&
                          std::isalpha(static_cast<unsigned char>(name.front())) &&
                          std::all_of(name.begin(), name.end(), [](char c) {
                              return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
                          });
        if (!word) {
            return reject(kOption, value,
                          "NAME must be a word of at most 32 letters, digits or hyphens, "
                          "starting with a letter");
        }
        const std::optional<double> hz = parseDouble(value.substr(equals + 1));
        if (!hz || !(*hz > 0.0)) {
            return reject(kOption, value, "HZ must be a rate above 0");
        }
        std::vector<MachinePart>& parts = outcome_.options.settings.parts;
        // Names are compared letter for letter, so "motor" and "Motor" count as two parts. The
        // same name is refused even when the rate is the same both times.
        if (std::any_of(parts.begin(), parts.end(),
                        [&](const MachinePart& part) { return part.name == name; })) {
            return reject(kOption, value, "that NAME is given twice");
        }
        parts.push_back({std::string{name}, *hz});
        return true;
    }

    // Numbers and the live source are handled first and each branch returns, so everything that
    // gets past them is a path and shares the checks on paths. When an option is repeated the last
    // value wins, except that --part adds to its list and a second --files-from is refused. A
    // rejected value leaves its setting as it was.
    bool applyValue(std::string_view name, std::string_view value) {
        MeterOptions& options = outcome_.options;
        MeasurementSettings& settings = options.settings;
        if (name == "--channel") {
            if (value == "left" || value == "right") {
                // Channels are stored counting from 0 but typed counting from 1: "left" and "1"
                // both give 0, and "3" gives 2.
                settings.channel = value == "left" ? 0 : 1;
                return true;
            }
            const std::optional<long long> number = parseWhole(value);
            // The range is tested on the long long, before the cast to int, so a huge number is
            // refused rather than wrapped into a valid channel.
            if (!number || *number < 1 || *number > kMaxChannelNumber) {
                return reject(name, value,
                              "expected left, right or a channel number from 1 to 65535");
            }
            settings.channel = static_cast<int>(*number - 1);
            return true;
        }
        if (name == "--rpm") {
            const std::optional<long long> rpm = parseWhole(value);
            // Only the whole numbers are accepted: "33.3" already fails in parseWhole and gets the
            // same message.
            if (!rpm || (*rpm != 33 && *rpm != 45 && *rpm != 78)) {
                return reject(name, value, "expected 33, 45 or 78");
            }
            settings.rpm = static_cast<int>(*rpm);
            return true;
        }
        if (name == "--part") {
            return addPart(value);
        }
        if (name == "--share") {
            const std::size_t slash = value.find('/');
            // Without a slash both halves stay empty and the one test below refuses the value.
            // "2/3" gives part 2 of 3, which by the usage text means the files with index 1, 4, 7
            // and so on; "2/3/4" fails because its second half is "3/4".
            const std::optional<long long> part =
                slash == std::string_view::npos ? std::nullopt : parseWhole(value.substr(0, slash));
            const std::optional<long long> parts = slash == std::string_view::npos
                                                       ? std::nullopt
                                                       : parseWhole(value.substr(slash + 1));
            // The halves are tested for presence before they are read, and both are known to be at
            // least 1 before the casts to an unsigned type, where a negative number would turn
            // into a very large one.
            if (!part || !parts || *parts < 1 || *parts > kMaxShares || *part < 1 ||
                *part > *parts) {
                return reject(name, value,
                              "expected K/N, the K-th of N shares, 1 <= K <= N <= 1000000");
            }
            options.sharePart = static_cast<std::size_t>(*part);
            options.shareParts = static_cast<std::size_t>(*parts);
            return true;
        }
        if (name == "--threads") {
            const std::optional<long long> threads = parseWhole(value);
            if (!threads || *threads < 1 || *threads > static_cast<long long>(kMaxThreads)) {
                return reject(name, value, "expected a whole number from 1 to 1024");
            }
            settings.threadCount = static_cast<unsigned>(*threads);
            return true;
        }
        if (name == "--nominal") {
            const std::optional<double> hz = parseDouble(value);
            // Both ends belong to the range, so 20 and 345600 are accepted. The bounds are written
            // as what must hold and then negated, so a value that compares with neither bound
            // would be refused as well.
            if (!hz || !(*hz >= kLowestNominalHz && *hz <= kHighestNominalHz)) {
                return reject(name, value, "expected a tone frequency from 20 to 345600 Hz");
            }
            settings.nominalFrequencyHz = *hz;
            return true;
        }
        if (name == "--window") {
            const std::optional<double> seconds = parseDouble(value);
            if (!seconds || *seconds < kMinimumWindowSeconds || *seconds > kMaxWindowSeconds) {
                return reject(name, value, "expected a length in seconds from 1 to 86400");
            }
            settings.windowSeconds = *seconds;
            return true;
        }
        if (name == "--rate") {
            const std::optional<long long> rate = parseWhole(value);
            if (!rate || *rate < kLowestLiveRate || *rate > kHighestLiveRate) {
                return reject(name, value, "expected a sample rate from 8000 to 768000 Hz");
            }
            options.liveRate = static_cast<std::uint32_t>(*rate);
            return true;
        }
        if (name == "--live") {
            // Emptiness is the only thing tested here; checkLive() looks at the form of the source
            // once all the words are read.
            if (value.empty()) {
                return reject(name, value, "expected -, alsa:DEVICE or wasapi[:N]");
            }
            options.liveSource = std::string{value};
            return true;
        }
        if (name == "--limit") {
            const std::optional<double> percent = parseDouble(value);
            // The lower end is open and the upper end closed: 0 is refused, while kMaxLimitPercent
            // itself is accepted.
            if (!percent || !(*percent > 0.0 && *percent <= kMaxLimitPercent)) {
                return reject(name, value,
                              "expected a weighted 2-sigma figure in percent, above 0 "
                              "and up to 100");
            }
            options.limitPercent = *percent;
            return true;
        }
        if (value.empty()) {
            return reject(name, value, "expected a path");
        }
        // A plain "-" is turned away for these two because one needs a folder and the other a file
        // from an earlier run. It stays valid for --files-from, where it means standard input.
        if ((name == "--plot" || name == "--skip-done") && value == kStandardOutputPath) {
            if (name == "--skip-done") {
                return reject(name, value, "expected the --jsonl file of an earlier run");
            }
            return reject(name, value,
                          "expected a folder; standard output takes --csv, --json or --timeline");
        }
        const std::string path{value};
        if (name == "--record" && value == kStandardOutputPath) {
            return reject(name, value, "expected a WAV file to record to");
        }
        if (name == "--csv") {
            options.csvPath = path;
        } else if (name == "--record") {
            options.recordPath = path;
        } else if (name == "--json") {
            options.jsonPath = path;
        } else if (name == "--timeline") {
            options.timelinePath = path;
        } else if (name == "--report") {
            options.reportPath = path;
        } else if (name == "--files-from") {
            // A second list would silently replace the first and leave its files unmeasured, so it
            // is an error here, unlike a repeated export option.
            if (options.filesFrom) {
                return reject(name, value, "one list at a time");
            }
            options.filesFrom = path;
        } else if (name == "--jsonl") {
            options.jsonlPath = path;
        } else if (name == "--skip-done") {
            options.skipDonePath = path;
        } else {
            // Only --plot can arrive here, since parse() has turned away names that isValueOption
            // does not know and the branches above take the rest.
            options.plotDirectory = path;
        }
        return true;
    }

    // A reference, not a copy: the caller's vector has to outlive the parser. What goes into the
    // options is copied into strings, so the outcome itself does not depend on it.
    const std::vector<std::string>& arguments_;
    ParseOutcome outcome_;
};

}  // namespace

// An option that was not given compares unequal to the path, so no separate test for presence is
// needed. At most one of the four can be standard output after a successful parse, because
// exportClash refuses the same name twice.
bool MeterOptions::exportsToStandardOutput() const {
    return csvPath == kStandardOutputPath || jsonPath == kStandardOutputPath ||
           timelinePath == kStandardOutputPath || jsonlPath == kStandardOutputPath;
}

// alreadyDone may be shorter than the list, or empty when nothing is skipped; an index past its
// end counts as not done. With two entries in it, file 2 is measured whenever it is in this run's
// share.
bool MeterOptions::measures(std::size_t index) const {
    return inShare(index) && (index >= alreadyDone.size() || !alreadyDone[index]);
}

// Falls back to the path itself where no separate name was stored, so fileNames may be empty or
// short, but the index must be valid for files. The reference points into the options and lasts
// only as long as those vectors are left unchanged.
const std::string& MeterOptions::nameOf(std::size_t index) const {
    return index < fileNames.size() ? fileNames[index] : files[index];
}

// Standard output is ruled out before the comparison, since "-" as an export is not a file that
// can be added to. Two spellings joined by a link are recognised only while the file exists, so
// the answer can depend on when it is asked.
bool MeterOptions::appendsToDoneList() const {
    return jsonlPath && skipDonePath && *jsonlPath != kStandardOutputPath &&
           sameFile(*jsonlPath, *skipDonePath);
}

// An export must not land on a recording or on another export of the same
// run: with --force that would destroy a file that was meant to stay.
std::string exportClash(const MeterOptions& options) {
    // The table holds pointers, so no path is copied and options must stay alive during the loop.
    // --skip-done is not in it, because naming the same file there and in --jsonl is how an
    // interrupted run is continued.
    const std::pair<std::string_view, const std::optional<std::string>*> exports[] = {
        {"--csv", &options.csvPath},           {"--json", &options.jsonPath},
        {"--timeline", &options.timelinePath}, {"--plot", &options.plotDirectory},
        {"--report", &options.reportPath},     {"--jsonl", &options.jsonlPath},
        {"--record", &options.recordPath}};
    for (std::size_t i = 0; i < std::size(exports); ++i) {
        const auto& [option, path] = exports[i];
        if (!path->has_value()) {
            continue;
        }
        const fs::path normal = files::pathFromUtf8(**path).lexically_normal();
        // Only an export that exists can be a recording under another name.
        std::error_code error;
        // An error while looking counts as not existing, and then only the text of the names is
        // compared. For a new export this also spares a file system query for each recording,
        // which matters when the command names thousands of them.
        const bool exists = fs::exists(normal, error);
        for (const std::string& file : options.files) {
            if (exists ? sameFile(**path, file)
                       : files::pathFromUtf8(file).lexically_normal() == normal) {
                return std::string{option} + " " + **path + ": is one of the recordings to measure";
            }
        }
        // Starting at i + 1 compares each pair once and never an option with itself. The message
        // names the one earlier in the table first: "--csv a --json a" gives "--csv a: is also
        // given to --json". Two exports to "-" are caught here too, because their names are equal
        // as text.
        for (std::size_t j = i + 1; j < std::size(exports); ++j) {
            const auto& [otherOption, otherPath] = exports[j];
            if (otherPath->has_value() && sameFile(**path, **otherPath)) {
                return std::string{option} + " " + **path + ": is also given to " +
                       std::string{otherOption};
            }
        }
    }
    return {};
}

// Each call builds its own parser, so nothing carries over from one command line to the next. The
// outcome is returned by value and stays valid after the temporary parser is gone.
ParseOutcome parseMeterArguments(const std::vector<std::string>& arguments,
                                 unsigned hardwareThreads) {
    return ArgumentParser{arguments, hardwareThreads}.parse();
}

std::string meterVersion() {
    // VORELSPIN_VERSION is a macro appended to a std::string, so it has to expand to text such as
    // a quoted literal. The newline is part of the result, and a caller need not add one.
    return std::string{kProgram} + " " + VORELSPIN_VERSION + "\n";
}

std::string meterUsage() {
    // In a raw string the line breaks and backslashes are printed exactly as typed, and a closing
    // parenthesis followed directly by a double quote would end it early. The text starts right
    // after the opening parenthesis to avoid a blank first line. Ranges and defaults are written
    // out by hand, so a changed limit or a new option in the parser has to be entered here as
    // well.
    return R"(Usage: vorelspin-meter [options] FILE...
       vorelspin-meter [options] --files-from LIST [FILE...]
       vorelspin-meter [options] --live SOURCE
       vorelspin-meter --list-devices

Measures wow and flutter in WAV recordings of a steady test tone, over the
whole recording: every stretch of tone of at least 5 s is measured, shorter
ones are listed. Each file gets its own report; the figures name their
convention:
  weighted peak, 2 sigma   AES6/IEC 60386/DIN 45507 (the data-sheet figure)
  unweighted peak, 2 sigma 0.5-200 Hz
  WRMS                     weighted RMS, the JIS/NAB figure
  wow and flutter RMS      0.5-6 Hz and 6-200 Hz
plus the mean tone frequency, the speed error against the nominal tone, the
drift, the five strongest lines of the speed variation's spectrum and the
once-per-revolution component.

Options:
  --channel left|right|N measure this channel only; N counts from 1, as do the
                         channels in every report and export (default: every
                         channel that carries the tone)
  --nominal HZ           the test tone's nominal frequency, 20 to 345600 Hz
                         (default 3150; 3000 for the JIS/NAB convention)
  --rpm 33|45|78         the platter speed, for the once-per-revolution line
                         (default: the rotation rate found in the spectrum);
                         adds the platter as a part
  --part NAME=HZ         a part of the machine turning at HZ (at the nominal
                         speed): a line within 1.5 % of one, two or three
                         times HZ gets its NAME ("motor x1"); NAME a word
                         such as motor, pulley, capstan, pinch-roller or idler;
                         repeat for more parts
  --window SECONDS       timeline window, 1 to 86400 (default 5)
  --timeline FILE.csv    the figures of every window of each recording, one
                         row per window (the columns of --csv)
  --csv FILE             the summary: a header row, then one row per file,
                         channel and segment
  --json FILE            the summary as JSON
                         A FILE of - (for --csv, --json, --timeline or
                         --jsonl) is standard output; the report then goes
                         to standard error
  --plot DIR             a Veusz document per recording in DIR (created if
                         missing), named after the recording: the deviation
                         against time, its spectrum and the timeline
  --report FILE.html     one page for the whole run, readable and printable
                         offline: a summary row per file, channel and
                         segment, then each segment's figures and plots (the
                         deviation against time, its spectrum, its
                         distribution, the timeline, with --rpm the deviation
                         against the platter's angle)
  --limit PERCENT        with --report: mark each segment pass or fail against
                         this weighted 2-sigma figure (above 0, up to 100)
  --files-from LIST      measure the files LIST names too, one path a line as
                         it is (no quoting; blank lines skipped), after the
                         FILE arguments; - reads the list from standard input
  --jsonl FILE           one JSON object per file as each is done, on one
                         line, in the order given: its "index" in the whole
                         list (FILE arguments, then LIST; from 0) and the
                         members of its --json entry; written in place and
                         flushed line by line, so that a run that stops keeps
                         every line so far; - is standard output
  --skip-done FILE       skip the paths already in FILE, an earlier run's
                         --jsonl, failed ones too (a last line cut short is
                         ignored); with --jsonl FILE the new lines are added
                         to it, so that the same command, run again,
                         finishes the list
  --share K/N            measure only the K-th of N shares of the list: the
                         files whose index modulo N is K - 1, for N runs on
                         other machines that each take the whole list; the
                         index in --jsonl stays the index in the whole list
  --threads N            threads, 1 to 1024 (default: the number of cores),
                         shared by the spans of every file: several files are
                         measured at once, reported in the order given
  --force                let exports replace existing files (default: refuse,
                         so that the next run keeps an earlier export)

Live session (adjusting a machine while it plays the tone):
  --live SOURCE          read SOURCE instead of files and show the figures as
                         the audio arrives: - (a WAV stream on standard input,
                         as arecord -t wav or sox -d -t wav - write it),
                         alsa:DEVICE (Linux; alsa: alone is alsa:default) or
                         wasapi[:N] (Windows; N as --list-devices numbers it).
                         On a terminal the figures are redrawn twice a second,
                         otherwise written one line per second: per channel
                         the mean frequency, the speed error with a bar of
                         +-1 %, the weighted and unweighted 2-sigma of the
                         last 5 s and since the start, WRMS, the drift of the
                         last 60 s and the strongest line. The end of the
                         stream or Ctrl-C ends the session: the whole
                         recording is then measured and reported as a file
                         is, with --csv, --json, --report, --timeline and
                         --plot as for files; a second Ctrl-C ends at once
  --rate HZ              with --live: the device's sample rate, 8000 to 768000
                         (default 48000; a stream brings its own)
  --record FILE.wav      with --live: keep the session's audio in FILE.wav
                         (default: a temporary file, removed at the end);
                         refused when it exists, unless --force
  --list-devices         list the capture devices as SOURCE  DESCRIPTION, and
                         exit
  --help                 show this text and exit
  --version              show the version and exit

A value may also follow its option after '=', as in --nominal=3000; "--" ends
the options. Exports are checked before anything is measured (their folder
must exist; the --plot folder is created), then written under a temporary name
and renamed into place only once complete; --jsonl alone is written in place,
line by line. With many files, a progress line is drawn on standard error
when it is a terminal.

Exit status: 0 when every file (or the session's recording) was measured; 1
when a file, the live source or the recording could not be read or written,
or an export could not be written (this wins); 2 when a file held nothing to
measure (no steady tone, an unsupported format), and for a usage error.
Files after a failing one are still measured; each failure is one line on
standard error.

Examples:
  vorelspin-meter recording.wav
  vorelspin-meter --nominal 3000 --channel left --csv side-a.csv tape/*.wav
  vorelspin-meter --rpm 33 --timeline drift.csv --plot plots record.wav
  vorelspin-meter --rpm 33 --part motor=6.66 record.wav
  vorelspin-meter --rpm 33 --limit 0.1 --report deck.html record.wav
  find archive -name '*.wav' | vorelspin-meter --files-from - --jsonl done.jsonl \
      --skip-done done.jsonl
  arecord -f S32_LE -r 48000 -c 2 -t wav - | vorelspin-meter --live -
  vorelspin-meter --live alsa:hw:1,0 --rpm 33 --record take1.wav --json take1.json
)";
}

}  // namespace vorelspin::meter
