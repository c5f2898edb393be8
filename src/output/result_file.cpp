// Results are replaced by rename, never rewritten in place: a full disk, a
// size limit or a second run writing the same folder at the same moment can
// then leave only a complete old file or a complete new one.
#include "output/result_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define currentProcessId _getpid
#else
#include <unistd.h>
#define currentProcessId getpid
#endif

namespace vorelspin {
namespace {

// Temporary names carry the process id and a counter, so concurrent runs and
// successive files of one run never share one.
std::string makeTemporaryPath(const std::string& finalPath, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    return finalPath + "." + std::to_string(static_cast<long long>(currentProcessId())) + "-" +
           std::to_string(counter.fetch_add(1) + attempt) + ".tmp";
}

void reportFailure(AnalysisWorkspace& workspace, const char* what, const std::string& path,
                   const std::string& reason) {
    std::fprintf(workspace.consoleOut, "Cannot %s %s: %s\n", what, path.c_str(), reason.c_str());
    workspace.fileOperationFailed = true;
}

// "x": never open a file that some other run has just created.
FileHandle createExclusive(std::string& temporaryPath, const std::string& finalPath) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = makeTemporaryPath(finalPath, attempt);
        FileHandle file(std::fopen(temporaryPath.c_str(), "wtx"));
        if (file || errno != EEXIST) {
            return file;
        }
    }
    return nullptr;
}

}  // namespace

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
                     const std::function<void(std::FILE*)>& writeBody) {
    workspace.outputFilePath = workspace.outputDirectory + "/" + fileName;
    const std::string& finalPath = workspace.outputFilePath;
    std::string temporaryPath;
    FileHandle file = createExclusive(temporaryPath, finalPath);
    if (!file) {
        reportFailure(workspace, "create", finalPath, std::strerror(errno));
        return;
    }
    writeBody(file.get());
    // A failing write repeats its error at every later flush, so the flush
    // here names the reason even when the first failure came mid-body.
    const bool flushFailed = std::fflush(file.get()) != 0;
    const int flushErrno = errno;
    const bool writeFailed = flushFailed || std::ferror(file.get()) != 0;
    const bool closeFailed = std::fclose(file.release()) != 0;
    if (writeFailed || closeFailed) {
        reportFailure(workspace, "write", finalPath,
                      std::strerror(writeFailed ? flushErrno : errno));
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
