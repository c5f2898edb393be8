// The summary exports. One table of columns writes the CSV header, every CSV
// row and every JSON key, so that a script can switch between the two without
// a table of its own, and a figure added to one cannot be missing from the other.
#include "meter/report/summary_exports.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "meter/report/json_writer.h"
#include "meter/report/number_text.h"
#include "meter/statistics/spectrum_lines.h"

namespace vorelspin::meter {
namespace {

// The lines each row has room for: as many as are ever listed.
constexpr std::size_t kLinesPerRow = kMostLines;

// RFC 4180: a field holding a separator, a quote or a line break is quoted,
// its quotes doubled. Only paths can hold them.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

// A value as the exports carry it, which also says how it is written: absent
// (an empty field, null), text, a whole number, or a figure in the shortest
// digits that read back exactly.
using FieldValue = std::variant<std::monostate, std::string_view, std::int64_t, double>;

FieldValue figure(const std::optional<double>& value) {
    return value ? FieldValue{*value} : FieldValue{};
}

// Where a column's value comes from. The JSON nests a stretch's figures in
// their channel and the channel in its file; the CSV repeats the file's and
// the channel's columns on every row.
using RecordingValue = FieldValue (*)(const RecordingMeasurement&);
using ChannelValue = FieldValue (*)(const ChannelMeasurement&);
using FiguresValue = std::function<FieldValue(const Figures&)>;

// The listed lines of the spectrum: in the JSON an array under one key, one
// object a line with these keys; in the CSV a fixed number of numbered
// columns a field ("line2_frequency_hz"), so that every row has the same
// columns and a line that did not stand out is an empty field.
struct LineField {
    std::string key;
    std::variant<double SpectrumPeak::*, std::string SpectrumPeak::*> field;
};

// A line's field as the exports carry it: empty text (no part) is absent.
FieldValue lineValue(const SpectrumPeak& peak, const LineField& field) {
    if (const auto* number = std::get_if<double SpectrumPeak::*>(&field.field)) {
        return peak.**number;
    }
    const std::string& text = peak.*std::get<std::string SpectrumPeak::*>(field.field);
    return text.empty() ? FieldValue{} : FieldValue{std::string_view{text}};
}

struct LinesValue {
    std::vector<LineField> fields;
};

// The dropouts bridged within a stretch: in the JSON an array under one key,
// one object a dropout with these keys; in the CSV their count and the time
// they lost in all, as a list of any length has no fixed columns.
struct DropoutField {
    std::string key;
    double Dropout::*field;
};
struct DropoutsValue {
    std::vector<DropoutField> fields;
    std::string csvCountKey;
    std::string csvSecondsKey;
};

struct ExportColumn {
    std::string key;
    std::variant<RecordingValue, ChannelValue, FiguresValue, LinesValue, DropoutsValue> value;
};

// A stretch's figure; one that may not apply is absent where it does not.
ExportColumn figureColumn(std::string key, double Figures::*field) {
    return {std::move(key),
            FiguresValue{[field](const Figures& f) { return FieldValue{f.*field}; }}};
}
ExportColumn figureColumn(std::string key, std::optional<double> Figures::*field) {
    return {std::move(key), FiguresValue{[field](const Figures& f) { return figure(f.*field); }}};
}

// The CSV's name of a line's field: "line" and its number, then the key.
std::string lineCsvKey(std::size_t line, const LineField& field) {
    return "line" + std::to_string(line + 1) + "_" + field.key;
}

// What became of a file: every file the run was given has its entry.
FieldValue statusOf(const RecordingMeasurement& recording) {
    if (!recording.failure) {
        return FieldValue{std::string_view{"measured"}};
    }
    return FieldValue{std::string_view{
        recording.failure->kind == FailureKind::unmeasurable ? "nothing to measure" : "failed"}};
}

// The failure's line without the path it starts with, which the path column
// already holds; absent for a file that was measured.
FieldValue messageOf(const RecordingMeasurement& recording) {
    if (!recording.failure) {
        return FieldValue{};
    }
    std::string_view message = recording.failure->message;
    const std::string prefix = recording.path + ": ";
    if (message.starts_with(prefix)) {
        message.remove_prefix(prefix.size());
    }
    return FieldValue{message};
}

// Every column of the CSV and every key of the JSON, in their order. The file's
// columns come first, then the channel's, then the stretch's, because that is
// the order in which the JSON's nesting reaches them.
std::vector<ExportColumn> makeExportColumns() {
    std::vector<ExportColumn> columns = {
        {"path", RecordingValue{[](const RecordingMeasurement& r) { return FieldValue{r.path}; }}},
        {"status", RecordingValue{statusOf}},
        {"message", RecordingValue{messageOf}},
        {"sample_rate_hz", RecordingValue{[](const RecordingMeasurement& r) {
             return r.formatKnown() ? FieldValue{std::int64_t{r.format.sampleRate}} : FieldValue{};
         }}},
        {"channel", ChannelValue{[](const ChannelMeasurement& c) {
             return FieldValue{std::int64_t{c.channel} + 1};
         }}},
        figureColumn("start_s", &Figures::startSeconds),
        figureColumn("end_s", &Figures::endSeconds),
        figureColumn("mean_frequency_hz", &Figures::meanFrequencyHz),
        figureColumn("nominal_frequency_hz", &Figures::nominalFrequencyHz),
        figureColumn("speed_error_percent", &Figures::speedErrorPercent),
        figureColumn("drift_span_percent", &Figures::driftSpanPercent),
        figureColumn("drift_rms_percent", &Figures::driftRmsPercent),
        figureColumn("weighted_peak_2sigma_percent", &Figures::weightedPeak2SigmaPercent),
        figureColumn("unweighted_peak_2sigma_percent", &Figures::unweightedPeak2SigmaPercent),
        figureColumn("weighted_rms_percent", &Figures::weightedRmsPercent),
        figureColumn("wow_rms_percent", &Figures::wowRmsPercent),
        figureColumn("flutter_rms_percent", &Figures::flutterRmsPercent),
    };
    columns.push_back(
        {"spectrum_peaks", LinesValue{{{"frequency_hz", &SpectrumPeak::frequencyHz},
                                       {"amplitude_percent", &SpectrumPeak::amplitudePercent},
                                       {"part", &SpectrumPeak::part}}}});
    columns.push_back(figureColumn("revolution_hz", &Figures::revolutionHz));
    columns.push_back(
        figureColumn("once_per_revolution_percent", &Figures::oncePerRevolutionPercent));
    columns.push_back({"dropouts", DropoutsValue{{{"start_s", &Dropout::startSeconds},
                                                  {"duration_s", &Dropout::durationSeconds}},
                                                 "dropout_count",
                                                 "dropout_seconds"}});
    return columns;
}

const std::vector<ExportColumn>& exportColumns() {
    static const std::vector<ExportColumn> columns = makeExportColumns();
    return columns;
}

// One row's place in the measurement, for the columns of every level; a
// file with no row of figures has one row without a channel or figures.
struct ExportRow {
    const RecordingMeasurement& recording;
    const ChannelMeasurement* channel;
    const Figures* figures;
};

std::string csvText(const FieldValue& value) {
    struct Writer {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(std::string_view text) const { return csvField(std::string{text}); }
        std::string operator()(std::int64_t whole) const { return std::to_string(whole); }
        std::string operator()(double number) const { return shortestText(number); }
    };
    return std::visit(Writer{}, value);
}

// A column's names in the CSV header and its fields in a row: one each,
// or for the lines, one per field of every line a row has room for.
std::vector<std::string> csvKeys(const ExportColumn& column) {
    if (const auto* dropouts = std::get_if<DropoutsValue>(&column.value)) {
        return {dropouts->csvCountKey, dropouts->csvSecondsKey};
    }
    const auto* lines = std::get_if<LinesValue>(&column.value);
    if (lines == nullptr) {
        return {column.key};
    }
    std::vector<std::string> keys;
    for (std::size_t line = 0; line < kLinesPerRow; ++line) {
        for (const LineField& field : lines->fields) {
            keys.push_back(lineCsvKey(line, field));
        }
    }
    return keys;
}

std::vector<std::string> csvCells(const ExportColumn& column, const ExportRow& row) {
    struct Reader {
        const ExportRow& row;
        std::vector<std::string> operator()(RecordingValue value) const {
            return {csvText(value(row.recording))};
        }
        std::vector<std::string> operator()(ChannelValue value) const {
            return {row.channel ? csvText(value(*row.channel)) : ""};
        }
        std::vector<std::string> operator()(const FiguresValue& value) const {
            return {row.figures ? csvText(value(*row.figures)) : ""};
        }
        std::vector<std::string> operator()(const LinesValue& lines) const {
            std::vector<std::string> cells;
            static const std::vector<SpectrumPeak> none;
            const std::vector<SpectrumPeak>& peaks =
                row.figures ? row.figures->spectrumPeaks : none;
            for (std::size_t line = 0; line < kLinesPerRow; ++line) {
                for (const LineField& field : lines.fields) {
                    cells.push_back(line < peaks.size() ? csvText(lineValue(peaks[line], field))
                                                        : "");
                }
            }
            return cells;
        }
        std::vector<std::string> operator()(const DropoutsValue&) const {
            if (!row.figures) {
                return {"", ""};
            }
            double lost = 0.0;
            for (const Dropout& dropout : row.figures->dropouts) {
                lost += dropout.durationSeconds;
            }
            return {csvText(static_cast<std::int64_t>(row.figures->dropouts.size())),
                    csvText(lost)};
        }
    };
    return std::visit(Reader{row}, column.value);
}

void appendCsvLine(std::string& table, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        table += i == 0 ? "" : ",";
        table += cells[i];
    }
    table += '\n';
}

std::string tableHeader() {
    std::vector<std::string> keys;
    for (const ExportColumn& column : exportColumns()) {
        for (std::string& key : csvKeys(column)) {
            keys.push_back(std::move(key));
        }
    }
    std::string header;
    appendCsvLine(header, keys);
    return header;
}

void appendRow(std::string& table, const ExportRow& row) {
    std::vector<std::string> cells;
    for (const ExportColumn& column : exportColumns()) {
        for (std::string& cell : csvCells(column, row)) {
            cells.push_back(std::move(cell));
        }
    }
    appendCsvLine(table, cells);
}

template <typename RowsOf>
std::string rowsOf(const RecordingMeasurement& recording, RowsOf rowsOf) {
    std::string text;
    bool anyRow = false;
    for (const ChannelMeasurement& channel : recording.channels) {
        for (const Figures& figures : rowsOf(channel)) {
            appendRow(text, {recording, &channel, &figures});
            anyRow = true;
        }
    }
    if (!anyRow) {
        appendRow(text, {recording, nullptr, nullptr});
    }
    return text;
}

const std::vector<Figures>& segmentsOf(const ChannelMeasurement& channel) {
    return channel.segments;
}

const std::vector<Figures>& windowsOf(const ChannelMeasurement& channel) {
    return channel.timeline;
}

void writeJsonValue(JsonWriter& json, const FieldValue& value) {
    struct Writer {
        JsonWriter& json;
        void operator()(std::monostate) const { json.null(); }
        void operator()(std::string_view text) const { json.string(text); }
        void operator()(std::int64_t whole) const { json.integer(whole); }
        void operator()(double number) const { json.number(number); }
    };
    std::visit(Writer{json}, value);
}

// A list of a stretch's (its lines, its dropouts): an array, one object an
// item, one member a field, as `valueOf` reads it.
template <typename Item, typename Field, typename ValueOf>
void writeJsonList(JsonWriter& json, const std::vector<Item>& items,
                   const std::vector<Field>& fields, ValueOf valueOf) {
    json.beginArray();
    for (const Item& item : items) {
        json.beginObject();
        for (const Field& field : fields) {
            json.key(field.key);
            writeJsonValue(json, valueOf(item, field));
        }
        json.endObject();
    }
    json.endArray();
}

// The members of one JSON object: the columns whose value comes from `Level`
// (the lines and the dropouts with a stretch's figures).
template <typename Level, typename Source>
void writeMembers(JsonWriter& json, const Source& source) {
    for (const ExportColumn& column : exportColumns()) {
        if (const Level* value = std::get_if<Level>(&column.value)) {
            json.key(column.key);
            writeJsonValue(json, (*value)(source));
        }
        if constexpr (std::is_same_v<Source, Figures>) {
            if (const auto* lines = std::get_if<LinesValue>(&column.value)) {
                json.key(column.key);
                writeJsonList(json, source.spectrumPeaks, lines->fields, lineValue);
            }
            if (const auto* dropouts = std::get_if<DropoutsValue>(&column.value)) {
                json.key(column.key);
                writeJsonList(json, source.dropouts, dropouts->fields,
                              [](const Dropout& dropout, const DropoutField& field) {
                                  return FieldValue{dropout.*field.field};
                              });
            }
        }
    }
}

// A file's members in the JSON: its own, then its channels with their
// segments.
void writeRecording(JsonWriter& json, const RecordingMeasurement& recording) {
    writeMembers<RecordingValue>(json, recording);
    json.key("channels");
    json.beginArray();
    for (const ChannelMeasurement& channel : recording.channels) {
        json.beginObject();
        writeMembers<ChannelValue>(json, channel);
        json.key("segments");
        json.beginArray();
        for (const Figures& segment : channel.segments) {
            json.beginObject();
            writeMembers<FiguresValue>(json, segment);
            json.endObject();
        }
        json.endArray();
        json.endObject();
    }
    json.endArray();
}

}  // namespace

