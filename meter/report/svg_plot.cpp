// The SVG plots. Coordinates are written to a tenth of a pixel: finer digits
// only make the report longer. Every column, dot and line carries its value
// as a <title>, which the browser shows on hover without any script.
#include "meter/report/svg_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "meter/report/utf8_text.h"

namespace vorelspin::meter {
namespace {

// The frame inside the picture: room on the left for the y ticks and the
// axis title, at the top for the legend, at the bottom for the x ticks and
// title.
constexpr double kLeft = 74.0;
constexpr double kRight = 26.0;
// The y tick labels end this far left of the frame; left of their widest
// stands the turned axis title, in this much room.
constexpr double kTickLabelGap = 7.0;
constexpr double kYTitleRoom = 26.0;
constexpr double kTop = 26.0;
constexpr double kBottom = 48.0;
// The x tick labels' baseline below the frame: low enough that the lowest y
// label ("0", at the frame's corner) keeps its room beside the first of them.
constexpr double kXTickBaseline = 21.0;
constexpr double kTickFontPixels = 11.0;
constexpr double kTitleFontPixels = 12.0;
constexpr double kLabelFontPixels = 11.0;
// Room kept around every label's box, so that two labels never touch.
constexpr double kLabelPadding = 1.5;
// A baseline sits this far into a line's height: the box runs from the
// ascender above it to the descender below (DejaVu Sans: 0.93 and 0.24 em).
constexpr double kAscentEm = 0.95;
constexpr double kDescentEm = 0.26;
// Far more multiples than any axis shows: a range whose step would make more
// is no range to label (and the count must fit an integer).
constexpr double kMostMultiples = 1000.0;
// A spectrum spans three and a half decades; twelve are no plot to label.
constexpr double kMostDecades = 12.0;

std::string pixels(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        const std::size_t length = utf8SequenceLength(text);
        text.remove_prefix(length == 0 ? 1 : length);
        ++count;
    }
    return count;
}

const char* anchorName(TextAnchor anchor) {
    switch (anchor) {
        case TextAnchor::start:
            return "start";
        case TextAnchor::end:
            return "end";
        case TextAnchor::middle:
            break;
    }
    return "middle";
}

std::string tickText(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result = text;
    if (result.find_first_not_of("-0.") == std::string::npos) {
        return std::string{"0"};
    }
    return result;
}

}  // namespace

std::string markupText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = utf8SequenceLength(text);
        const auto c = static_cast<unsigned char>(text[0]);
        if (length == 0 || (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            escaped += "\uFFFD";
            text.remove_prefix(length == 0 ? 1 : length);
            continue;
        }
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return escaped;
}

double roundStep(double span, std::size_t most) {
    if (!(span > 0.0) || !std::isfinite(span) || most == 0) {
        return 1.0;
    }
    const double rough = span / static_cast<double>(most);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough * (1.0 - 1e-9)) {
            return factor * power;
        }
    }
    return 10.0 * power;
}

std::vector<double> ticksEvery(double low, double high, double step) {
    std::vector<double> ticks;
    if (!std::isfinite(low) || !std::isfinite(high) || !(high > low) || !(step > 0.0)) {
        return ticks;
    }
    // A tolerance of a millionth of a step keeps an end that is a multiple
    // but came out a rounding error short.
    const double first = std::ceil(low / step - 1e-6);
    const double last = std::floor(high / step + 1e-6);
    if (!(last - first >= 0.0 && last - first < kMostMultiples)) {
        return ticks;
    }
    // Counted in integers: past 2^53 a double plus one is the same double.
    const auto count = static_cast<int>(last - first);
    for (int k = 0; k <= count; ++k) {
        ticks.push_back((first + k) * step);
    }
    return ticks;
}

std::vector<double> linearTicks(double low, double high, std::size_t most) {
    if (!std::isfinite(low) || !std::isfinite(high) || !(high > low)) {
        return {};
    }
    return ticksEvery(low, high, roundStep(high - low, most));
}

std::vector<double> logTicks(double low, double high) {
    std::vector<double> ticks;
    if (!(low > 0.0) || !std::isfinite(high) || !(high > low)) {
        return ticks;
    }
    const double firstDecade = std::floor(std::log10(low));
    const double lastDecade = std::floor(std::log10(high));
    if (!(lastDecade - firstDecade < kMostDecades)) {
        return ticks;
    }
    for (double decade = firstDecade; decade <= lastDecade; decade += 1.0) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            const double value = factor * std::pow(10.0, decade);
            if (value >= low * (1.0 - 1e-9) && value <= high * (1.0 + 1e-9)) {
                ticks.push_back(value);
            }
        }
    }
    return ticks;
}

