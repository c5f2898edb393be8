// The summary exports. The CSV columns carry the JSON keys as their names, so
// a script can switch between the two without a table of its own.
#include "meter/report/summary_exports.h"

#include <optional>
#include <vector>

#include "meter/report/json_writer.h"
#include "meter/report/number_text.h"

namespace vorelspin::meter {
namespace {

// The strongest lines each row has room for.
constexpr std::size_t kLinesPerRow = 3;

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

std::string csvNumber(const std::optional<double>& value) {
    return value ? shortestText(*value) : std::string{};
}

std::string tableHeader() {
    std::string header =
        "path,sample_rate_hz,channel,start_s,end_s,mean_frequency_hz,nominal_frequency_hz,"
        "speed_error_percent,drift_span_percent,drift_rms_percent,weighted_peak_2sigma_percent,"
        "unweighted_peak_2sigma_percent,weighted_rms_percent,wow_rms_percent,flutter_rms_percent";
    for (std::size_t line = 1; line <= kLinesPerRow; ++line) {
        const std::string n = std::to_string(line);
        header += ",line" + n + "_frequency_hz,line" + n + "_amplitude_percent";
    }
    return header + ",revolution_hz,once_per_revolution_percent\n";
}

void appendRow(std::string& table, const RecordingMeasurement& recording,
               const ChannelMeasurement& channel, const Figures& figures) {
    std::vector<std::string> fields = {
        csvField(recording.path),
        std::to_string(recording.format.sampleRate),
        std::to_string(channel.channel + 1),
        csvNumber(figures.startSeconds),
        csvNumber(figures.endSeconds),
        csvNumber(figures.meanFrequencyHz),
        csvNumber(figures.nominalFrequencyHz),
        csvNumber(figures.speedErrorPercent),
        csvNumber(figures.driftSpanPercent),
        csvNumber(figures.driftRmsPercent),
        csvNumber(figures.weightedPeak2SigmaPercent),
        csvNumber(figures.unweightedPeak2SigmaPercent),
        csvNumber(figures.weightedRmsPercent),
        csvNumber(figures.wowRmsPercent),
        csvNumber(figures.flutterRmsPercent),
    };
    for (std::size_t line = 0; line < kLinesPerRow; ++line) {
        if (line < figures.spectrumPeaks.size()) {
            fields.push_back(csvNumber(figures.spectrumPeaks[line].frequencyHz));
            fields.push_back(csvNumber(figures.spectrumPeaks[line].amplitudePercent));
        } else {
            fields.insert(fields.end(), 2, std::string{});
        }
    }
    fields.push_back(csvNumber(figures.revolutionHz));
    fields.push_back(csvNumber(figures.oncePerRevolutionPercent));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        table += fields[i];
        table += i + 1 < fields.size() ? ',' : '\n';
    }
}

template <typename RowsOf>
std::string table(std::span<const RecordingMeasurement> recordings, RowsOf rowsOf) {
    std::string text = tableHeader();
    for (const RecordingMeasurement& recording : recordings) {
        for (const ChannelMeasurement& channel : recording.channels) {
            for (const Figures& figures : rowsOf(channel)) {
                appendRow(text, recording, channel, figures);
            }
        }
    }
    return text;
}

void writeFigures(JsonWriter& json, const Figures& figures) {
    json.beginObject();
    json.key("start_s");
    json.number(figures.startSeconds);
    json.key("end_s");
    json.number(figures.endSeconds);
    json.key("mean_frequency_hz");
    json.number(figures.meanFrequencyHz);
    json.key("nominal_frequency_hz");
    json.number(figures.nominalFrequencyHz);
    json.key("speed_error_percent");
    json.number(figures.speedErrorPercent);
    json.key("drift_span_percent");
    json.number(figures.driftSpanPercent);
    json.key("drift_rms_percent");
    json.number(figures.driftRmsPercent);
    json.key("weighted_peak_2sigma_percent");
    json.number(figures.weightedPeak2SigmaPercent);
    json.key("unweighted_peak_2sigma_percent");
    json.number(figures.unweightedPeak2SigmaPercent);
    json.key("weighted_rms_percent");
    json.number(figures.weightedRmsPercent);
    json.key("wow_rms_percent");
    json.number(figures.wowRmsPercent);
    json.key("flutter_rms_percent");
    json.number(figures.flutterRmsPercent);
    json.key("spectrum_peaks");
    json.beginArray();
    for (const SpectrumPeak& peak : figures.spectrumPeaks) {
        json.beginObject();
        json.key("frequency_hz");
        json.number(peak.frequencyHz);
        json.key("amplitude_percent");
        json.number(peak.amplitudePercent);
        json.endObject();
    }
    json.endArray();
    json.key("once_per_revolution_percent");
    json.number(figures.oncePerRevolutionPercent);
    json.endObject();
}

}  // namespace

std::string summaryTable(std::span<const RecordingMeasurement> recordings) {
    return table(recordings, [](const ChannelMeasurement& channel) -> const std::vector<Figures>& {
        return channel.segments;
    });
}

std::string timelineTable(std::span<const RecordingMeasurement> recordings) {
    return table(recordings, [](const ChannelMeasurement& channel) -> const std::vector<Figures>& {
        return channel.timeline;
    });
}

std::string summaryJson(std::span<const RecordingMeasurement> recordings) {
    JsonWriter json;
    json.beginObject();
    json.key("files");
    json.beginArray();
    for (const RecordingMeasurement& recording : recordings) {
        json.beginObject();
        json.key("path");
        json.string(recording.path);
        json.key("sample_rate_hz");
        json.integer(recording.format.sampleRate);
        json.key("channels");
        json.beginArray();
        for (const ChannelMeasurement& channel : recording.channels) {
            json.beginObject();
            json.key("channel");
            json.integer(channel.channel + 1);
            json.key("segments");
            json.beginArray();
            for (const Figures& segment : channel.segments) {
                writeFigures(json, segment);
            }
            json.endArray();
            json.endObject();
        }
        json.endArray();
        json.endObject();
    }
    json.endArray();
    json.endObject();
    return json.finish();
}

}  // namespace vorelspin::meter
