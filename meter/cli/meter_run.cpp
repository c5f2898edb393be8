// The run. Files are measured side by side on the threads asked for while
// those before are reported, in the order given; a failing file is named and
// the run goes on with the next. The summary exports are written as the
// files are reported, so that a run of any number of files holds only the
// files being measured and what the HTML report draws.
#include "meter/cli/meter_run.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "console/console.h"
#include "files/open_file.h"
#include "files/output_file.h"
#include "meter/cli/batch_progress.h"
#include "meter/cli/done_list.h"
#include "meter/cli/file_measurements.h"
#include "meter/cli/meter_options.h"
#include "meter/live/live_display.h"
#include "meter/live/live_session.h"
#include "meter/report/console_report.h"
#include "meter/report/export_file.h"
#include "meter/report/html_report.h"
#include "meter/report/plot_document.h"
#include "meter/report/summary_exports.h"

namespace vorelspin::meter {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "vorelspin-meter: ";

// Exit statuses by precedence: a file that could not be read or written
// outweighs one with nothing to measure.
class ExitStatus {
  public:
    void note(const Failure& failure) { note(failure.exitStatus()); }
    void note(int status) {
        if (status == kExitUnreadable ||
            (status == kExitUnmeasurable && status_ == kExitMeasured)) {
            status_ = status;
        }
    }
    int value() const { return status_; }

  private:
    int status_ = kExitMeasured;
};

Result<Done> preparePlotDirectory(const std::string& directory) {
    std::error_code error;
    const fs::path folder = files::pathFromUtf8(directory);
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder, error)) {
        return Failure{FailureKind::unreadable,
                       "cannot create the plot folder " + directory + ": " +
                           (error ? error.message() : std::string{"not a folder"})};
    }
    return Done{};
}

// The files to measure, by index in the whole list: those of this run's
// share not done before.
std::vector<std::size_t> filesToMeasure(const MeterOptions& options) {
    std::vector<std::size_t> indexes;
    for (std::size_t index = 0; index < options.files.size(); ++index) {
        if (options.measures(index)) {
            indexes.push_back(index);
        }
    }
    return indexes;
}

// Checked before anything is measured, so that an hour of recordings is not
// read only for its exports to be refused: every refusal is named, then the
// run stops. The plot folder is made here, so that its documents can be
// checked in it, but only when nothing else refuses the run: a refused run
// leaves nothing behind. --jsonl may add to the file --skip-done reads.
bool exportsCanBeWritten(const MeterOptions& options, const std::vector<std::string>& plotPaths,
                         std::ostream& errors) {
    bool writable = true;
    const auto check = [&](const Result<Done>& checked) {
        if (!checked) {
            errors << kPrefix << checked.failure().message << '\n';
            writable = false;
        }
    };
    for (const auto* path :
         {&options.csvPath, &options.jsonPath, &options.timelinePath, &options.reportPath}) {
        if (*path && **path != kStandardOutputPath) {
            check(checkExportPath(**path, options.force));
        }
    }
    if (options.jsonlPath && *options.jsonlPath != kStandardOutputPath) {
        check(checkExportPath(*options.jsonlPath, options.force || options.appendsToDoneList()));
    }
    if (!options.plotDirectory) {
        return writable;
    }
    if (writable) {
        check(preparePlotDirectory(*options.plotDirectory));
    }
    std::error_code error;
    if (fs::is_directory(files::pathFromUtf8(*options.plotDirectory), error)) {
        for (const std::string& path : plotPaths) {
            if (!path.empty()) {
                check(checkExportPath(path, options.force));
            }
        }
    }
    return writable;
}

// The --jsonl lines, written in place and flushed one by one: the export a
// stopped run must leave behind with every line so far, so it has no
// temporary name. A run that adds to an earlier run's file first cuts off
// a last line that run left half-written.
class JsonLines {
  public:
    Result<Done> open(const std::string& path, std::optional<std::size_t> appendFrom) {
        path_ = path;
        if (appendFrom) {
            std::error_code error;
            const fs::path file = files::pathFromUtf8(path);
            if (fs::exists(file, error) && fs::is_regular_file(file, error) &&
                fs::file_size(file, error) > *appendFrom) {
                fs::resize_file(file, *appendFrom, error);
            }
            if (error) {
                return Failure{FailureKind::unreadable,
                               "cannot cut the last line of " + path + ": " + error.message()};
            }
        }
        file_.reset(files::isDeviceOrPipe(path)
                        ? files::openDeviceOrPipe(path, files::WriteMode::binary)
                        : files::openFile(path, appendFrom ? "ab" : "wb"));
        if (!file_) {
            return Failure{FailureKind::unreadable,
                           "cannot write " + path + ": " + std::strerror(errno)};
        }
        return Done{};
    }