int tickDecimals(double step) {
    if (!(step > 0.0) || !std::isfinite(step) || step >= 1.0) {
        return 0;
    }
    // 0.25 is 2.5 tenths: one more digit than its power of ten.
    const double digits = -std::floor(std::log10(step) + 1e-9);
    const double mantissa = step * std::pow(10.0, digits);
    const double decimals = std::abs(mantissa - std::round(mantissa)) > 1e-6 ? digits + 1 : digits;
    return static_cast<int>(std::clamp(decimals, 0.0, 12.0));
}

AxisRange roundRange(double low, double high, std::size_t most) {
    if (!std::isfinite(low) || !std::isfinite(high) || low > high) {
        return {};
    }
    if (high == low) {
        // Room around a flat line: a tenth of its value, or one unit at zero.
        const double room = low == 0.0 ? 1.0 : std::abs(low) / 10.0;
        low -= room;
        high += room;
    }
    const double step = roundStep(high - low, most);
    return {std::floor(low / step + 1e-9) * step, std::ceil(high / step - 1e-9) * step};
}

TextBox textBox(double x, double y, std::string_view text, double fontPixels, TextAnchor anchor) {
    const double width = static_cast<double>(characterCount(text)) * kCharacterWidthEm * fontPixels;
    double left = x;
    if (anchor == TextAnchor::middle) {
        left = x - width / 2.0;
    } else if (anchor == TextAnchor::end) {
        left = x - width;
    }
    return {left - kLabelPadding, y - kAscentEm * fontPixels - kLabelPadding,
            left + width + kLabelPadding, y + kDescentEm * fontPixels + kLabelPadding};
}

bool boxesOverlap(const TextBox& a, const TextBox& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::optional<std::size_t> LabelPlacer::place(std::span<const TextBox> candidates) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const TextBox& box = candidates[i];
        if (bounds_ && (box.left < bounds_->left || box.right > bounds_->right ||
                        box.top < bounds_->top || box.bottom > bounds_->bottom)) {
            continue;
        }
        const bool free = std::none_of(placed_.begin(), placed_.end(), [&](const TextBox& other) {
            return boxesOverlap(box, other);
        });
        if (free) {
            placed_.push_back(box);
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> columnOf(double value, double low, double high, std::size_t columns) {
    if (columns == 0 || !std::isfinite(value) || !(high > low) || value < low || value >= high) {
        return std::nullopt;
    }
    // In range the quotient is below `columns`, but a range wider than the
    // largest double makes it NaN, and rounding can put a value just below
    // `high` at `columns` itself: both are settled before the conversion.
    const double position = (value - low) / (high - low) * static_cast<double>(columns);
    if (!(position >= 0.0)) {
        return std::nullopt;
    }
    if (!(position < static_cast<double>(columns))) {
        return columns - 1;
    }
    return static_cast<std::size_t>(position);
}

std::vector<std::optional<ColumnRange>> minMaxColumns(std::span<const double> x,
                                                      std::span<const double> y, double xLow,
                                                      double xHigh, std::size_t columns) {
    std::vector<std::optional<ColumnRange>> result(columns);
    const std::size_t count = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::size_t> column = columnOf(x[i], xLow, xHigh, columns);
        if (!column || !std::isfinite(y[i])) {
            continue;
        }
        std::optional<ColumnRange>& range = result[*column];
        if (!range) {
            range = ColumnRange{y[i], y[i], 1};
        } else {
            range->low = std::min(range->low, y[i]);
            range->high = std::max(range->high, y[i]);
            ++range->count;
        }
    }
    return result;
}

std::string compactNumber(double value) {
    if (!std::isfinite(value)) {
        return "n/a";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value == 0.0 ? 0.0 : value);
    return text;
}

SvgPlot::SvgPlot(std::string label, PlotAxis x, PlotAxis y, double height)
    : label_(std::move(label)), x_(std::move(x)), y_(std::move(y)), height_(height) {
    // The frame stays kPlotColumns wide, a pixel a column; the margin grows
    // with the y ticks' widest label (a timeline of steady figures needs
    // five decimals), so that the labels keep clear of the axis title.
    double widest = 0.0;
    for (const std::string& tick : yTickLabels()) {
        const TextBox box = textBox(0.0, 0.0, tick, kTickFontPixels, TextAnchor::end);
        widest = std::max(widest, box.right - box.left);
    }
    left_ = std::max(kLeft, kTickLabelGap + widest + kYTitleRoom);
    width_ = left_ + static_cast<double>(kPlotColumns) + kRight;
    placer_.setBounds({0.0, 0.0, width_, height_});
}

std::vector<std::string> SvgPlot::yTickLabels() const {
    const int decimals = tickDecimals(roundStep(y_.range.high - y_.range.low, kMostYTicks));
    std::vector<std::string> labels;
    for (const double tick : linearTicks(y_.range.low, y_.range.high, kMostYTicks)) {
        labels.push_back(tickText(tick, decimals));
    }
    return labels;
}

double SvgPlot::xPixel(double x) const {
    const double inner = static_cast<double>(kPlotColumns);
    if (!(x_.range.high > x_.range.low)) {
        return NAN;
    }
    if (x_.log) {
        if (!(x > 0.0) || !(x_.range.low > 0.0)) {
            return NAN;
        }
        const double low = std::log10(x_.range.low);
        const double high = std::log10(x_.range.high);
        return left_ + (std::log10(x) - low) / (high - low) * inner;
    }
    return left_ + (x - x_.range.low) / (x_.range.high - x_.range.low) * inner;
}

double SvgPlot::yPixel(double y) const {
    const double bottom = height_ - kBottom;
    if (!(y_.range.high > y_.range.low) || !std::isfinite(y)) {
        return bottom;
    }
    const double pixel =
        bottom - (y - y_.range.low) / (y_.range.high - y_.range.low) * (bottom - kTop);
    // A value beyond the range is drawn at the frame's edge, not outside it.
    return std::clamp(pixel, kTop, bottom);
}

void SvgPlot::columnBars(std::span<const std::optional<ColumnRange>> columns,
                         std::string_view colour, bool fromBase,
                         const std::function<std::string(std::size_t, const ColumnRange&)>& title) {
    if (columns.empty()) {
        return;
    }
    const double width = static_cast<double>(kPlotColumns) / static_cast<double>(columns.size());
    const double base = std::clamp(0.0, y_.range.low, y_.range.high);
    data_ += "<g class=\"columns\" data-columns=\"" + std::to_string(columns.size()) +
             "\" fill=\"" + std::string{colour} + "\" shape-rendering=\"crispEdges\">";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i]) {
            continue;
        }
        const double top = yPixel(columns[i]->high);
        // A column of one value is a pixel high, so that it shows.
        const double bottom = std::max(yPixel(fromBase ? base : columns[i]->low), top + 1.0);
        data_ += "<rect x=\"" + pixels(left_ + static_cast<double>(i) * width) + "\" y=\"" +
                 pixels(top) + "\" width=\"" + pixels(width) + "\" height=\"" +
                 pixels(bottom - top) + "\"><title>" + markupText(title(i, *columns[i])) +
                 "</title></rect>";
    }
    data_ += "</g>";
}

