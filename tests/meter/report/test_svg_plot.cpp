// The pieces of the report's plots: ticks at round values, label boxes that
// keep labels apart, one value range per pixel column, markup escaping.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "meter/report/svg_plot.h"

namespace vorelspin::meter::testing {
namespace {

// One call of linearTicks and the ticks it must return. `most` is a target for the step and not a
// strict ceiling: the loop below accepts one tick more.
struct TickCase {
    double low;
    double high;
    std::size_t most;
    std::vector<double> expected;
};

TEST(PlotTicks, LinearTicksAreRoundMultiplesInsideTheRange) {
    // The step is the span over `most`, taken up to a round value: 0.26 / 6 = 0.043 gives 0.05,
    // and 3600 / 10 = 360 gives 500. Ticks stay inside the range, so the last one there is 3500,
    // not 3600.
    const std::vector<TickCase> cases = {
        {0.0, 1.0, 5, {0.0, 0.2, 0.4, 0.6, 0.8, 1.0}},
        // 28 s of recording over 10 ticks at most: every 5 s, not every 2.81.
        {1.701, 29.799, 10, {5.0, 10.0, 15.0, 20.0, 25.0}},
        {-0.13, 0.13, 6, {-0.1, -0.05, 0.0, 0.05, 0.1}},
        {0.0, 3600.0, 10, {0, 500, 1000, 1500, 2000, 2500, 3000, 3500}},
        {0.0683, 0.0699, 6, {0.0685, 0.069, 0.0695}},
    };
    for (const TickCase& c : cases) {
        const std::vector<double> ticks = linearTicks(c.low, c.high, c.most);
        // The sizes must agree before the loop, which indexes `expected` by the ticks' count.
        ASSERT_EQ(ticks.size(), c.expected.size()) << c.low << " to " << c.high;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_NEAR(ticks[i], c.expected[i], 1e-12) << c.low << " to " << c.high;
        }
        // Five steps of 0.2 from 0 to 1 have six ends, so `most` = 5 yields six ticks.
        EXPECT_LE(ticks.size(), c.most + 1);
    }
}

TEST(PlotTicks, AGivenStepGivesItsMultiples) {
    const std::vector<double> expected = {0, 45, 90, 135, 180, 225, 270, 315, 360};
    // Both ends are included. Multiples of 45 are exact in a double, so plain equality holds here.
    EXPECT_EQ(ticksEvery(0.0, 360.0, 45.0), expected);
    EXPECT_TRUE(ticksEvery(0.0, 360.0, 0.0).empty());
    EXPECT_TRUE(ticksEvery(0.0, 360.0, 0.1).empty());  // 3600 ticks are no axis
}

TEST(PlotTicks, LogTicksAreOneTwoAndFiveOfEachDecade) {
    const std::vector<double> expected = {0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200};
    const std::vector<double> ticks = logTicks(0.1, 200.0);
    ASSERT_EQ(ticks.size(), expected.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // The tolerance scales with the tick, since the values span more than three decades.
        EXPECT_NEAR(ticks[i], expected[i], expected[i] * 1e-12);
    }
    // The range lies between the ticks 0.2 and 0.5, so a valid range can still come back without a
    // tick.
    EXPECT_EQ(logTicks(0.3, 0.45).size(), 0u);
}

TEST(PlotTicks, DecimalsAndRangesFollowTheStep) {
    // 0.25 needs two decimals although its first digit is in the tenths: the count must show the
    // step exactly, not just its magnitude.
    const std::array<std::pair<double, int>, 6> decimals = {
        {{5.0, 0}, {500.0, 0}, {0.1, 1}, {0.25, 2}, {0.05, 2}, {0.0005, 4}}};
    for (const auto& [step, expected] : decimals) {
        EXPECT_EQ(tickDecimals(step), expected) << step;
    }
    // Out to the multiples of the step, 0.05, that the ticks use.
    const AxisRange deviation = roundRange(-0.1237, 0.1301, 6);
    EXPECT_NEAR(deviation.low, -0.15, 1e-12);
    EXPECT_NEAR(deviation.high, 0.15, 1e-12);
    // A flat line gets room on both sides instead of a range of zero.
    const AxisRange flat = roundRange(0.5, 0.5, 6);
    // Equal ends would leave the axis without ticks, as linearTicks returns none for them.
    EXPECT_LT(flat.low, 0.5);
    EXPECT_GT(flat.high, 0.5);
}

TEST(PlotTicks, RangesThatAreNoRangesGiveNoTicks) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(linearTicks(1.0, 1.0, 5).empty());
    EXPECT_TRUE(linearTicks(2.0, 1.0, 5).empty());
    EXPECT_TRUE(linearTicks(0.0, inf, 5).empty());
    EXPECT_TRUE(linearTicks(nan, 1.0, 5).empty());
    // The width, 2e308, overflows a double to infinity. No ticks or a few are both accepted; an
    // endless list is not.
    EXPECT_TRUE(linearTicks(-1e308, 1e308, 5).size() <= 6);
    EXPECT_TRUE(logTicks(0.0, 10.0).empty());
    EXPECT_TRUE(logTicks(1e-300, 1e300).empty());  // too many decades to label
    const AxisRange none = roundRange(nan, 1.0, 5);
    // A comparison with NaN is false, so this also proves that neither end is NaN.
    EXPECT_LT(none.low, none.high);
}

