// A tone file written, measured and removed: for the tests that need only
// what the meter reads of a recording.
#pragma once

#include <cstdio>
#include <string>

#include "meter/measure/measurement.h"
#include "support/fm_tone_file.h"

namespace vorelspin::meter::testing {

inline Result<RecordingMeasurement> measureToneFile(const ToneFile& file,
                                                    const MeasurementSettings& settings,
                                                    const std::string& name = "recording.wav") {
    const std::string path = testFilePath(name);
    if (!writeToneFile(path, file)) {
        return Failure{FailureKind::unreadable, "test file not written"};
    }
    auto measured = measureRecording(path, settings);
    std::remove(path.c_str());
    return measured;
}

}  // namespace vorelspin::meter::testing