void SvgPlot::polyline(std::span<const PlotPoint> points, std::string_view colour, double width,
                       double opacity) {
    std::string run;
    const auto flush = [&] {
        if (!run.empty()) {
            data_ += "<polyline fill=\"none\" stroke=\"" + std::string{colour} +
                     "\" stroke-width=\"" + pixels(width) + "\" stroke-opacity=\"" +
                     pixels(opacity) + "\" points=\"" + run + "\"/>";
            run.clear();
        }
    };
    for (const PlotPoint& point : points) {
        const double x = xPixel(point.x);
        if (!std::isfinite(point.y) || !std::isfinite(x)) {
            flush();
            continue;
        }
        if (!run.empty()) {
            run += ' ';
        }
        run += pixels(x);
        run += ',';
        run += pixels(yPixel(point.y));
    }
    flush();
}

void SvgPlot::marker(PlotPoint at, std::string_view colour, const std::string& title,
                     const std::string& label) {
    const double x = xPixel(at.x);
    if (!std::isfinite(x) || !std::isfinite(at.y)) {
        return;
    }
    const double y = yPixel(at.y);
    data_ += "<circle cx=\"" + pixels(x) + "\" cy=\"" + pixels(y) + "\" r=\"3\" fill=\"" +
             std::string{colour} + "\"><title>" + markupText(title) + "</title></circle>";
    if (label.empty()) {
        return;
    }
    // Above the dot first, then beside it, then higher up, clear of its
    // neighbours' labels.
    PendingLabel pending{{}, {}, {}, label};
    const std::array<PlotPoint, 6> anchors = {PlotPoint{x, y - 7.0},  PlotPoint{x, y - 21.0},
                                              PlotPoint{x, y - 35.0}, PlotPoint{x, y + 16.0},
                                              PlotPoint{x, y - 49.0}, PlotPoint{x, y - 63.0}};
    for (const PlotPoint& anchor : anchors) {
        pending.anchors.push_back(anchor);
        pending.textAnchors.push_back(TextAnchor::middle);
        pending.candidates.push_back(
            textBox(anchor.x, anchor.y, label, kLabelFontPixels, TextAnchor::middle));
    }
    pending_.push_back(std::move(pending));
}

