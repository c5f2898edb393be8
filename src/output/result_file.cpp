// Results are replaced by rename, never rewritten in place: a full disk, a
// size limit or a second run writing the same folder at the same moment can
// then leave only a complete old file or a complete new one.
#include "output/result_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#define currentProcessId _getpid
#else
#include <unistd.h>
#define currentProcessId getpid
#endif

namespace vorelspin {
namespace {

// Temporary names carry the process id, so concurrent runs never share one;
// a name left by an earlier process of the same id is passed over by the
// exclusive create.
std::string makeTemporaryPath(const std::string& finalPath, unsigned attempt) {
    return finalPath + "." + std::to_string(static_cast<long long>(currentProcessId())) + "-" +
           std::to_string(attempt) + ".tmp";
}

void reportFailure(AnalysisWorkspace& workspace, const char* what, const std::string& path,
                   const std::string& reason) {
    std::fprintf(workspace.consoleOut, "Cannot %s %s: %s\n", what, path.c_str(), reason.c_str());
    workspace.fileOperationFailed = true;
}

#ifdef _WIN32
// msvcrt.dll, which mingw-w64 links against, predates fopen's "x" (Wine's
// copy ignores it), so _open makes the exclusive create, in text mode.
std::FILE* openExclusiveText(const char* path) {
    const int descriptor =
        _open(path, _O_CREAT | _O_EXCL | _O_WRONLY | _O_TEXT, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "wt");
    if (file == nullptr) {
        const int error = errno;
        _close(descriptor);
        _unlink(path);
        errno = error;
    }
    return file;
}
#endif

// "x": never open a file that some other run has just created.
FileHandle createExclusive(std::string& temporaryPath, const std::string& finalPath) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = makeTemporaryPath(finalPath, attempt);
#ifdef _WIN32
        FileHandle file(openExclusiveText(temporaryPath.c_str()));
#else
        FileHandle file(std::fopen(temporaryPath.c_str(), "wtx"));
#endif
        if (file || errno != EEXIST) {
            return file;
        }
    }
    return nullptr;
}

// Writes the whole text and closes the file; returns 0, or the errno of the
// first call that failed.
int writeAndClose(FileHandle file, const std::string& text) {
    std::FILE* stream = file.release();
    int failure = 0;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
        std::fflush(stream) != 0) {
        failure = errno != 0 ? errno : EIO;
    }
    errno = 0;
    if (std::fclose(stream) != 0 && failure == 0) {
        failure = errno != 0 ? errno : EIO;
    }
    return failure;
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

void prepareOutputDirectory(AnalysisWorkspace& workspace) {
    std::error_code error;
    const std::filesystem::path directory(workspace.outputDirectory);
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
    writeBody(body);
    workspace.outputFilePath = workspace.outputDirectory + "/" + fileName;
    const std::string& finalPath = workspace.outputFilePath;
    std::string temporaryPath;
    FileHandle file = createExclusive(temporaryPath, finalPath);
    if (!file) {
        reportFailure(workspace, "create", finalPath, std::strerror(errno));
        return;
    }
    if (const int failure = writeAndClose(std::move(file), body.text()); failure != 0) {
        reportFailure(workspace, "write", finalPath, std::strerror(failure));
        std::remove(temporaryPath.c_str());
        return;
    }
    std::error_code error;
    std::filesystem::rename(temporaryPath, finalPath, error);
    if (error) {
        reportFailure(workspace, "replace", finalPath, error.message());
        std::remove(temporaryPath.c_str());
    }
}

}  // namespace vorelspin
