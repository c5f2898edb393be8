// The HTML report's plots: inline SVG drawn from data already reduced to one
// value range per pixel column, with axes at round values and text labels
// placed so that no two overlap. Nothing here knows about wow and flutter;
// html_report decides what is plotted.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorelspin::meter {

// `text` escaped for HTML and SVG, in element text and in quoted attributes
// alike: & < > " ' as entities, bytes that are not UTF-8 (a Linux file name
// may hold any) and control characters as U+FFFD.
std::string markupText(std::string_view text);

// --- Ticks -----------------------------------------------------------------

// At most this many labelled ticks on an axis: about one per 80 pixels
// across and one per 30 up.
inline constexpr std::size_t kMostXTicks = 10;
inline constexpr std::size_t kMostYTicks = 6;

// The step of at most `most` ticks over `span`: 1, 2 or 5 times a power of
// ten, so that every tick reads as a round number.
double roundStep(double span, std::size_t most);

// The multiples of roundStep(high - low, most) from low to high, both ends
// included when they are multiples. Empty for a range that is not finite or
// not increasing.
std::vector<double> linearTicks(double low, double high, std::size_t most);

// The multiples of `step` from low to high; empty for a range or a step
// that is not finite and increasing, or that would make over a thousand.
std::vector<double> ticksEvery(double low, double high, double step);

// 1, 2 and 5 times each power of ten from low to high (both above zero).
std::vector<double> logTicks(double low, double high);

// The digits after the point that a tick at `step` needs: 0.25 needs 2 and
// 5000 none.
int tickDecimals(double step);

// [low, high] widened to the multiples of its round step, with room made
// around a flat or empty range, so that the frame ends at round values.
struct AxisRange {
    double low = 0.0;
    double high = 1.0;
};
AxisRange roundRange(double low, double high, std::size_t most);

// --- Label boxes -----------------------------------------------------------

// A fixed estimate of a character's advance, in ems, at or above that of the
// widest digits of the usual sans-serif faces (DejaVu Sans: 0.64): boxes
// estimated with it contain what the browser draws, so labels kept apart
// here are apart on the page.
inline constexpr double kCharacterWidthEm = 0.66;

struct TextBox {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

enum class TextAnchor { start, middle, end };

// The box of `text` drawn at `fontPixels` with its baseline at y and its
// anchor at x.
TextBox textBox(double x, double y, std::string_view text, double fontPixels, TextAnchor anchor);

bool boxesOverlap(const TextBox& a, const TextBox& b);

// Labels claim room in the order they are placed; a label that would cover
// one placed before moves to its next candidate position, and is dropped
// when it has none left.
class LabelPlacer {
  public:
    // The index of the first candidate that collides with nothing placed
    // (and lies inside `bounds`), now placed; empty when each collides.
    std::optional<std::size_t> place(std::span<const TextBox> candidates);
    void setBounds(const TextBox& bounds) { bounds_ = bounds; }

  private:
    std::optional<TextBox> bounds_;
    std::vector<TextBox> placed_;
};

// --- Columns ---------------------------------------------------------------

// The values that fell into one pixel column.
struct ColumnRange {
    double low = 0.0;
    double high = 0.0;
    std::size_t count = 0;
};

// The minimum and maximum of y over the points whose x falls into each of
// `columns` equal columns of [xLow, xHigh); a column no point fell into is
// empty, which the plot leaves blank (a gap between segments stays a gap).
// Points with a non-finite x or y, or x outside the range, are left out.
std::vector<std::optional<ColumnRange>> minMaxColumns(std::span<const double> x,
                                                      std::span<const double> y, double xLow,
                                                      double xHigh, std::size_t columns);

// The column of [low, high) split into `columns` that `value` falls into;
// empty outside the range and for a value that is not finite.
std::optional<std::size_t> columnOf(double value, double low, double high, std::size_t columns);

// --- The plot --------------------------------------------------------------

struct PlotAxis {
    std::string title;  // with its unit, "Time (s)"
    AxisRange range;
    bool log = false;
};

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
};

struct LegendEntry {
    std::string text;
    std::string colour;
};

class SvgPlot {
  public:
    // The frame's inner width is kPlotColumns pixels: one column each.
    static constexpr std::size_t kPlotColumns = 800;

    SvgPlot(std::string label, PlotAxis x, PlotAxis y, double height = 260.0);

    // The linear x axis' ticks at multiples of `step` instead of a round
    // step of its own (45 degrees on an angle axis).
    void setXTickStep(double step) { xTickStep_ = step; }
    // A vertical bar per column from its low to its high (from the axis'
    // zero, or its bottom, to the high when `fromBase`), titled by `title`.
    void columnBars(std::span<const std::optional<ColumnRange>> columns, std::string_view colour,
                    bool fromBase,
                    const std::function<std::string(std::size_t, const ColumnRange&)>& title);
    // A line through the points; a non-finite y breaks it.
    void polyline(std::span<const PlotPoint> points, std::string_view colour, double width,
                  double opacity);
    // A dot with its value on hover and, when `label` is given, a label
    // beside it (dropped if there is no room).
    void marker(PlotPoint at, std::string_view colour, const std::string& title,
                const std::string& label = {});
    // A small dot that only carries its value on hover, for lines whose
    // points have no marks of their own.
    void hoverDot(PlotPoint at, std::string_view colour, const std::string& title);
    // A vertical line across the frame, labelled at its top.
    void verticalLine(double x, std::string_view colour, const std::string& label);
    void legend(std::span<const LegendEntry> entries);

    // The <svg> element. Axes and their labels claim their room first, then
    // the data's labels in the order they were added.
    std::string finish();

    double xPixel(double x) const;
    double yPixel(double y) const;

  private:
    struct PendingLabel {
        std::vector<TextBox> candidates;
        // For each candidate: where the text is anchored, and how.
        std::vector<PlotPoint> anchors;
        std::vector<TextAnchor> textAnchors;
        std::string text;
    };

    std::vector<std::string> yTickLabels() const;
    void drawAxes();
    void addText(double x, double y, const std::string& text, TextAnchor anchor,
                 std::string_view className);

    std::string label_;
    PlotAxis x_;
    PlotAxis y_;
    double height_;
    std::optional<double> xTickStep_;
    double left_ = 0.0;
    double width_ = 0.0;
    std::string data_;
    std::string texts_;
    std::vector<PendingLabel> pending_;
    LabelPlacer placer_;
};

// A number as hover text and labels print it: four significant digits.
std::string compactNumber(double value);

}  // namespace vorelspin::meter