void SvgPlot::hoverDot(PlotPoint at, std::string_view colour, const std::string& title) {
    const double x = xPixel(at.x);
    if (!std::isfinite(x) || !std::isfinite(at.y)) {
        return;
    }
    data_ += "<circle cx=\"" + pixels(x) + "\" cy=\"" + pixels(yPixel(at.y)) +
             "\" r=\"1.6\" fill=\"" + std::string{colour} + "\"><title>" + markupText(title) +
             "</title></circle>";
}

void SvgPlot::verticalLine(double x, std::string_view colour, const std::string& label) {
    const double pixel = xPixel(x);
    if (!std::isfinite(pixel) || pixel < left_ ||
        pixel > left_ + static_cast<double>(kPlotColumns)) {
        return;
    }
    data_ += "<line x1=\"" + pixels(pixel) + "\" x2=\"" + pixels(pixel) + "\" y1=\"" +
             pixels(kTop) + "\" y2=\"" + pixels(height_ - kBottom) + "\" stroke=\"" +
             std::string{colour} + "\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"><title>" +
             markupText(label) + "</title></line>";
    PendingLabel pending{{}, {}, {}, label};
    for (const double down : {14.0, 30.0, 46.0}) {
        for (const double side : {4.0, -4.0}) {
            const TextAnchor anchor = side > 0.0 ? TextAnchor::start : TextAnchor::end;
            pending.anchors.push_back({pixel + side, kTop + down});
            pending.textAnchors.push_back(anchor);
            pending.candidates.push_back(
                textBox(pixel + side, kTop + down, label, kLabelFontPixels, anchor));
        }
    }
    pending_.push_back(std::move(pending));
}

void SvgPlot::legend(std::span<const LegendEntry> entries) {
    // Right to left from the frame's right edge, in the margin above it.
    double right = left_ + static_cast<double>(kPlotColumns);
    const double baseline = kTop - 9.0;
    std::string items;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const TextBox box =
            textBox(right, baseline, entry->text, kLabelFontPixels, TextAnchor::end);
        const std::array<TextBox, 1> candidate = {box};
        if (!placer_.place(candidate)) {
            continue;
        }
        // The text starts where its estimated box does, the swatch before
        // it: a text narrower than the estimate leaves its room on the right.
        const double start = box.left + kLabelPadding;
        const double swatch = start - 14.0;
        items += "<rect x=\"" + pixels(swatch) + "\" y=\"" + pixels(baseline - 9.0) +
                 "\" width=\"10\" height=\"10\" fill=\"" + entry->colour + "\"/>";
        items += "<text class=\"legend\" x=\"" + pixels(start) + "\" y=\"" + pixels(baseline) +
                 "\">" + markupText(entry->text) + "</text>";
        right = swatch - 12.0;
    }
    texts_ += "<g class=\"legend\">" + items + "</g>";
}

void SvgPlot::addText(double x, double y, const std::string& text, TextAnchor anchor,
                      std::string_view className) {
    texts_ += "<text class=\"" + std::string{className} + "\" x=\"" + pixels(x) + "\" y=\"" +
              pixels(y) + "\" text-anchor=\"" + anchorName(anchor) + "\">" + markupText(text) +
              "</text>";
}