    bool put(const std::string& line) {
        return std::fwrite(line.data(), 1, line.size(), file_.get()) == line.size() &&
               std::fflush(file_.get()) == 0;
    }

    bool close() { return std::fclose(file_.release()) == 0; }

  private:
    std::string path_;
    files::FileHandle file_;
};

// The exports of the run. The summary exports are streamed: opened under
// their temporary names before the first file, a file's rows or entry added
// as it is reported, renamed into place at the end. Each export written is
// announced once the reports are done, so that the reports read without
// interruption; a failure is named at once. The export to standard output
// is not announced: the announcement would sit in the middle of the data, or
// say what the reader of the pipe already has.
class RunExports {
  public:
    RunExports(const MeterOptions& options, std::ostream& output, std::ostream& errors,
               ExitStatus& status)
        : options_(options), output_(output), errors_(errors), status_(status) {}

    // False, with the failure named, when an export cannot be started.
    bool open(std::optional<std::size_t> jsonlAppendFrom) {
        bool opened = true;
        for (Streamed& stream : streams()) {
            if (stream.path == nullptr || *stream.path == kStandardOutputPath) {
                continue;
            }
            stream.file.emplace();
            if (const Result<Done> started = stream.file->open(*stream.path, options_.force);
                !started) {
                named(started.failure());
                opened = false;
            }
        }
        if (options_.jsonlPath && *options_.jsonlPath != kStandardOutputPath) {
            jsonl_.emplace();
            if (const Result<Done> started = jsonl_->open(*options_.jsonlPath, jsonlAppendFrom);
                !started) {
                named(started.failure());
                jsonl_.reset();
                opened = false;
            }
        }
        put(csv_, summaryTableHeader());
        put(timeline_, summaryTableHeader());
        put(json_, summaryJsonStart());
        return opened;
    }

    void writePlotDocument(const std::string& path, const RecordingMeasurement& recording) {
        const Result<Done> written = writeExportFile(path, plotDocument(recording), options_.force);
        if (written) {
            written_.push_back(path);
        } else {
            named(written.failure());
        }
    }

    // A file's rows, entry and line, as it is reported.
    void add(std::size_t index, const RecordingMeasurement& recording) {
        put(csv_, summaryRows(recording));
        put(timeline_, timelineRows(recording));
        put(json_, summaryJsonEntry(recording, !anyEntry_));
        anyEntry_ = true;
        if (options_.jsonlPath) {
            putLine(jsonLine(recording, index));
        }
    }

    // `pages` are the HTML report's records, when it is asked for.
    void finish(const ReportRun& run, std::span<const ReportRecording> pages) {
        put(json_, summaryJsonEnd(anyEntry_));
        for (Streamed& stream : streams()) {
            if (stream.file) {
                const Result<Done> written = stream.file->finish();
                written ? written_.push_back(*stream.path) : named(written.failure());
            }
        }
        if (options_.reportPath) {
            writeReport(run, pages);
        }
        if (jsonl_) {
            jsonl_->close() ? written_.push_back(*options_.jsonlPath) : jsonlFailed();
        }
    }

    // After a blank line when reports came before.
    void announce(std::ostream& output, bool afterReports) const {
        if (afterReports && !written_.empty()) {
            output << '\n';
        }
        for (const std::string& path : written_) {
            output << kPrefix << "wrote " << path << '\n';
        }
    }

  private:
    // The page a piece at a time, under its temporary name like the rest.
    void writeReport(const ReportRun& run, std::span<const ReportRecording> pages) {
        const std::string& path = *options_.reportPath;
        if (path == kStandardOutputPath) {
            writeHtmlReport(run, pages, [&](std::string_view piece) { writeToOutput(piece); });
            return;
        }
        ExportStream report;
        Result<Done> written = report.open(path, options_.force);
        if (written) {
            writeHtmlReport(run, pages, [&](std::string_view piece) { report.append(piece); });
            written = report.finish();
        }
        written ? written_.push_back(path) : named(written.failure());
    }