std::string summaryTableHeader() {
    return tableHeader();
}

std::string summaryRows(const RecordingMeasurement& recording) {
    return rowsOf(recording, segmentsOf);
}

std::string timelineRows(const RecordingMeasurement& recording) {
    return rowsOf(recording, windowsOf);
}

std::string summaryTable(std::span<const RecordingMeasurement> recordings) {
    std::string text = summaryTableHeader();
    for (const RecordingMeasurement& recording : recordings) {
        text += summaryRows(recording);
    }
    return text;
}

std::string timelineTable(std::span<const RecordingMeasurement> recordings) {
    std::string text = summaryTableHeader();
    for (const RecordingMeasurement& recording : recordings) {
        text += timelineRows(recording);
    }
    return text;
}

// The document's two scopes around the entries: its object and the "files"
// array.
constexpr std::size_t kEntryDepth = 2;

std::string summaryJsonStart() {
    return "{\n  \"files\": [";
}

std::string summaryJsonEntry(const RecordingMeasurement& recording, bool first) {
    JsonWriter json{JsonWriter::Layout::indented, kEntryDepth};
    json.beginObject();
    writeRecording(json, recording);
    json.endObject();
    return (first ? "" : ",") + json.piece();
}

std::string summaryJsonEnd(bool anyEntry) {
    return anyEntry ? "\n  ]\n}\n" : "]\n}\n";
}

std::string summaryJson(std::span<const RecordingMeasurement> recordings) {
    std::string text = summaryJsonStart();
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        text += summaryJsonEntry(recordings[i], i == 0);
    }
    return text + summaryJsonEnd(!recordings.empty());
}

std::string jsonLine(const RecordingMeasurement& recording, std::size_t index) {
    JsonWriter json{JsonWriter::Layout::oneLine};
    json.beginObject();
    json.key("index");
    json.integer(static_cast<std::int64_t>(index));
    writeRecording(json, recording);
    json.endObject();
    return json.finish();
}

}  // namespace vorelspin::meter