TEST(LabelBoxes, WidthCountsCharactersNotBytes) {
    const TextBox ascii = textBox(0.0, 0.0, "+2s 0.100 %", 11.0, TextAnchor::start);
    const TextBox greek = textBox(0.0, 0.0, "+2\u03C3 0.100 %", 11.0, TextAnchor::start);
    // The sigma takes two bytes in UTF-8 where the s takes one; both strings have eleven
    // characters and must be equally wide.
    EXPECT_DOUBLE_EQ(ascii.right - ascii.left, greek.right - greek.left);
    const TextBox middle = textBox(100.0, 50.0, "1234", 10.0, TextAnchor::middle);
    EXPECT_NEAR((middle.left + middle.right) / 2.0, 100.0, 1e-9);
    EXPECT_GE(middle.right - middle.left, 4 * 10.0 * kCharacterWidthEm);
    // The y given is the baseline and y grows downwards, so the top has the smaller value.
    EXPECT_LT(middle.top, 50.0 - 10.0 * 0.9);  // the ascenders are inside
    EXPECT_GT(middle.bottom, 50.0);            // and the descenders
}

TEST(LabelBoxes, ACollidingLabelMovesOnAndIsDroppedWhenNoPlaceIsFree) {
    LabelPlacer placer;
    placer.setBounds({0.0, 0.0, 200.0, 100.0});
    const TextBox here = textBox(100.0, 50.0, "0.56 Hz 0.080 %", 11.0, TextAnchor::middle);
    const TextBox above = textBox(100.0, 30.0, "0.56 Hz 0.080 %", 11.0, TextAnchor::middle);
    const TextBox outside = textBox(190.0, 50.0, "a long label", 11.0, TextAnchor::start);
    // The two candidates must be apart, or the first label placed would block both.
    ASSERT_FALSE(boxesOverlap(here, above));
    const std::array<TextBox, 2> candidates = {here, above};
    // Candidates are tried in order and the index of the first free one is returned. A placed box
    // stays taken, so the same call gives 0, then 1, then nothing.
    EXPECT_EQ(placer.place(candidates), std::optional<std::size_t>{0});
    EXPECT_EQ(placer.place(candidates), std::optional<std::size_t>{1});
    EXPECT_EQ(placer.place(candidates), std::nullopt);
    const std::array<TextBox, 1> beyond = {outside};
    EXPECT_EQ(placer.place(beyond), std::nullopt);
    // Touching edges do not overlap; a shared pixel does.
    EXPECT_FALSE(boxesOverlap({0, 0, 10, 10}, {10, 0, 20, 10}));
    EXPECT_TRUE(boxesOverlap({0, 0, 10, 10}, {9.5, 9.5, 20, 20}));
}

