// The machine-readable exports: --csv and --timeline tables and the --json
// summary. Channels are numbered from 1 here, as on the command line.
#pragma once

#include <span>
#include <string>

#include "meter/measure/measurement.h"

namespace vorelspin::meter {

// A header row, then one row per file, channel and segment, each with the
// file's status ("measured", "nothing to measure", "failed") and its failure's
// message; a file with no segment measured has one row of its path, status
// and message, its figures empty. A figure that does not apply (no drift over
// a short segment, no revolution found) is an empty field.
std::string summaryTable(std::span<const RecordingMeasurement> recordings);

// The same columns, one row per file, channel and timeline window.
std::string timelineTable(std::span<const RecordingMeasurement> recordings);

// {"files": [{"path", "status", "message", "sample_rate_hz", "channels":
// [{"channel", "segments": [{...}]}]}]}, one entry for every file: the CSV's
// columns as keys, in their order, each at the level it belongs to; every
// figure a number, null where it does not apply. The CSV's numbered line
// columns are the JSON's "spectrum_peaks" array, one object a listed line
// ("line2_frequency_hz" is spectrum_peaks[1].frequency_hz).
std::string summaryJson(std::span<const RecordingMeasurement> recordings);

// The same exports a file at a time, for a run that writes them as its files
// are measured: the header and then each file's rows make summaryTable (and
// timelineTable); the start, each file's entry (`first` for the first) and
// the end make summaryJson, byte for byte.
std::string summaryTableHeader();
std::string summaryRows(const RecordingMeasurement& recording);
std::string timelineRows(const RecordingMeasurement& recording);
std::string summaryJsonStart();
std::string summaryJsonEntry(const RecordingMeasurement& recording, bool first);
std::string summaryJsonEnd(bool anyEntry);

// One line of --jsonl: {"index": index, then the members of the file's
// entry in summaryJson}, on one line ending with a newline.
std::string jsonLine(const RecordingMeasurement& recording, std::size_t index);

}  // namespace vorelspin::meter
