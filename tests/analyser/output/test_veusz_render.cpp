// Renders the plot document of a real run with the real Veusz: the built
// program and its PolarFooter run on a generated tone, then every page of
// Results/TwoPolars.vsz is exported from an unrelated working folder, to PNG
// to see that it draws, and to SVG with its text kept as text to see that no
// label lands on another and that each page carries its titles and legend.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

namespace fs = std::filesystem;

// The footer lays out four pages: polar plots, spectrum, rate against time,
// histograms.
constexpr int kPageCount = 4;

// ---- Text boxes of an SVG page as Veusz writes it ----
//
// With svgtextastext=True every piece of text is one
// <text x y textLength>...</text> inside a <g> that carries its font-size;
// a rotated axis title sits in an outer <g transform="matrix(a b c d e f)">,
// and some groups are only a translate(x,y). x and y are the start of the
// baseline, in the page's pixels.

// Qt lays a line of text out from the font's ascent above the baseline to its
// descent below it. Veusz's "Sans" is DejaVu Sans on Debian, whose ascent and
// descent are 1901 and 483 of its 2048 units per em.
constexpr double kAscentEm = 1901.0 / 2048.0;
constexpr double kDescentEm = 483.0 / 2048.0;

// Two labels closer than a tenth of an em (of the smaller one) read as one.
constexpr double kClearanceEm = 0.1;

// An affine map (x, y) -> (a x + c y + e, b x + d y + f), as SVG writes it.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    // This map applied after `inner`.
    Affine after(const Affine& inner) const {
        return {a * inner.a + c * inner.b,     b * inner.a + d * inner.b,
                a * inner.c + c * inner.d,     b * inner.c + d * inner.d,
                a * inner.e + c * inner.f + e, b * inner.e + d * inner.f + f};
    }
    double mapX(double x, double y) const { return a * x + c * y + e; }
    double mapY(double x, double y) const { return b * x + d * y + f; }
};

struct TextBox {
    std::string text;
    double fontSize = 0;  // in page pixels, after any scaling transform
    double left = 0, top = 0, right = 0, bottom = 0;
};

struct SvgPage {
    double width = 0;
    double height = 0;
    std::vector<TextBox> labels;
};

// The value of attribute `name` in the tag text `tag`, if present.
std::optional<std::string> attribute(const std::string& tag, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const std::size_t start = tag.find(key);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t valueStart = start + key.size();
    const std::size_t end = tag.find('"', valueStart);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return tag.substr(valueStart, end - valueStart);
}

// Leading number of an attribute such as "1058.26px".
double number(const std::optional<std::string>& text) {
    return text ? std::strtod(text->c_str(), nullptr) : 0.0;
}

Affine parseTransform(const std::string& transform) {
    std::string numbers = transform;
    std::replace_if(
        numbers.begin(), numbers.end(), [](char c) { return c == '(' || c == ')' || c == ','; },
        ' ');
    std::istringstream in(numbers);
    std::string kind;
    in >> kind;
    Affine map;
    if (kind == "translate") {
        in >> map.e >> map.f;
    } else if (kind == "matrix") {
        in >> map.a >> map.b >> map.c >> map.d >> map.e >> map.f;
    } else {
        ADD_FAILURE() << "unexpected SVG transform: " << transform;
    }
    return map;
}

std::string unescapeXml(const std::string& text) {
    static const std::pair<std::string, std::string> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    std::string result = text;
    for (const auto& [entity, character] : entities) {
        for (std::size_t at = result.find(entity); at != std::string::npos;
             at = result.find(entity, at + character.size())) {
            result.replace(at, entity.size(), character);
        }
    }
    return result;
}

