// The plot document is Veusz's own command language: Python calls that build
// the datasets and the widget tree. The data go inline (ImportString and
// SetDataText), so the document is one file that opens wherever it is moved.
#include "meter/report/plot_document.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

#include "files/open_file.h"
#include "meter/report/console_report.h"
#include "meter/report/number_text.h"
#include "meter/report/utf8_text.h"

namespace vorelspin::meter {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRawColour = "#1f5fbf";
constexpr std::string_view kWeightedColour = "#c0392b";
constexpr std::string_view kRmsColour = "#2e8b57";
// Below the slowest drift the meter reads (0.05 Hz), so a log axis shows it.
constexpr double kSpectrumMinimumHz = 0.05;

// The inside of a Python string literal. Everything outside printable ASCII
// is written as a \u or \U escape, so the document is plain ASCII whatever the
// file names hold (a newline included); bytes that are not UTF-8 become U+FFFD.
std::string escapedAscii(std::string_view text) {
    std::string literal;
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text[0]);
        if (c == '\\' || c == '\'') {
            literal += '\\';
            literal += static_cast<char>(c);
            text.remove_prefix(1);
            continue;
        }
        if (c >= 0x20 && c < 0x7F) {
            literal += static_cast<char>(c);
            text.remove_prefix(1);
            continue;
        }
        const std::size_t length = utf8SequenceLength(text);
        const char32_t codePoint = length == 0 ? kReplacementCodePoint : decodeUtf8(text, length);
        char escape[16];
        std::snprintf(escape, sizeof escape, codePoint > 0xFFFF ? "\\U%08x" : "\\u%04x",
                      static_cast<unsigned>(codePoint));
        literal += escape;
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return literal;
}

std::string pythonString(std::string_view text) {
    return "u'" + escapedAscii(text) + "'";
}

