// TwoPolars.vsz: the rotations prompt, the three inline datasets and the
// footer copied from beside the executable.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "output/polar_document.h"
#include "run/workspace.h"
#include "support/fixtures.h"

namespace vorelspin {
namespace {

namespace fs = std::filesystem;
using testing::CapturedConsole;
using testing::readTextFile;
using testing::TempDir;
using testing::writeTextFile;

const std::string kPrompt = "Enter number of rotations for polar plot [Max = 5.0]\n => ";
const std::string kFooter = "Add('page', name='page1')\nTo('page1')\n";

// A value in ten-thousandths as "%10.4lf" (or narrower) prints it, built from
// the digits so the expectation does not go through printf.
std::string fixed4(long long tenThousandths, std::size_t width = 10) {
    const bool negative = tenThousandths < 0;
    const long long magnitude = negative ? -tenThousandths : tenThousandths;
    std::string decimals = std::to_string(magnitude % 10000);
    decimals.insert(0, 4 - decimals.size(), '0');
    std::string text =
        std::string(negative ? "-" : "") + std::to_string(magnitude / 10000) + "." + decimals;
    if (text.size() < width) {
        text.insert(0, width - text.size(), ' ');
    }
    return text;
}

// Chunk i carries rateLeft 0.125 i, rateRight 0.25, weightedLeft -0.25 i and
// weightedRight 0.5: the means, 0.0625 i + 0.125 and -0.125 i + 0.25, print
// exactly with four decimals and tell the mean from the sum.
void fillSeries(AnalysisWorkspace& workspace) {
    for (std::size_t i = 0; i < workspace.rateLeft.size(); ++i) {
        workspace.rateLeft[i] = 0.125 * static_cast<double>(i);
        workspace.rateRight[i] = 0.25;
        workspace.weightedLeft[i] = -0.25 * static_cast<double>(i);
        workspace.weightedRight[i] = 0.5;
    }
}

std::string expectedDatasets(int points) {
    std::string text = "ImportString(u'r(numeric)','''\n";
    for (long long i = 0; i < points; ++i) {
        text += fixed4(625 * i + 1250) + "\n";
    }
    text += "''')\nImportString(u'r2(numeric)','''\n";
    for (long long i = 0; i < points; ++i) {
        text += fixed4(-1250 * i + 2500) + "\n";
    }
    text += "''')\nImportString(u'theta(numeric)','''\n";
    for (long long k = 0; k < points; ++k) {
        text += fixed4(20000 * k) + "\n";
    }
    return text + "''')\n";
}

struct DocumentResult {
    std::string document;
    std::string console;
    bool failed = false;
};

// One polar stage on a fresh workspace whose program sits in `application`.
DocumentResult writeDocument(const fs::path& application, const std::string& answers) {
    fs::create_directories(application / "Results");
    CapturedConsole console(answers);
    auto workspace = std::make_unique<AnalysisWorkspace>();
    workspace->applicationDirectory = application.string();
    workspace->outputDirectory = (application / "Results").string();
    console.attach(*workspace);
    fillSeries(*workspace);
    writePolarDocument(*workspace);
    return {readTextFile(application / "Results" / "TwoPolars.vsz"), console.text(),
            workspace->fileOperationFailed};
}

std::string footerLine(const fs::path& application) {
    return "Footer at " + (application / "PolarFooter").string() + "\n";
}

struct RotationCase {
    const char* answer;
    int points;
};

// rotations x 180 truncated toward zero, capped at 900; an unreadable answer
// takes the cap, and a count below 1 (zero, negative, NaN) still writes one
// value per dataset.
TEST(PolarDocument, RotationAnswerSetsThePointsPerDataset) {
    const RotationCase cases[] = {
        {"5\n", 900},    {"12\n", 900},  {"1\n", 180}, {"0.7\n", 125}, {"2.3\n", 413},
        {"4.1\n", 737},  {"0\n", 1},     {"-3\n", 1},  {"0.005\n", 1}, {"nan\n", 1},
        {"-1e300\n", 1}, {"abc\n", 900}, {"", 900},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(std::string("answer \"") + c.answer + "\"");
        TempDir application;
        writeTextFile(application / "PolarFooter", kFooter);
        const DocumentResult result = writeDocument(application.path(), c.answer);
        EXPECT_EQ(result.document, expectedDatasets(c.points) + kFooter);
        EXPECT_EQ(result.console, kPrompt + footerLine(application.path()));
        EXPECT_FALSE(result.failed);
    }
}

// The angle grows by 1.999999999998 per point; its last value falls short of
// 1798 by under 2e-9 and still prints as 1798.0000.
TEST(PolarDocument, EmptyFooterEndsWithTheLastAngleBlock) {
    TempDir application;
    writeTextFile(application / "PolarFooter", "");
    const DocumentResult result = writeDocument(application.path(), "5\n");
    const std::string tail = " 1796.0000\n 1798.0000\n''')\n";
    ASSERT_GE(result.document.size(), tail.size());
    EXPECT_EQ(result.document.substr(result.document.size() - tail.size()), tail);
}

// Tabs, bytes above 127, a NUL and a last line without its line end all come
// through as they are.
TEST(PolarDocument, FooterIsCopiedByteForByte) {
    TempDir application;
    std::string footer = "Add('graph', name='polar')\n\tSet('data', 'r')\n# caf\xc3\xa9 \xb0\xff\n";
    footer += '\0';
    footer += "\x80 last line";
    writeTextFile(application / "PolarFooter", footer);
    const DocumentResult result = writeDocument(application.path(), "1\n");
    EXPECT_EQ(result.document, expectedDatasets(180) + footer);
}

TEST(PolarDocument, SecondRunReplacesTheDocument) {
    TempDir application;
    writeTextFile(application / "PolarFooter", kFooter);
    writeDocument(application.path(), "5\n");
    const DocumentResult second = writeDocument(application.path(), "1\n");
    EXPECT_EQ(second.document, expectedDatasets(180) + kFooter);
}

struct FooterFault {
    const char* name;
    bool directory;  // a folder named PolarFooter; otherwise none at all
    int reason;
};

// Without a readable footer the document still gets its three datasets, the
// failure is named on the line after "Footer at", and the run is marked failed.
TEST(PolarDocument, UnreadableFooterStillCompletesTheDatasets) {
    const FooterFault faults[] = {
        {"missing", false, ENOENT},
        {"directory", true, EISDIR},
    };
    for (const FooterFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        TempDir application;
        if (fault.directory) {
            fs::create_directory(application / "PolarFooter");
        }
        fs::create_directories(application / "Results");
        writeTextFile(application / "Results" / "TwoPolars.vsz", "an earlier document\n");

        const DocumentResult result = writeDocument(application.path(), "1\n");
        EXPECT_EQ(result.document, expectedDatasets(180));
        EXPECT_TRUE(result.failed);

        const std::string head = kPrompt + footerLine(application.path());
        ASSERT_EQ(result.console.substr(0, head.size()), head);
        const std::string message = result.console.substr(head.size());
        EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
        EXPECT_NE(message.find((application / "PolarFooter").string()), std::string::npos)
            << message;
        const std::string because = std::string(": ") + std::strerror(fault.reason) + "\n";
        ASSERT_GE(message.size(), because.size());
        EXPECT_EQ(message.substr(message.size() - because.size()), because) << message;
    }
}

}  // namespace
}  // namespace vorelspin