TEST(PlotColumns, EachColumnHoldsTheMinimumAndMaximumOfItsPoints) {
    // Four columns of one second over [0, 4): points in 0, 1 and 3; none in
    // 2, the gap between two segments.
    const std::vector<double> x = {0.1, 0.5, 0.9, 1.0, 1.99, 3.0, 3.5, 4.0, -0.1};
    // Values pair with `x` by index: the NaN sits at 3.0, and the 99s at 4.0 and -0.1 would show
    // up as a maximum if either point were let in.
    const std::vector<double> y = {1.0, -2.0, 0.5, 7.0, 7.0, NAN, 3.0, 99.0, 99.0};
    const auto columns = minMaxColumns(x, y, 0.0, 4.0, 4);
    ASSERT_EQ(columns.size(), 4u);
    // A column without points is an empty optional, so these are checked before they are
    // dereferenced.
    ASSERT_TRUE(columns[0] && columns[1] && columns[3]);
    EXPECT_EQ(columns[0]->low, -2.0);
    EXPECT_EQ(columns[0]->high, 1.0);
    EXPECT_EQ(columns[0]->count, 3u);
    EXPECT_EQ(columns[1]->low, 7.0);
    EXPECT_EQ(columns[1]->count, 2u);
    EXPECT_FALSE(columns[2]);
    // NaN and the points outside [0, 4) are left out.
    EXPECT_EQ(columns[3]->count, 1u);
    EXPECT_EQ(columns[3]->high, 3.0);
}

TEST(PlotColumns, ValuesThatFitNoColumnAreRefusedBeforeTheyBecomeAnIndex) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Converting NaN or a value too large for the integer type is undefined in C++, so the range
    // check must come first. -1e-300 would truncate to column 0, and 10.0 is the excluded upper
    // end.
    for (const double value : {nan, inf, -inf, 1e300, -1e300, 10.0, -1e-300}) {
        EXPECT_EQ(columnOf(value, 0.0, 10.0, 800), std::nullopt) << value;
    }
    // The largest double below the upper end belongs to the last column; rounding must not lift it
    // to 800, one past the last index.
    EXPECT_EQ(columnOf(std::nextafter(10.0, 0.0), 0.0, 10.0, 800), std::optional<std::size_t>{799});
    EXPECT_EQ(columnOf(5.0, 0.0, 10.0, 0), std::nullopt);
    EXPECT_EQ(columnOf(5.0, 10.0, 10.0, 8), std::nullopt);
    EXPECT_EQ(columnOf(5.0, NAN, 10.0, 8), std::nullopt);
}

TEST(Markup, FileNamesCannotOpenATagOrCloseAnAttribute) {
    // The ampersand is escaped once: replacing it after the others would turn &lt; into &amp;lt;.
    EXPECT_EQ(markupText("take <1> & \"2\" 'b'.wav"),
              "take &lt;1&gt; &amp; &quot;2&quot; &#39;b&#39;.wav");
    // Not UTF-8 and a control character: each becomes U+FFFD, the rest stays.
    EXPECT_EQ(markupText("a\xff\x01z \u00B1"), "a\uFFFD\uFFFDz \u00B1");
}

TEST(SvgPlotText, EveryPlotHasBothAxesTitledAndOnlyItsOwnLabels) {
    SvgPlot plot{"test", {"Time (s)", {0.0, 30.0}, false}, {"Deviation (%)", {-0.1, 0.1}, false}};
    // Three labels at one point: the first above it, the next two higher up.
    for (int i = 0; i < 3; ++i) {
        // All three share one anchor, so each label after the first finds the nearest place taken.
        plot.marker({15.0, 0.0}, "#000", "dot", "label " + std::to_string(i));
    }
    const std::string svg = plot.finish();
    EXPECT_NE(svg.find("<g class=\"axis x\">"), std::string::npos);
    EXPECT_NE(svg.find("<g class=\"axis y\">"), std::string::npos);
    EXPECT_NE(svg.find(">Time (s)</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Deviation (%)</text>"), std::string::npos);
    // The angle brackets make each search match a whole text, so that 30 is not found inside a
    // longer number.
    for (const char* label : {">label 0<", ">label 1<", ">label 2<", ">0.10<", ">-0.10<", ">30<"}) {
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    }
}

}  // namespace
}  // namespace vorelspin::meter::testing