// Every <text> of the page with its box in page pixels: the line from ascent
// to descent along textLength, carried through the enclosing groups'
// transforms, and the axis-aligned box around the result.
SvgPage readSvgPage(const std::string& svg) {
    struct Group {
        Affine toPage;
        double fontSize;
    };
    std::vector<Group> groups = {{Affine{}, 0.0}};
    SvgPage page;
    for (std::size_t open = svg.find('<'); open != std::string::npos; open = svg.find('<', open)) {
        const std::size_t close = svg.find('>', open);
        if (close == std::string::npos) {
            break;
        }
        const std::string tag = svg.substr(open, close - open + 1);
        open = close + 1;
        const bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
        if (tag.starts_with("<svg ")) {
            page.width = number(attribute(tag, "width"));
            page.height = number(attribute(tag, "height"));
        } else if (tag == "</g>" && groups.size() > 1) {
            groups.pop_back();
        } else if ((tag.starts_with("<g ") || tag == "<g>") && !selfClosing) {
            Group group = groups.back();
            if (const auto transform = attribute(tag, "transform")) {
                group.toPage = group.toPage.after(parseTransform(*transform));
            }
            if (const auto size = attribute(tag, "font-size")) {
                group.fontSize = number(size);
            }
            groups.push_back(group);
        } else if (tag.starts_with("<text ")) {
            const std::size_t end = svg.find("</text>", open);
            if (end == std::string::npos) {
                break;
            }
            const Group& group = groups.back();
            const double x = number(attribute(tag, "x"));
            const double y = number(attribute(tag, "y"));
            const double length = number(attribute(tag, "textLength"));
            const double size = group.fontSize;
            const std::array<std::pair<double, double>, 4> corners = {{
                {x, y - kAscentEm * size},
                {x + length, y - kAscentEm * size},
                {x, y + kDescentEm * size},
                {x + length, y + kDescentEm * size},
            }};
            const Affine& m = group.toPage;
            TextBox box;
            box.text = unescapeXml(svg.substr(open, end - open));
            // A rotation or scaling of the group scales the font with it.
            box.fontSize = size * std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
            box.left = box.top = 1e300;
            box.right = box.bottom = -1e300;
            for (const auto& [cx, cy] : corners) {
                box.left = std::min(box.left, m.mapX(cx, cy));
                box.right = std::max(box.right, m.mapX(cx, cy));
                box.top = std::min(box.top, m.mapY(cx, cy));
                box.bottom = std::max(box.bottom, m.mapY(cx, cy));
            }
            page.labels.push_back(box);
            open = end + 7;
        }
    }
    return page;
}

std::string describe(const TextBox& box) {
    std::ostringstream out;
    out << '"' << box.text << "\" [" << box.left << ", " << box.top << " to " << box.right << ", "
        << box.bottom << "]";
    return out.str();
}

// The gap between the boxes along one direction; negative when they overlap.
double gap(double firstStart, double firstEnd, double secondStart, double secondEnd) {
    return std::max(secondStart - firstEnd, firstStart - secondEnd);
}

bool tooClose(const TextBox& first, const TextBox& second) {
    const double clearance = kClearanceEm * std::min(first.fontSize, second.fontSize);
    return gap(first.left, first.right, second.left, second.right) < clearance &&
           gap(first.top, first.bottom, second.top, second.bottom) < clearance;
}

// What a reader must find on each page: its title line, the axis titles with
// their units and legend entries that say which curve is raw and which is
// weighted.
struct PageContents {
    const char* name;
    std::vector<std::string> labels;
};

const PageContents kPages[kPageCount] = {
    {"polar plots",
     {"Vorelspin \u2014 ", "1.8 s", "33 1/3 rpm", "0\u00b0", "180\u00b0", "dashed circle 0 %",
      "rim +", "Raw", "Weighted"}},
    {"spectrum",
     {"Vorelspin \u2014 ", "Frequency (Hz)", "Raw amplitude (%)", "Weighted amplitude (%)",
      "Raw, left", "Raw, right", "Weighted, left", "Weighted, right"}},
    {"deviation against time",
     {"Vorelspin \u2014 ", "Time (s)", "Raw deviation (%)", "Weighted deviation (%)", "Raw, left",
      "Raw, right", "Weighted, left", "Weighted, right"}},
    {"histograms",
     {"Vorelspin \u2014 ", "Deviation (%)", "per 0.002 % of deviation (%)", "centre bin", "Raw",
      "Weighted"}},
};

// One run of the program on a 3150 Hz tone with the given speed variations,
// started at 1 s with five turns: its document and the folder that holds it
// with the CSV files it reads.
struct RealRun {
    TempDir program;
    fs::path document = program / "Results" / "TwoPolars.vsz";
    std::string failure;  // empty when the run produced the document

    explicit RealRun(const std::vector<SpeedVariation>& variations) {
        const fs::path binaryDir = VORELSPIN_BINARY_DIR;
        fs::copy_file(binaryDir / "vorelspin", program / "vorelspin");
        fs::copy_file(binaryDir / "PolarFooter", program / "PolarFooter");
        writeFile(program / "tone.wav",
                  canonicalWav(48000, 16, tonePayload(48000, 2, 12.0, 3150.0, 0.5, variations)));
        writeTextFile(program / "answers.txt", "1\n5\n");
        const ChildRun child =
            runChild({(program / "vorelspin").string(), (program / "tone.wav").string()},
                     program / "answers.txt", program.path());
        writeTextFile(program / "console.txt", child.console);
        const int status = child.exitStatus;
        if (status != 0 || !fs::exists(document)) {
            failure = "the run failed: " + readTextFile(program / "console.txt");
        }
    }
};