    // A summary export: asked for or not (no path), to a file or to
    // standard output (no file).
    struct Streamed {
        const std::string* path = nullptr;
        std::optional<ExportStream> file;
        explicit Streamed(const std::optional<std::string>& option)
            : path(option ? &*option : nullptr) {}
    };

    std::array<std::reference_wrapper<Streamed>, 3> streams() { return {csv_, json_, timeline_}; }

    void put(Streamed& stream, const std::string& text) {
        if (stream.path == nullptr) {
            return;
        }
        if (stream.file) {
            stream.file->append(text);
        } else {
            writeToOutput(text);
        }
    }

    void putLine(const std::string& line) {
        if (*options_.jsonlPath == kStandardOutputPath) {
            writeToOutput(line);
        } else if (jsonl_ && !jsonl_->put(line)) {
            jsonlFailed();
        }
    }

    void jsonlFailed() {
        named(Failure{FailureKind::unreadable, "cannot write " + *options_.jsonlPath + ": " +
                                                   std::strerror(errno != 0 ? errno : EIO)});
        jsonl_.reset();
    }

    void named(const Failure& failure) {
        errors_ << kPrefix << failure.message << '\n';
        status_.note(failure);
    }

    void writeToOutput(std::string_view contents) {
        output_ << contents;
        output_.flush();
        if (!output_ && !outputFailed_) {
            // A closed pipe or a full disk behind the redirection.
            outputFailed_ = true;
            named(Failure{FailureKind::unreadable, "cannot write the export to standard output"});
        }
    }

    const MeterOptions& options_;
    std::ostream& output_;
    std::ostream& errors_;
    ExitStatus& status_;
    Streamed csv_{options_.csvPath};
    Streamed json_{options_.jsonPath};
    Streamed timeline_{options_.timelinePath};
    std::optional<JsonLines> jsonl_;
    bool anyEntry_ = false;
    bool outputFailed_ = false;
    std::vector<std::string> written_;
};

// What the HTML report says of the run, beside its recordings.
ReportRun reportRun(const MeterOptions& options, const std::vector<std::string>& arguments) {
    return {meterVersion().substr(0, meterVersion().size() - 1),
            utcTimestamp(std::chrono::system_clock::now()), arguments, options.limitPercent,
            options.settings.rpm};
}

// A failure's line names the file by `name` where it named it by `path`.
Failure renamed(Failure failure, const std::string& path, const std::string& name) {
    if (name != path && failure.message.starts_with(path + ": ")) {
        failure.message = name + failure.message.substr(path.size());
    }
    return failure;
}

// The plot document of every file to measure, by index; empty for the rest.
std::vector<std::string> plotPathsOf(const MeterOptions& options,
                                     const std::vector<std::size_t>& indexes) {
    if (!options.plotDirectory) {
        return {};
    }
    // Named from the whole list, so that a run that skips some files gives
    // the others the names a whole run would.
    std::vector<std::string> all = plotDocumentPaths(*options.plotDirectory, options.files);
    std::vector<std::string> paths(all.size());
    for (const std::size_t index : indexes) {
        paths[index] = std::move(all[index]);
    }
    return paths;
}

}  // namespace

namespace {

// The console of a run: each file's report (to standard error when an export
// has standard output), its failure lines, and the progress line, taken
// away before anything is written where it stands.
class RunReport {
  public:
    RunReport(const MeterOptions& options, std::ostream& output, std::ostream& errors,
              const RunConsole& console, std::size_t files)
        : settings_(options.settings),
          report_(options.exportsToStandardOutput() ? errors : output),
          errors_(errors),
          reportOnTerminal_(options.exportsToStandardOutput() || console.reportOnTerminal),
          progress_(errors, files, console.progress && files > 1) {}

    // What the file is: its path (or name) and what its header says.
    void heading(const std::string& name, const WavFormat& format) {
        // A blank line between one file's report and the next.
        std::string text{reported_ ? "\n" : ""};
        text += recordingHeading(name, format);
        write(report_, reportOnTerminal_, text);
        reported_ = true;
    }
    void failure(const std::string& message) {
        write(errors_, true, std::string{kPrefix} + message + '\n');
    }
    void channels(const RecordingMeasurement& recording) {
        write(report_, reportOnTerminal_, measuredChannels(recording, settings_));
    }
    void done(std::size_t files) { progress_.update(files); }

