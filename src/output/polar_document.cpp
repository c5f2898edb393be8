// The program writes only the head of the document, three inline datasets;
// the pages and plots come from PolarFooter, which whoever installs the
// program places beside the executable. The radius here is the plain mean of
// both channels, unlike Polar.csv's 1.0 plus their sum.
#include "output/polar_document.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "files/open_file.h"
#include "output/result_file.h"

namespace vorelspin {
namespace {

constexpr double kMaximumRotations = 5.0;
constexpr double kPointsPerRotation = 180.0;
// Just under 2 degrees per chunk: 180 chunks make one turn.
constexpr double kDegreesPerPoint = 1.999999999998;
// Each dataset value is one "%10.4lf" line.
constexpr int kValueWidth = 10;
constexpr int kValueDecimals = 4;

void writeValueLine(ResultText& file, double value) {
    file.field(value, kValueWidth, kValueDecimals);
    file.put('\n');
}

// An answer that cannot be read takes the cap. NaN and products outside the
// 32-bit range count as below 1, which still leaves one point per dataset.
int askPointCount(AnalysisWorkspace& workspace) {
    std::fprintf(workspace.consoleOut,
                 "Enter number of rotations for polar plot [Max = 5.0]\n => ");
    std::fflush(workspace.consoleOut);
    double rotations = kMaximumRotations;
    if (std::fscanf(workspace.consoleIn, "%lf", &rotations) != 1) {
        rotations = kMaximumRotations;
    }
    if (rotations > kMaximumRotations) {
        rotations = kMaximumRotations;
    }
    const double product = rotations * kPointsPerRotation;
    if (!(product >= 1.0)) {
        return 0;
    }
    return static_cast<int>(product);
}

// The first value is written before the test, so a count below 1 still
// writes one value.
void writeMeanDataset(ResultText& file, const char* name, const Series& left, const Series& right,
                      int pointCount) {
    file.print("ImportString(u'%s(numeric)','''\n", name);
    int i = 0;
    do {
        const auto index = static_cast<std::size_t>(i);
        writeValueLine(file, (left[index] + right[index]) * 0.5);
        ++i;
    } while (i < pointCount);
    file.print("''')\n");
}

void writeAngleDataset(ResultText& file, int pointCount) {
    file.print("ImportString(u'theta(numeric)','''\n");
    double angle = 0.0;
    int k = 0;
    do {
        writeValueLine(file, angle);
        ++k;
        angle = angle + kDegreesPerPoint;
    } while (k < pointCount);
    file.print("''')\n");
}

// The document is still completed with its datasets; the run fails at its end.
void reportFooterFailure(AnalysisWorkspace& workspace, const std::string& footerPath) {
    std::fprintf(workspace.consoleOut, "Cannot read footer %s: %s\n", footerPath.c_str(),
                 std::strerror(errno));
    workspace.fileOperationFailed = true;
}

// Both streams are in text mode, so either line end in the footer comes out
// as the platform's own.
void appendFooter(AnalysisWorkspace& workspace, ResultText& document) {
    const std::string footerPath = workspace.applicationDirectory + "/PolarFooter";
    std::fprintf(workspace.consoleOut, "Footer at %s\n", footerPath.c_str());
    FileHandle footer(files::openFile(footerPath, "rt"));
    if (!footer) {
        reportFooterFailure(workspace, footerPath);
        return;
    }
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, footer.get())) > 0) {
        document.append(std::string_view(block, got));
    }
    if (std::ferror(footer.get())) {
        reportFooterFailure(workspace, footerPath);
    }
}

}  // namespace

void writePolarDocument(AnalysisWorkspace& workspace) {
    const int pointCount = askPointCount(workspace);
    writeResultFile(workspace, "TwoPolars.vsz", [&](ResultText& document) {
        writeMeanDataset(document, "r", workspace.rateLeft, workspace.rateRight, pointCount);
        writeMeanDataset(document, "r2", workspace.weightedLeft, workspace.weightedRight,
                         pointCount);
        writeAngleDataset(document, pointCount);
        appendFooter(workspace, document);
    });
}

}  // namespace vorelspin