// Eccentric wow at the rate of a 33 1/3 rpm platter and flutter at 6 Hz.
const RealRun& wowAndFlutterRun() {
    static const RealRun run({{0.55, 0.08}, {6.0, 0.03}});
    return run;
}

// A steady tone: deviations of a few thousandths of a percent, so the axes
// span narrow ranges and every histogram value falls in the centre bins.
const RealRun& steadyToneRun() {
    static const RealRun run({});
    return run;
}

class VeuszRender : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!programOnPath("veusz")) {
            if (runningInCi()) {
                FAIL() << "veusz is not installed, and CI must render the plot document";
            }
            GTEST_SKIP() << "veusz is not installed (Debian package veusz): plot document not "
                            "rendered";
        }
    }

    // Exports the 0-based `page` of the run's document to `output`, in the
    // format its extension names, with Veusz started in the output's folder;
    // true when Veusz reported no error.
    static bool exportPage(const RealRun& run, int page, const fs::path& output,
                           const std::string& options) {
        const ChildRun child = renderWithVeusz(run.document, page, output, splitWords(options));
        const int status = child.exitStatus;
        const std::string& errorText = child.console;
        EXPECT_EQ(status, 0) << errorText;
        // Veusz reports a failing document command as a Python traceback on
        // standard error but still exits with 0.
        EXPECT_TRUE(errorText.find("Traceback") == std::string::npos) << errorText;
        return status == 0 && fs::exists(output);
    }
};

TEST_F(VeuszRender, EveryPageOfARealRunRenders) {
    const RealRun& run = wowAndFlutterRun();
    ASSERT_EQ(run.failure, "");
    const std::string documentText = readTextFile(run.document);
    const std::string footer = readTextFile(run.program / "PolarFooter");
    ASSERT_GT(documentText.size(), footer.size());
    ASSERT_TRUE(documentText.ends_with(footer)) << "the document does not end with the footer";

    // Veusz looks for the CSV files beside the document, so it must not
    // matter that this folder holds none of them.
    TempDir elsewhere;
    for (int page = 0; page < kPageCount; ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        const fs::path png = elsewhere / ("page" + std::to_string(page + 1) + ".png");
        // A PNG holds one page; page=[k] picks the 0-based page k.
        ASSERT_TRUE(exportPage(run, page, png, ""));
        vorelspin::testing::expectRenderedPage(png);
    }
}

// At Veusz's default SVG resolution and at half of it, where the font
// metrics are rounded to a coarser pixel grid, for a run with wow and flutter
// and one of a steady tone, whose narrow ranges give the axes other labels:
// every label lies inside the page, clear of every other label, and the
// page's titles and legend entries are among them.
TEST_F(VeuszRender, LabelsStayApartAndEveryPageIsTitledAndKeyed) {
    const struct {
        const char* name;
        const RealRun& run;
    } runs[] = {{"wow and flutter", wowAndFlutterRun()}, {"steady tone", steadyToneRun()}};
    TempDir elsewhere;
    for (const auto& [runName, run] : runs) {
        ASSERT_EQ(run.failure, "") << runName;
        for (const int dpi : {96, 48}) {
            for (int page = 0; page < kPageCount; ++page) {
                const std::string where = std::string(runName) + ", page " +
                                          std::to_string(page + 1) + " (" + kPages[page].name +
                                          ") at " + std::to_string(dpi) + " dpi";
                SCOPED_TRACE(where);
                const fs::path svg = elsewhere / (where + ".svg");
                ASSERT_TRUE(exportPage(run, page, svg,
                                       " --export-option=svgtextastext=True"
                                       " --export-option=svgdpi=" +
                                           std::to_string(dpi)));
                const SvgPage rendered = readSvgPage(readTextFile(svg));
                ASSERT_GT(rendered.width, 0.0) << "no page size in the SVG";
                const std::vector<TextBox>& labels = rendered.labels;

                for (std::size_t i = 0; i < labels.size(); ++i) {
                    EXPECT_TRUE(labels[i].left >= 0 && labels[i].top >= 0 &&
                                labels[i].right <= rendered.width &&
                                labels[i].bottom <= rendered.height)
                        << describe(labels[i]) << " reaches beyond the page of " << rendered.width
                        << " x " << rendered.height;
                    for (std::size_t j = i + 1; j < labels.size(); ++j) {
                        EXPECT_FALSE(tooClose(labels[i], labels[j]))
                            << describe(labels[i]) << " and " << describe(labels[j]) << " collide";
                    }
                }
                for (const std::string& wanted : kPages[page].labels) {
                    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                                            [&](const TextBox& box) {
                                                return box.text.find(wanted) != std::string::npos;
                                            }))
                        << "no label holds \"" << wanted << "\"";
                }
            }
        }
    }
}

}  // namespace
}  // namespace vorelspin::testing