// Veusz reads a label as LaTeX-like markup (_ is a subscript, ^ a power):
// its own escapes keep a file name as it is.
std::string veuszLabel(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '\\') {
            escaped += "{\\backslash}";
        } else if (std::string_view{"_^[]{}"}.find(c) != std::string_view::npos) {
            escaped += '\\';
            escaped += c;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

class Document {
  public:
    // A line of the document as it is: a command or a comment.
    void verbatim(std::string_view text) {
        text_ += text;
        text_ += '\n';
    }

    void set(std::string_view setting, std::string_view value) {
        text_ += "Set('";
        text_ += setting;
        text_ += "', ";
        text_ += value;
        text_ += ")\n";
    }

    void setText(std::string_view setting, std::string_view value) {
        set(setting, pythonString(value));
    }

    void add(std::string_view type, std::string_view name) {
        text_ += "Add('";
        text_ += type;
        text_ += "', name='";
        text_ += name;
        text_ += "', autoadd=False)\nTo('";
        text_ += name;
        text_ += "')\n";
    }

    void up() { verbatim("To('..')"); }

    // Non-finite values go in as "nan", which Veusz reads as a gap.
    void numbers(const std::string& name, const std::vector<double>& values) {
        text_ += "ImportString(u'" + name + "(numeric)','''\n";
        for (const double value : values) {
            const std::string digits = shortestText(value);
            text_ += digits.empty() ? std::string{"nan"} : digits;
            text_ += '\n';
        }
        text_ += "''')\n";
    }

    void texts(const std::string& name, const std::vector<std::string>& values) {
        text_ += "SetDataText(u'" + name + "', [";
        for (std::size_t i = 0; i < values.size(); ++i) {
            text_ += i == 0 ? "" : ", ";
            text_ += pythonString(values[i]);
        }
        text_ += "])\n";
    }

    std::string take() { return std::move(text_); }

  private:
    std::string text_;
};

void addPage(Document& document, const std::string& name, const std::string& title) {
    document.verbatim("To('/')");
    document.add("page", name);
    document.set("width", "'28cm'");
    document.set("height", "'16cm'");
    document.add("label", "title");
    document.setText("label", veuszLabel(title));
    document.set("xPos", "[0.5]");
    document.set("yPos", "[0.96]");
    document.set("alignHorz", "'centre'");
    document.set("alignVert", "'top'");
    document.set("Text/size", "'14pt'");
    document.set("Text/bold", "True");
    document.up();
}

// A grid of `rows` graphs under the title; each graph is added by addGraph.
void addGrid(Document& document, int rows) {
    document.add("grid", "grid");
    document.set("rows", std::to_string(rows));
    document.set("columns", "1");
    document.set("topMargin", "'1.2cm'");
    document.set("bottomMargin", "'0cm'");
    document.set("leftMargin", "'0cm'");
    document.set("rightMargin", "'0cm'");
}

struct Axis {
    std::string label;
    bool log = false;
    std::optional<double> minimum;
    // Headroom above the data, so that a line's marker and label at the top
    // of the range stay inside the frame.
    bool headroom = false;
};

Axis linearAxis(std::string label, std::optional<double> minimum = std::nullopt) {
    return {std::move(label), false, minimum, false};
}

void addAxis(Document& document, const std::string& name, const Axis& axis) {
    document.add("axis", name);
    document.setText("label", axis.label);
    if (name == "y") {
        document.set("direction", "'vertical'");
    }
    document.set("GridLines/hide", "False");
    if (axis.log) {
        document.set("log", "True");
        document.set("TickLabels/format", "'%Vg'");
        document.set("MinorGridLines/hide", "False");
    }
    if (axis.minimum) {
        document.set("min", shortestText(*axis.minimum));
    }
    if (axis.headroom) {
        document.set("autoRange", "'+15%'");
    }
    document.up();
}

// A graph alone on its page leaves room for the page's title; one in a grid
// has the grid's margin above it.
enum class Placement { alone, inGrid };

void beginGraph(Document& document, const std::string& name, const Axis& x, const Axis& y,
                Placement placement = Placement::inGrid) {
    document.add("graph", name);
    document.set("leftMargin", "'2.4cm'");
    document.set("rightMargin", "'0.8cm'");
    document.set("topMargin", placement == Placement::alone ? "'2.3cm'" : "'0.8cm'");
    document.set("bottomMargin", "'1.4cm'");
    addAxis(document, "x", x);
    addAxis(document, "y", y);
}

// Timeline curves mark their points: a recording of one window has no line.
enum class Points { hidden, marked };

void addCurve(Document& document, const std::string& name, const std::string& xData,
              const std::string& yData, std::string_view colour, const std::string& key,
              Points points = Points::hidden) {
    document.add("xy", name);
    document.setText("xData", xData);
    document.setText("yData", yData);
    if (points == Points::marked) {
        document.set("marker", "'circle'");
        document.set("markerSize", "'3pt'");
        document.setText("MarkerFill/color", colour);
    } else {
        document.set("marker", "'none'");
    }
    document.setText("key", key);
    document.setText("PlotLine/color", colour);
    document.set("PlotLine/width", "'1.1pt'");
    document.up();
}

// The key sits in the margin above the frame, in one row, clear of the data.
void addKey(Document& document, int columns) {
    document.add("key", "key");
    document.set("horzPosn", "'right'");
    document.set("vertPosn", "'manual'");
    document.set("vertManual", "1.0");
    document.set("columns", std::to_string(columns));
    document.set("Border/hide", "True");
    document.set("Background/hide", "True");
    document.up();
}

std::vector<double> column(const std::vector<Figures>& rows, double (*of)(const Figures&)) {
    std::vector<double> values;
    values.reserve(rows.size());
    for (const Figures& row : rows) {
        values.push_back(of(row));
    }
    return values;
}

// The trace's four bands with a gap (a point of nan, which Veusz draws as
// none) between one segment's plot intervals and the next's, so that the
// time between two segments, which holds no measured tone, is no ramp.
struct GappedTrace {
    std::vector<double> time, rawHigh, rawLow, weightedHigh, weightedLow;

    GappedTrace(const PlotTrace& trace, const std::vector<Figures>& segments) {
        std::size_t segment = 0;
        for (std::size_t i = 0; i < trace.timeSeconds.size(); ++i) {
            const double t = trace.timeSeconds[i];
            bool passedAnEnd = false;
            while (segment + 1 < segments.size() && t > segments[segment].endSeconds) {
                ++segment;
                passedAnEnd = true;
            }
            if (passedAnEnd && i > 0) {
                push(std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
            }
            push(t, trace.unweightedHighPercent[i], trace.unweightedLowPercent[i],
                 trace.weightedHighPercent[i], trace.weightedLowPercent[i]);
        }
    }

  private:
    void push(double t, double uh, double ul, double wh, double wl) {
        time.push_back(t);
        rawHigh.push_back(uh);
        rawLow.push_back(ul);
        weightedHigh.push_back(wh);
        weightedLow.push_back(wl);
    }
};

// Points marked alone, without a line between them.
void styleMarks(Document& document, const std::string& marker) {
    document.set("marker", marker);
    document.set("markerSize", "'5pt'");
    document.set("PlotLine/hide", "True");
    document.setText("MarkerFill/color", kWeightedColour);
}

// The dropouts bridged in the channel's segments, marked on the zero line of
// the raw deviation where each starts: the trace runs on a line across them.
void addDropoutMarks(Document& document, const std::string& suffix,
                     const ChannelMeasurement& channel) {
    std::vector<double> starts;
    for (const Figures& segment : channel.segments) {
        for (const Dropout& dropout : segment.dropouts) {
            starts.push_back(dropout.startSeconds);
        }
    }
    if (starts.empty()) {
        return;
    }
    document.numbers("dropoutTime" + suffix, starts);
    document.numbers("dropoutLevel" + suffix, std::vector<double>(starts.size(), 0.0));
    document.add("xy", "dropouts");
    document.setText("xData", "dropoutTime" + suffix);
    document.setText("yData", "dropoutLevel" + suffix);
    styleMarks(document, "'triangledown'");
    document.setText("key", "Dropouts");
    document.up();
}

// Each band drawn as its least and greatest value per plot interval: a long
// trace shows every kept sample's reach, not points stepping over them.
void addDeviationPage(Document& document, const std::string& suffix, const std::string& heading,
                      const ChannelMeasurement& channel, const PlotSeries& plot) {
    const GappedTrace trace(plot.trace, channel.segments);
    document.numbers("time" + suffix, trace.time);
    document.numbers("rawHigh" + suffix, trace.rawHigh);
    document.numbers("rawLow" + suffix, trace.rawLow);
    document.numbers("weightedHigh" + suffix, trace.weightedHigh);
    document.numbers("weightedLow" + suffix, trace.weightedLow);
    addPage(document, "deviation" + suffix, heading + ": speed deviation against time");
    addGrid(document, 2);
    beginGraph(document, "raw", linearAxis("Time (s)"), linearAxis("Raw deviation (%)"));
    addCurve(document, "rawHigh", "time" + suffix, "rawHigh" + suffix, kRawColour, "Raw, highest");
    addCurve(document, "rawLow", "time" + suffix, "rawLow" + suffix, kRawColour, "Raw, lowest");
    addDropoutMarks(document, suffix, channel);
    document.up();
    beginGraph(document, "weighted", linearAxis("Time (s)"), linearAxis("Weighted deviation (%)"));
    addCurve(document, "weightedHigh", "time" + suffix, "weightedHigh" + suffix, kWeightedColour,
             "Weighted, highest");
    addCurve(document, "weightedLow", "time" + suffix, "weightedLow" + suffix, kWeightedColour,
             "Weighted, lowest");
    document.up();
}

// The strongest lines of the segment whose spectrum is drawn, marked and
// labelled with their frequency, and the part they are a line of: another
// segment's lines would stand on a spectrum that is not theirs, their labels
// on top of this one's.
void addSpectrumPage(Document& document, const std::string& suffix, const std::string& heading,
                     const ChannelMeasurement& channel, const PlotSeries& plot) {
    std::vector<double> lineHz;
    std::vector<double> linePercent;
    std::vector<std::string> lineLabels;
    if (plot.spectrumSegment < channel.segments.size()) {
        for (const SpectrumPeak& peak : channel.segments[plot.spectrumSegment].spectrumPeaks) {
            lineHz.push_back(peak.frequencyHz);
            linePercent.push_back(peak.amplitudePercent);
            lineLabels.push_back(fixedText(peak.frequencyHz, 2) + " Hz" +
                                 (peak.part.empty() ? std::string{} : " " + peak.part));
        }
    }
    document.numbers("spectrumHz" + suffix, plot.spectrumFrequencyHz);
    document.numbers("spectrumPercent" + suffix, plot.spectrumAmplitudePercent);
    document.numbers("lineHz" + suffix, lineHz);
    document.numbers("linePercent" + suffix, linePercent);
    document.texts("lineLabel" + suffix, lineLabels);
    addPage(document, "spectrum" + suffix, heading + ": spectrum of the speed deviation");
    beginGraph(document, "graph",
               Axis{"Modulation frequency (Hz)", true, kSpectrumMinimumHz, false},
               Axis{"Peak amplitude (%)", false, 0.0, true}, Placement::alone);
    addCurve(document, "spectrum", "spectrumHz" + suffix, "spectrumPercent" + suffix, kRawColour,
             "Spectrum");
    document.add("xy", "lines");
    document.setText("xData", "lineHz" + suffix);
    document.setText("yData", "linePercent" + suffix);
    document.setText("labels", "lineLabel" + suffix);
    styleMarks(document, "'circle'");
    document.set("Label/posnVert", "'top'");
    document.set("Label/size", "'10pt'");
    document.setText("key", "Strongest lines");
    document.up();
    addKey(document, 2);
}

// One point per window, at the window's middle.
void addTimelinePage(Document& document, const std::string& suffix, const std::string& heading,
                     const std::vector<Figures>& timeline) {
    document.numbers("windowTime" + suffix, column(timeline, [](const Figures& f) {
                         return (f.startSeconds + f.endSeconds) / 2.0;
                     }));
    document.numbers("windowWeighted" + suffix, column(timeline, [](const Figures& f) {
                         return f.weightedPeak2SigmaPercent;
                     }));
    document.numbers("windowUnweighted" + suffix, column(timeline, [](const Figures& f) {
                         return f.unweightedPeak2SigmaPercent;
                     }));
    document.numbers("windowWrms" + suffix,
                     column(timeline, [](const Figures& f) { return f.weightedRmsPercent; }));
    document.numbers("windowSpeed" + suffix,
                     column(timeline, [](const Figures& f) { return f.speedErrorPercent; }));
    addPage(document, "timeline" + suffix, heading + ": figures per window");
    addGrid(document, 2);
    // Headroom on both axes keeps the first, last and highest points whole.
    const Axis windowAxis{"Middle of the window (s)", false, std::nullopt, true};
    beginGraph(document, "peaks", windowAxis, Axis{"Wow and flutter (%)", false, 0.0, true});
    addCurve(document, "weighted", "windowTime" + suffix, "windowWeighted" + suffix,
             kWeightedColour, "Weighted 2 sigma", Points::marked);
    addCurve(document, "unweighted", "windowTime" + suffix, "windowUnweighted" + suffix, kRawColour,
             "Unweighted 2 sigma (0.5-200 Hz)", Points::marked);
    addCurve(document, "wrms", "windowTime" + suffix, "windowWrms" + suffix, kRmsColour, "WRMS",
             Points::marked);
    addKey(document, 3);
    document.up();
    beginGraph(document, "speed", windowAxis, Axis{"Speed error (%)", false, std::nullopt, true});
    addCurve(document, "speed", "windowTime" + suffix, "windowSpeed" + suffix, kRawColour,
             "Speed error", Points::marked);
    document.up();
}

}  // namespace

std::vector<std::string> plotDocumentPaths(const std::string& directory,
                                           const std::vector<std::string>& recordingPaths) {
    std::vector<std::string> paths;
    std::map<std::string, int> uses;
    for (const std::string& recording : recordingPaths) {
        std::string stem = files::utf8FromPath(files::pathFromUtf8(recording).stem());
        if (stem.empty()) {
            stem = "recording";
        }
        const int use = ++uses[stem];
        const std::string name = use == 1 ? stem : stem + "-" + std::to_string(use);
        paths.push_back(files::utf8FromPath(files::pathFromUtf8(directory) /
                                            files::pathFromUtf8(name + ".vsz")));
    }
    return paths;
}

std::string plotDocument(const RecordingMeasurement& recording) {
    Document document;
    document.verbatim("# vorelspin-meter plot of " + escapedAscii(recording.path));
    document.verbatim("# Deviations in percent of the mean tone frequency; positive is fast.");
    document.set("StyleSheet/Font/font", "'Sans'");
    document.set("StyleSheet/Font/size", "'11pt'");
    document.set("StyleSheet/Line/width", "'1pt'");
    const std::string fileName =
        files::utf8FromPath(files::pathFromUtf8(recording.path).filename());
    for (const ChannelMeasurement& channel : recording.channels) {
        const std::string suffix = "Channel" + std::to_string(channel.channel + 1);
        const std::string heading =
            fileName + ", " + channelName(channel.channel, recording.format.channelCount);
        if (channel.plot) {
            addDeviationPage(document, suffix, heading, channel, *channel.plot);
            addSpectrumPage(document, suffix, heading, channel, *channel.plot);
        }
        if (!channel.timeline.empty()) {
            addTimelinePage(document, suffix, heading, channel.timeline);
        }
    }
    document.verbatim("To('/')");
    return document.take();
}

}  // namespace vorelspin::meter