    // Before the exports' last lines: the progress line is gone for good.
    void endProgress() { progress_.clear(); }
    void announce(const RunExports& exports) { exports.announce(report_, reported_); }

  private:
    void write(std::ostream& stream, bool onTerminal, const std::string& text) {
        if (onTerminal) {
            progress_.clear();
        }
        stream << text;
        stream.flush();
    }

    const MeasurementSettings& settings_;
    std::ostream& report_;
    std::ostream& errors_;
    const bool reportOnTerminal_;
    BatchProgress progress_;
    bool reported_ = false;
};

}  // namespace

int measureAndReport(const MeterOptions& options, const std::vector<std::string>& arguments,
                     std::ostream& output, std::ostream& errors, const MeasureFunction& measure,
                     const RunConsole& console) {
    const std::vector<std::size_t> indexes = filesToMeasure(options);
    if (indexes.empty() && options.shareParts > 1) {
        // Normal for a scheduler's last shares of a short list, but said.
        errors << kPrefix << "share " << options.sharePart << '/' << options.shareParts
               << " holds no file: the list has " << options.files.size() << '\n';
    }
    const std::vector<std::string> plotPaths = plotPathsOf(options, indexes);
    if (!exportsCanBeWritten(options, plotPaths, errors)) {
        return kExitUnreadable;
    }
    ExitStatus status;
    RunExports exports{options, output, errors, status};
    std::optional<std::size_t> appendFrom;
    if (options.appendsToDoneList()) {
        appendFrom = options.doneListBytes;
    }
    if (!exports.open(appendFrom)) {
        return kExitUnreadable;
    }
    RunReport runReport{options, output, errors, console, indexes.size()};
    // The HTML report's records of every file in the order given, a failed
    // one with its message.
    std::vector<ReportRecording> pages;
    FileMeasurements measurements{options.files, indexes, options.settings, measure};
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        const std::size_t index = indexes[k];
        const std::string& path = options.files[index];
        const std::string& name = options.nameOf(index);
        // What the file is, as soon as its header is read: the user sees its
        // length, or that it was cut short, before the line of a failure.
        const std::optional<WavFormat> heading = measurements.takeHeading(k);
        if (heading) {
            runReport.heading(name, *heading);
        }
        Result<RecordingMeasurement> result = measurements.take(k);
        RecordingMeasurement recording;
        if (result) {
            recording = std::move(result).value();
            if (!heading) {
                runReport.heading(name, recording.format);
            }
            // Named, but the segments measured beside them make the run's result.
            for (const Failure& refusal : recording.refusals) {
                runReport.failure(renamed(refusal, path, name).message);
            }
            runReport.channels(recording);
        } else {
            recording.format = heading.value_or(WavFormat{});
            recording.failure = renamed(result.failure(), path, name);
            runReport.failure(recording.failure->message);
            status.note(*recording.failure);
        }
        recording.path = name;
        if (options.plotDirectory && !recording.failure) {
            exports.writePlotDocument(plotPaths[index], recording);
        }
        if (options.reportPath) {
            pages.push_back(recording.failure ? failedRecording(name, *recording.failure)
                                              : reportRecording(recording, options.settings));
        }
        exports.add(index, recording);
        runReport.done(k + 1);
    }
    runReport.endProgress();
    exports.finish(reportRun(options, arguments), pages);
    runReport.announce(exports);
    return status.value();
}

