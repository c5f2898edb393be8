// Results are replaced by rename, never rewritten in place, so a failed run
// leaves every earlier result file as it was.
#include "output/result_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "files/open_file.h"
#include "output/fixed_field.h"

namespace vorelspin {
namespace {

// Room for the largest result, the plot document of 46 KB, made once: the
// text then grows without copies, and every file reuses the heap memory of
// the one before it.
constexpr std::size_t kLargestResultBytes = 64 * 1024;

void reportFailure(AnalysisWorkspace& workspace, const char* what, const std::string& path,
                   const std::string& reason) {
    std::fprintf(workspace.consoleOut, "Cannot %s %s: %s\n", what, path.c_str(), reason.c_str());
    workspace.fileOperationFailed = true;
}

}  // namespace

void ResultText::print(const char* format, ...) {
    char line[256];
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list retry;
    va_copy(retry, arguments);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length >= static_cast<int>(sizeof line)) {
        // Only a value of absurd magnitude makes a row this long.
        const std::size_t start = text_.size();
        text_.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text_.data() + start, static_cast<std::size_t>(length) + 1, format, retry);
        text_.pop_back();
    } else if (length > 0) {
        text_.append(line, static_cast<std::size_t>(length));
    }
    va_end(retry);
}

void ResultText::field(double value, int width, int decimals) {
    appendFixedField(text_, value, width, decimals);
}

void ResultText::rowEnd(std::initializer_list<double> values) {
    const char* separator = "";
    for (const double value : values) {
        text_.append(separator);
        appendFixedField(text_, value, kTableWidth, kTableDecimals);
        separator = ", ";
    }
    text_.push_back('\n');
}

void prepareOutputDirectory(AnalysisWorkspace& workspace) {
    std::error_code error;
    const std::filesystem::path directory = files::pathFromUtf8(workspace.outputDirectory);
    if (std::filesystem::is_directory(directory, error)) {
        return;
    }
    std::filesystem::create_directories(directory, error);
    if (error) {
        reportFailure(workspace, "create directory", workspace.outputDirectory, error.message());
    }
}

void writeResultFile(AnalysisWorkspace& workspace, const char* fileName,
                     const std::function<void(ResultText&)>& writeBody) {
    ResultText body;
    body.reserve(kLargestResultBytes);
    writeBody(body);
    workspace.outputFilePath = workspace.outputDirectory + "/" + fileName;
    const std::string& finalPath = workspace.outputFilePath;
    files::ReplacingFile file;
    if (const int failure = file.create(finalPath, files::WriteMode::text); failure != 0) {
        reportFailure(workspace, "create", finalPath, std::strerror(failure));
        return;
    }
    int failure = file.write(body.text());
    if (const int closeFailure = file.close(); failure == 0) {
        failure = closeFailure;
    }
    if (failure != 0) {
        reportFailure(workspace, "write", finalPath, std::strerror(failure));
        return;
    }
    if (const std::error_code error = file.replaceTarget()) {
        reportFailure(workspace, "replace", finalPath, error.message());
    }
}

}  // namespace vorelspin
