// The --plot export: one Veusz document per recording, its data inside it,
// with three pages per channel: the deviation against time (raw and
// weighted), its spectrum with the strongest lines marked, and the timeline.
#pragma once

#include <string>
#include <vector>

#include "meter/measure/measurement.h"

namespace vorelspin::meter {

// The document's path in `directory` for each recording: its file name with
// ".vsz" for the extension, and "-2", "-3", ... added when two recordings of
// one run have the same name (a/take.wav and b/take.wav).
std::vector<std::string> plotDocumentPaths(const std::string& directory,
                                           const std::vector<std::string>& recordingPaths);

// The document in Veusz's command language. Channels without plot series
// (measured without them) get no deviation or spectrum page.
std::string plotDocument(const RecordingMeasurement& recording);

}  // namespace vorelspin::meter
