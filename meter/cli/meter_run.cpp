// The run. Files are measured one after another, each on all the threads
// asked for, while the report of those before goes out; a failing file is
// named and the run goes on with the next.
#include "meter/cli/meter_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "files/open_file.h"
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

// Measures the files in order on a thread of its own, one file ahead of the
// report, each file with all of settings.threadCount for its spans: the limit
// on the spans running at once then holds for the whole run, and so its
// memory does, however many files there are. A file's spans keep all threads
// busy; files side by side would only share them.
class BackgroundMeasurement {
  public:
    BackgroundMeasurement(const std::vector<std::string>& files,
                          const MeasurementSettings& settings, const MeasureFunction& measure)
        : files_(files), settings_(settings), headings_(files.size()), results_(files.size()) {
        if (!files.empty()) {
            thread_ = std::jthread([this, &measure] { measureFiles(measure); });
        }
    }

    // Waits for file `index` to have its header read or its result, and
    // hands over its format when the header was read.
    std::optional<WavFormat> takeHeading(std::size_t index) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock,
                    [&] { return headings_[index].has_value() || results_[index].has_value(); });
        return std::exchange(headings_[index], std::nullopt);
    }

    // Waits for file `index` and hands over its result.
    Result<RecordingMeasurement> take(std::size_t index) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return results_[index].has_value(); });
        Result<RecordingMeasurement> result = std::move(*results_[index]);
        results_[index].reset();
        return result;
    }

  private:
    void measureFiles(const MeasureFunction& measure) {
        for (std::size_t index = 0; index < files_.size(); ++index) {
            std::optional<Result<RecordingMeasurement>> result;
            MeasurementSettings settings = settings_;
            settings.headerRead = [this, index](const WavFormat& format) {
                {
                    const std::lock_guard lock(mutex_);
                    headings_[index] = format;
                }
                ready_.notify_all();
            };
            try {
                result.emplace(measure(files_[index], settings));
            } catch (const std::exception& error) {
                // Only resource exhaustion throws; it ends this file, not the run.
                result.emplace(Failure{FailureKind::unreadable,
                                       files_[index] + ": cannot measure: " + error.what()});
            }
            {
                const std::lock_guard lock(mutex_);
                results_[index] = std::move(result);
            }
            ready_.notify_all();
        }
    }

    const std::vector<std::string>& files_;
    MeasurementSettings settings_;
    std::vector<std::optional<WavFormat>> headings_;
    std::vector<std::optional<Result<RecordingMeasurement>>> results_;
    std::mutex mutex_;
    std::condition_variable ready_;
    // Last, so the thread is joined before the state it uses goes.
    std::jthread thread_;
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

// Checked before anything is measured, so that an hour of recordings is not
// read only for its exports to be refused: every refusal is named, then the
// run stops. The plot folder is made here, so that its documents can be
// checked in it, but only when nothing else refuses the run: a refused run
// leaves nothing behind.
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
    if (!options.plotDirectory) {
        return writable;
    }
    if (writable) {
        check(preparePlotDirectory(*options.plotDirectory));
    }
    std::error_code error;
    if (fs::is_directory(files::pathFromUtf8(*options.plotDirectory), error)) {
        for (const std::string& path : plotPaths) {
            check(checkExportPath(path, options.force));
        }
    }
    return writable;
}

// Each export written is announced once the reports are done, so that the
// reports read without interruption; a failure is named at once. The export
// to standard output is not announced: the announcement would sit in the
// middle of the data, or say what the reader of the pipe already has.
class Exports {
  public:
    Exports(const MeterOptions& options, std::ostream& output, std::ostream& errors,
            ExitStatus& status)
        : options_(options), output_(output), errors_(errors), status_(status) {}

