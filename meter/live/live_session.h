// A live session: the source read on a thread of its own, every block
// recorded as it arrives, decoded and fed to the live figures, the display
// redrawn on its clock; at the end (the stream's, Ctrl-C or the source's
// failure) the recording is measured in file mode, so that the session's
// final figures are the file mode's over the very same audio.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "meter/capture/capture_source.h"
#include "meter/statistics/stretch_figures.h"

namespace vorelspin::meter {

// Blocks of about this long are read, recorded and measured at a time: the
// display then lags the audio by no more than a block and its half second.
inline constexpr double kLiveBlockSeconds = 0.05;

struct LiveSessionSettings {
    std::string source;  // as --live takes it: "-", "alsa:hw:1,0", "wasapi:2"
    CaptureRequest request;
    std::optional<int> channel;  // 0-based; empty: every channel
    double nominalFrequencyHz = 3150.0;
    std::optional<int> rpm;
    std::vector<MachinePart> parts;
    // Where the audio is written as it arrives: the --record file, or a
    // temporary file (liveRecordingPath) removed at the end.
    std::string recordingPath;
    bool temporaryRecording = false;
    bool replaceRecording = false;  // --force
    // A --record that is a device or pipe: the audio goes there too as it
    // arrives, while the recording measured at the end is the temporary file.
    std::string recordingCopyPath;
};

// The --record file, or a new name in the system's folder for temporary files.
std::string liveRecordingPath(const std::optional<std::string>& recordPath);

// Where the session writes: the display (a terminal's or a log) and the
// failures, one line each.
struct LiveOutputs {
    std::ostream& display;
    bool terminal = false;
    bool displayOnStandardError = false;
    std::ostream& errors;
};

// Measures and reports the finished recording as the file mode does, under
// `name` (its path in every report and export); returns the run's status.
using ReportLiveRecording = std::function<int(const std::string& path, const std::string& name)>;
using OpenCaptureSource = std::function<Result<std::unique_ptr<CaptureSource>>(
    const std::string& source, const CaptureRequest& request)>;

// The exit status: the report's, or 1 when the source or the recording
// failed (the final figures of what was read still come); 1 for a source
// that cannot be opened, and 2 for a channel the source does not have, with
// nothing measured; 2 when a second Ctrl-C ended the session before them.
// `open` is openCaptureSource but in tests.
int runLiveSession(const LiveSessionSettings& settings, const LiveOutputs& outputs,
                   const ReportLiveRecording& report,
                   const OpenCaptureSource& open = openCaptureSource);

// The capture devices, one "SOURCE  DESCRIPTION" line each, or "no capture
// devices found"; 1 when they cannot be listed.
int listLiveDevices(std::ostream& output, std::ostream& errors);

}  // namespace vorelspin::meter