namespace {

// --files-from: each line a path as it is, after the FILE arguments; a blank
// line is skipped, and the '\r' of a list written on Windows is no part of
// the path.
Result<Done> readFileList(MeterOptions& options, const RunConsole& console) {
    const std::string& list = *options.filesFrom;
    std::ifstream file;
    std::istream* in = console.input;
    if (list != kStandardOutputPath) {
        // A folder opens as a stream that only fails to read: say what it is.
        std::error_code error;
        if (fs::is_directory(files::pathFromUtf8(list), error)) {
            return Failure{FailureKind::unreadable,
                           "cannot read the list " + list + ": it is a folder, not a list"};
        }
        file.open(files::pathFromUtf8(list), std::ios::binary);
        in = &file;
    }
    if (in == nullptr || !*in) {
        return Failure{
            FailureKind::unreadable,
            "cannot read the list " + list + ": " +
                (in == nullptr ? std::string{"no standard input"}
                               : std::string{std::strerror(errno != 0 ? errno : ENOENT)})};
    }
    std::string line;
    while (std::getline(*in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            options.files.push_back(line);
        }
    }
    if (in->bad()) {
        return Failure{FailureKind::unreadable, "cannot read the list " + list};
    }
    return Done{};
}

// --skip-done: the files whose path is in an earlier run's --jsonl are not
// measured again. A file that does not exist yet is the first run's.
Result<Done> markDone(MeterOptions& options, std::ostream& errors) {
    const std::string& path = *options.skipDonePath;
    std::error_code error;
    if (!fs::exists(files::pathFromUtf8(path), error)) {
        errors << kPrefix << path << " does not exist yet: no file skipped\n";
        return Done{};
    }
    std::ifstream file(files::pathFromUtf8(path), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!file && !file.eof()) {
        return Failure{FailureKind::unreadable, "cannot read " + path};
    }
    const DoneList done = readDoneList(text);
    if (done.malformedLine) {
        return Failure{FailureKind::unreadable,
                       path + ": line " + std::to_string(*done.malformedLine) +
                           " is not a line of --jsonl: " + done.malformedReason};
    }
    if (done.lastLineCut) {
        errors << kPrefix << path
               << ": its last line was cut short (a run stopped while writing it) and is "
                  "ignored\n";
    }
    options.doneListBytes = done.wholeBytes;
    options.alreadyDone.assign(options.files.size(), false);
    std::size_t skipped = 0;
    std::size_t failedSkipped = 0;
    std::size_t ours = 0;
    for (std::size_t index = 0; index < options.files.size(); ++index) {
        if (!options.inShare(index)) {
            continue;
        }
        ++ours;
        if (done.paths.contains(options.nameOf(index))) {
            options.alreadyDone[index] = true;
            ++skipped;
            failedSkipped += done.failedPaths.contains(options.nameOf(index)) ? 1 : 0;
        }
    }
    errors << kPrefix << "skipping " << skipped << " of " << ours
           << (ours == 1 ? " file" : " files") << ", already in " << path;
    if (failedSkipped > 0) {
        errors << " (" << failedSkipped << " of them failed there: leave their lines out to "
               << "try them again)";
    }
    errors << '\n';
    return Done{};
}

// Whether `path` names the file standard input reads (a file redirected
// with '<'); a pipe or a terminal is no file of a name.
// The standard descriptors' numbers, fixed by POSIX.
constexpr int kStandardInputDescriptor = 0;
constexpr int kStandardOutputDescriptor = 1;

// Whether `path` names what descriptor `descriptor` has open: the same file,
// pipe or terminal, reached by any name (/dev/stdout, /dev/fd/1, a FIFO the
// shell also redirected to). `regularOnly` asks it of a regular file alone.
bool namesOpenDescriptor(const std::string& path, int descriptor, bool regularOnly) {
#ifdef _WIN32
    (void)path;
    (void)descriptor;
    (void)regularOnly;
    return false;
#else
    struct stat open {};
    struct stat named {};
    return fstat(descriptor, &open) == 0 && (!regularOnly || S_ISREG(open.st_mode)) &&
           stat(path.c_str(), &named) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
#endif
}

bool isStandardInput(const std::string& path) {
    return namesOpenDescriptor(path, kStandardInputDescriptor, true);
}

// A live session, its recording checked with the exports before it starts;
// its final figures are those of the recording, reported as a file's.
int runLive(const MeterOptions& options, const std::vector<std::string>& arguments,
            std::ostream& output, std::ostream& errors, const MeasureFunction& measure,
            const RunConsole& console) {
    LiveSessionSettings live;
    live.source = *options.liveSource;
    live.request.sampleRate = options.liveRate;
    // A device is asked for as many channels as --channel needs, two at least.
    if (options.settings.channel && *options.settings.channel >= 2) {
        live.request.channelCount = *options.settings.channel + 1;
    }
    live.channel = options.settings.channel;
    live.nominalFrequencyHz = options.settings.nominalFrequencyHz;
    live.rpm = options.settings.rpm;
    live.parts = options.settings.parts;
    // A device or pipe cannot be read back for the final figures: it gets a
    // copy of the audio, and a temporary file is what is measured.
    const bool recordIntoDeviceOrPipe =
        options.recordPath && files::isDeviceOrPipe(*options.recordPath);
    live.recordingPath =
        liveRecordingPath(recordIntoDeviceOrPipe ? std::nullopt : options.recordPath);
    live.temporaryRecording = !options.recordPath || recordIntoDeviceOrPipe;
    live.replaceRecording = options.force;
    if (recordIntoDeviceOrPipe) {
        live.recordingCopyPath = *options.recordPath;
    }
    const std::vector<std::string> plotPaths =
        options.plotDirectory ? plotDocumentPaths(*options.plotDirectory, {live.recordingPath})
                              : std::vector<std::string>{};
    Result<Done> recordable = options.recordPath
                                  ? checkExportPath(*options.recordPath, options.force)
                                  : Result<Done>{Done{}};
    if (recordable && options.recordPath && live.source == "-" &&
        isStandardInput(*options.recordPath)) {
        // With --force the recording would empty the file being read.
        recordable = Failure{FailureKind::unreadable,
                             "--record " + *options.recordPath +
                                 ": is the file on standard input, which the session reads"};
    }
    // A recording sent to standard output (`--record /dev/stdout | sox ...`)
    // must be the WAV alone: the display and the figures go to standard error,
    // as they do when an export is `-`, which could not share the stream.
    const bool recordsToOutput =
        recordIntoDeviceOrPipe &&
        namesOpenDescriptor(*options.recordPath, kStandardOutputDescriptor, false);
    if (recordable && recordsToOutput && options.exportsToStandardOutput()) {
        recordable = Failure{FailureKind::unreadable,
                             "--record " + *options.recordPath +
                                 ": is standard output, which an export given as - also writes"};
    }
    if (!recordable) {
        errors << kPrefix << recordable.failure().message << '\n';
    }
    if (!exportsCanBeWritten(options, plotPaths, errors) || !recordable) {
        return kExitUnreadable;
    }
    const bool onErrors = options.exportsToStandardOutput() || recordsToOutput;
    const LiveOutputs outputs{onErrors ? errors : output,
                              console::isTerminal(onErrors ? console::StandardStream::errors
                                                           : console::StandardStream::output),
                              onErrors, errors};
    return runLiveSession(live, outputs, [&](const std::string& path, const std::string& name) {
        MeterOptions recording = options;
        recording.files = {path};
        recording.fileNames = {name};
        return measureAndReport(recording, arguments, recordsToOutput ? errors : output, errors,
                                measure, console);
    });
}

}  // namespace