void SvgPlot::drawAxes() {
    const double right = left_ + static_cast<double>(kPlotColumns);
    const double bottom = height_ - kBottom;
    std::string grid;
    std::string axisX = "<g class=\"axis x\">";
    std::string axisY = "<g class=\"axis y\">";
    const auto tickLabel = [&](std::string& axis, double x, double y, const std::string& text,
                               TextAnchor anchor) {
        const std::array<TextBox, 1> box = {textBox(x, y, text, kTickFontPixels, anchor)};
        if (placer_.place(box)) {
            axis += "<text class=\"tick\" x=\"" + pixels(x) + "\" y=\"" + pixels(y) +
                    "\" text-anchor=\"" + anchorName(anchor) + "\">" + markupText(text) + "</text>";
        }
    };
    // The axis titles first: they must stand whatever the ticks do.
    const double titleX = left_ + static_cast<double>(kPlotColumns) / 2.0;
    const std::array<TextBox, 1> xTitle = {
        textBox(titleX, height_ - 8.0, x_.title, kTitleFontPixels, TextAnchor::middle)};
    placer_.place(xTitle);
    axisX += "<text class=\"axis-title\" x=\"" + pixels(titleX) + "\" y=\"" +
             pixels(height_ - 8.0) + "\" text-anchor=\"middle\">" + markupText(x_.title) +
             "</text>";
    // The y title is turned a quarter: its box is the upright one turned.
    const double titleY = (kTop + bottom) / 2.0;
    const TextBox upright = textBox(0.0, 0.0, y_.title, kTitleFontPixels, TextAnchor::middle);
    const std::array<TextBox, 1> yTitle = {TextBox{16.0 + upright.top, titleY + upright.left,
                                                   16.0 + upright.bottom, titleY + upright.right}};
    placer_.place(yTitle);
    axisY += "<text class=\"axis-title\" x=\"16\" y=\"" + pixels(titleY) +
             "\" text-anchor=\"middle\" transform=\"rotate(-90 16 " + pixels(titleY) + ")\">" +
             markupText(y_.title) + "</text>";

    const double xStep =
        xTickStep_ ? *xTickStep_ : roundStep(x_.range.high - x_.range.low, kMostXTicks);
    std::vector<double> xTicks = x_.log ? logTicks(x_.range.low, x_.range.high)
                                        : ticksEvery(x_.range.low, x_.range.high, xStep);
    const int xDecimals = x_.log ? 0 : tickDecimals(xStep);
    if (x_.log) {
        // Powers of ten claim their room before the 2s and 5s between them.
        std::stable_partition(xTicks.begin(), xTicks.end(), [](double value) {
            const double exponent = std::log10(value);
            return std::abs(exponent - std::round(exponent)) < 1e-9;
        });
    }
    for (const double tick : xTicks) {
        const double x = xPixel(tick);
        if (!std::isfinite(x)) {
            continue;
        }
        grid += "<line x1=\"" + pixels(x) + "\" x2=\"" + pixels(x) + "\" y1=\"" + pixels(kTop) +
                "\" y2=\"" + pixels(bottom) + "\"/>";
        axisX += "<line x1=\"" + pixels(x) + "\" x2=\"" + pixels(x) + "\" y1=\"" + pixels(bottom) +
                 "\" y2=\"" + pixels(bottom + 4.0) + "\"/>";
        const int decimals = x_.log ? tickDecimals(tick) : xDecimals;
        tickLabel(axisX, x, bottom + kXTickBaseline, tickText(tick, decimals), TextAnchor::middle);
    }
    const std::vector<double> yTicks = linearTicks(y_.range.low, y_.range.high, kMostYTicks);
    const std::vector<std::string> yLabels = yTickLabels();
    for (std::size_t i = 0; i < yTicks.size(); ++i) {
        const double y = yPixel(yTicks[i]);
        grid += "<line x1=\"" + pixels(left_) + "\" x2=\"" + pixels(right) + "\" y1=\"" +
                pixels(y) + "\" y2=\"" + pixels(y) + "\"/>";
        axisY += "<line x1=\"" + pixels(left_ - 4.0) + "\" x2=\"" + pixels(left_) + "\" y1=\"" +
                 pixels(y) + "\" y2=\"" + pixels(y) + "\"/>";
        tickLabel(axisY, left_ - kTickLabelGap, y + 4.0, yLabels[i], TextAnchor::end);
    }
    data_ = "<rect class=\"frame\" x=\"" + pixels(left_) + "\" y=\"" + pixels(kTop) +
            "\" width=\"" + pixels(static_cast<double>(kPlotColumns)) + "\" height=\"" +
            pixels(bottom - kTop) + "\"/><g class=\"grid\">" + grid + "</g>" + data_;
    texts_ = axisX + "</g>" + axisY + "</g>" + texts_;
}

std::string SvgPlot::finish() {
    std::string legendAndData = std::move(texts_);
    texts_.clear();
    drawAxes();
    texts_ += legendAndData;
    for (const PendingLabel& label : pending_) {
        const std::optional<std::size_t> chosen = placer_.place(label.candidates);
        if (!chosen) {
            continue;
        }
        const PlotPoint anchor = label.anchors[*chosen];
        addText(anchor.x, anchor.y, label.text, label.textAnchors[*chosen], "label");
    }
    const std::string size = "width=\"" + pixels(width_) + "\" height=\"" + pixels(height_) + "\"";
    return "<svg class=\"plot\" viewBox=\"0 0 " + pixels(width_) + " " + pixels(height_) + "\" " +
           size + " role=\"img\" aria-label=\"" + markupText(label_) + "\">" + data_ + texts_ +
           "</svg>";
}

}  // namespace vorelspin::meter