    void write(const std::string& path, const std::string& contents) {
        if (path == kStandardOutputPath) {
            writeToOutput(contents);
            return;
        }
        const Result<Done> written = writeExportFile(path, contents, options_.force);
        if (written) {
            written_.push_back(path);
        } else {
            errors_ << kPrefix << written.failure().message << '\n';
            status_.note(written.failure());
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
    void writeToOutput(const std::string& contents) {
        output_ << contents;
        output_.flush();
        if (!output_) {
            // A closed pipe or a full disk behind the redirection.
            const Failure failure{FailureKind::unreadable,
                                  "cannot write the export to standard output"};
            errors_ << kPrefix << failure.message << '\n';
            status_.note(failure);
        }
    }

    const MeterOptions& options_;
    std::ostream& output_;
    std::ostream& errors_;
    ExitStatus& status_;
    std::vector<std::string> written_;
};

// What the HTML report says of the run, beside its recordings.
ReportRun reportRun(const MeterOptions& options, const std::vector<std::string>& arguments) {
    return {meterVersion().substr(0, meterVersion().size() - 1),
            utcTimestamp(std::chrono::system_clock::now()), arguments, options.limitPercent,
            options.settings.rpm};
}

// A failure's line starts with the path measured; the reports give the name.
Failure underName(Failure failure, const NamedRecording& recording) {
    if (failure.message.starts_with(recording.path)) {
        failure.message.replace(0, recording.path.size(), recording.name);
    }
    return failure;
}

int measureAndReport(const MeterOptions& options, const std::vector<NamedRecording>& named,
                     const std::vector<std::string>& arguments, std::ostream& output,
                     std::ostream& errors, const MeasureFunction& measure) {
    std::vector<std::string> files;
    for (const NamedRecording& recording : named) {
        files.push_back(recording.path);
    }
    const std::vector<std::string> plotPaths =
        options.plotDirectory ? plotDocumentPaths(*options.plotDirectory, files)
                              : std::vector<std::string>{};
    if (!exportsCanBeWritten(options, plotPaths, errors)) {
        return kExitUnreadable;
    }
    // Standard output carries one export alone when it is asked for.
    std::ostream& report = options.exportsToStandardOutput() ? errors : output;
    ExitStatus status;
    Exports exports{options, output, errors, status};
    // Every file has its record in the exports, measured or not.
    std::vector<RecordingMeasurement> recordings;
    bool reported = false;
    // The HTML report's records of every file in the order given, a failed
    // one with its message.
    std::vector<ReportRecording> pages;
    BackgroundMeasurement background{files, options.settings, measure};
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::string& name = named[index].name;
        // What the file is, as soon as its header is read: the user sees its
        // length, or that it was cut short, before the line of a failure.
        const std::optional<WavFormat> heading = background.takeHeading(index);
        const auto startReport = [&](const std::string& path, const WavFormat& format) {
            report << (reported ? "\n" : "") << recordingHeading(path, format);
            report.flush();
            reported = true;
        };
        if (heading) {
            startReport(name, *heading);
        }
        Result<RecordingMeasurement> result = background.take(index);
        if (!result) {
            const Failure failure = underName(result.failure(), named[index]);
            errors << kPrefix << failure.message << '\n';
            status.note(failure);
            RecordingMeasurement failed;
            failed.path = name;
            failed.format = heading.value_or(WavFormat{});
            failed.failure = failure;
            recordings.push_back(std::move(failed));
            if (options.reportPath) {
                pages.push_back(failedRecording(name, failure));
            }
            continue;
        }
        result.value().path = name;
        if (!heading) {
            startReport(result.value().path, result.value().format);
        }
        // Named, but the segments measured beside them make the run's result.
        for (Failure& refusal : result.value().refusals) {
            refusal = underName(std::move(refusal), named[index]);
            errors << kPrefix << refusal.message << '\n';
        }
        report << measuredChannels(result.value(), options.settings);
        report.flush();
        if (options.plotDirectory) {
            exports.write(plotPaths[index], plotDocument(result.value()));
        }
        if (options.reportPath) {
            pages.push_back(reportRecording(result.value(), options.settings));
        }
        // The plot series are the bulk of a measurement and no export after
        // the document and the report's records need them.
        for (ChannelMeasurement& channel : result.value().channels) {
            channel.plot.reset();
        }
        recordings.push_back(std::move(result).value());
    }
    if (options.csvPath) {
        exports.write(*options.csvPath, summaryTable(recordings));
    }
    if (options.jsonPath) {
        exports.write(*options.jsonPath, summaryJson(recordings));
    }
    if (options.timelinePath) {
        exports.write(*options.timelinePath, timelineTable(recordings));
    }
    if (options.reportPath) {
        exports.write(*options.reportPath, htmlReport(reportRun(options, arguments), pages));
    }
    exports.announce(report, reported);
    return status.value();
}

// A live session, its recording checked with the exports before it starts;
// its final figures are those of the recording, reported as a file's.
int runLive(const MeterOptions& options, const std::vector<std::string>& arguments,
            std::ostream& output, std::ostream& errors, const MeasureFunction& measure) {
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
    live.recordingPath = liveRecordingPath(options.recordPath);
    live.temporaryRecording = !options.recordPath;
    live.replaceRecording = options.force;
    const std::vector<std::string> plotPaths =
        options.plotDirectory ? plotDocumentPaths(*options.plotDirectory, {live.recordingPath})
                              : std::vector<std::string>{};
    const Result<Done> recordable = options.recordPath
                                        ? checkExportPath(*options.recordPath, options.force)
                                        : Result<Done>{Done{}};
    if (!recordable) {
        errors << kPrefix << recordable.failure().message << '\n';
    }
    if (!exportsCanBeWritten(options, plotPaths, errors) || !recordable) {
        return kExitUnreadable;
    }
    const bool onErrors = options.exportsToStandardOutput();
    const LiveOutputs outputs{onErrors ? errors : output, isTerminal(onErrors), onErrors, errors};
    return runLiveSession(live, outputs, [&](const std::string& path, const std::string& name) {
        return measureAndReport(options, {{path, name}}, arguments, output, errors, measure);
    });
}

}  // namespace

int runMeter(const std::vector<std::string>& arguments, std::ostream& output, std::ostream& errors,
             unsigned hardwareThreads, const MeasureFunction& measure) {
    const ParseOutcome parsed = parseMeterArguments(arguments, hardwareThreads);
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
        return runLive(parsed.options, arguments, output, errors, measure);
    }
    std::vector<NamedRecording> files;
    for (const std::string& file : parsed.options.files) {
        files.push_back({file, file});
    }
    return measureAndReport(parsed.options, files, arguments, output, errors, measure);
}

}  // namespace vorelspin::meter