int runMeter(const std::vector<std::string>& arguments, std::ostream& output, std::ostream& errors,
             unsigned hardwareThreads, const MeasureFunction& measure, const RunConsole& console) {
    ParseOutcome parsed = parseMeterArguments(arguments, hardwareThreads);
    switch (parsed.status) {
        case ParseStatus::help:
            output << meterUsage();
            return kExitMeasured;
        case ParseStatus::version:
            output << meterVersion();
            return kExitMeasured;
        case ParseStatus::usageError:
            errors << parsed.error << "\nRun 'vorelspin-meter --help' for usage.\n";
            return kExitUnmeasurable;
        case ParseStatus::listDevices:
            return listLiveDevices(output, errors);
        case ParseStatus::run:
            break;
    }
    if (parsed.options.liveSource) {
        return runLive(parsed.options, arguments, output, errors, measure, console);
    }
    MeterOptions& options = parsed.options;
    if (options.filesFrom) {
        if (const Result<Done> read = readFileList(options, console); !read) {
            errors << kPrefix << read.failure().message << '\n';
            return kExitUnreadable;
        }
        if (options.files.empty()) {
            errors << kPrefix << "no recording given: " << *options.filesFrom << " names no file\n";
            return kExitUnmeasurable;
        }
        if (const std::string clash = exportClash(options); !clash.empty()) {
            errors << kPrefix << clash << "\nRun 'vorelspin-meter --help' for usage.\n";
            return kExitUnmeasurable;
        }
    }
    if (options.skipDonePath) {
        if (const Result<Done> read = markDone(options, errors); !read) {
            errors << kPrefix << read.failure().message << '\n';
            return kExitUnreadable;
        }
    }
    return measureAndReport(options, arguments, output, errors, measure, console);
}

}  // namespace vorelspin::meter
