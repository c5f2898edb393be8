// Result files are written under a temporary name and renamed over the old
// file only when every write and the close succeeded. These tests make
// creates, writes and renames fail for real: as root, permissions alone would
// not, so they use a regular file where a folder should be, a file-size limit
// and a folder where a file should be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "output/result_file.h"
#include "run/workspace.h"
#include "support/fixtures.h"

namespace vorelspin {
namespace {

namespace fs = std::filesystem;
using testing::CapturedConsole;
using testing::entriesOf;
using testing::kResultNames;
using testing::readLines;
using testing::readTextFile;
using testing::TempDir;
using testing::writeTextFile;

// The lines holding `start`, each from `start` on: an answer read from a
// pipe is not echoed, so a message can follow a prompt on its line.
std::vector<std::string> messages(const std::string& text, const std::string& start) {
    std::vector<std::string> found;
    for (std::size_t at = text.find(start); at != std::string::npos;
         at = text.find(start, at + 1)) {
        found.push_back(text.substr(at, text.find('\n', at) - at));
    }
    return found;
}

struct Writer {
    TempDir folder;
    CapturedConsole console;
    std::unique_ptr<AnalysisWorkspace> workspace = std::make_unique<AnalysisWorkspace>();

    explicit Writer(const fs::path& outputDirectory = {}) {
        workspace->outputDirectory =
            outputDirectory.empty() ? folder.path().string() : outputDirectory.string();
        console.attach(*workspace);
    }
};

// Lowers this process's file-size limit for one scope. SIGXFSZ is ignored
// meanwhile, as the program itself does, so the write fails with EFBIG.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lowered{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

void writeLines(ResultText& file, int count) {
    for (int i = 0; i < count; ++i) {
        file.print("line %05d of a result table\n", i);
    }
}

TEST(ResultFile, ReplacesTheEarlierFileThroughATemporaryBesideIt) {
    const std::string bodies[] = {"first row\nsecond row\n", ""};
    for (const std::string& body : bodies) {
        SCOPED_TRACE("body \"" + body + "\"");
        Writer writer;
        const fs::path target = writer.folder / "Table.csv";
        writeTextFile(target, "an earlier table\n");
        bool called = false;
        writeResultFile(*writer.workspace, "Table.csv", [&](ResultText& file) {
            called = true;
            // While the body is composed, the old file is still whole and
            // alone in its folder.
            EXPECT_EQ(readTextFile(target), "an earlier table\n");
            EXPECT_EQ(entriesOf(writer.folder.path()), std::set<std::string>{"Table.csv"});
            file.print("%s", body.c_str());
        });
        EXPECT_TRUE(called);
        EXPECT_EQ(readTextFile(target), body);
        EXPECT_EQ(writer.workspace->outputFilePath, target.string());
        EXPECT_EQ(entriesOf(writer.folder.path()), std::set<std::string>{"Table.csv"});
        EXPECT_EQ(writer.console.text(), "");
        EXPECT_FALSE(writer.workspace->fileOperationFailed);
    }
}

struct CreateFault {
    const char* name;
    bool folderIsAFile;  // otherwise the folder does not exist
    int reason;
};

TEST(ResultFile, CreateFailureNamesTheFileAndWritesNothing) {
    const CreateFault faults[] = {
        {"missing folder", false, ENOENT},
        {"folder is a regular file", true, ENOTDIR},
    };
    for (const CreateFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        TempDir parent;
        const fs::path folder = parent / "Results";
        if (fault.folderIsAFile) {
            writeTextFile(folder, "not a folder\n");
        }
        Writer writer(folder);
        writeResultFile(*writer.workspace, "Table.csv",
                        [&](ResultText& file) { file.print("a table\n"); });
        EXPECT_TRUE(writer.workspace->fileOperationFailed);
        EXPECT_EQ(writer.console.text(), "Cannot create " + (folder / "Table.csv").string() + ": " +
                                             std::strerror(fault.reason) + "\n");
        if (fault.folderIsAFile) {
            EXPECT_EQ(readTextFile(folder), "not a folder\n");
        } else {
            EXPECT_FALSE(fs::exists(folder));
        }
    }
}

struct WriteFault {
    const char* name;
    bool failElsewhereFirst;
};

// A write that runs into the file-size limit loses the new table only. The
// reason named is the write's, also when the body met an unrelated failure
// before, as the polar stage does with a missing footer.
TEST(ResultFile, WriteFailureKeepsTheEarlierFileAndNamesTheWriteError) {
    const WriteFault faults[] = {
        {"limit reached mid-body", false},
        {"an unrelated failure, then the limit", true},
    };
    for (const WriteFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        Writer writer;
        const fs::path target = writer.folder / "Table.csv";
        writeTextFile(target, "an earlier table\n");
        {
            FileSizeLimit limit(8192);
            writeResultFile(*writer.workspace, "Table.csv", [&](ResultText& file) {
                writeLines(file, 2000);
                if (fault.failElsewhereFirst) {
                    std::FILE* missing =
                        std::fopen((writer.folder / "no such footer").string().c_str(), "r");
                    EXPECT_EQ(missing, nullptr);
                }
            });
        }
        EXPECT_EQ(writer.console.text(),
                  "Cannot write " + target.string() + ": " + std::strerror(EFBIG) + "\n");
        EXPECT_TRUE(writer.workspace->fileOperationFailed);
        EXPECT_EQ(readTextFile(target), "an earlier table\n");
        EXPECT_EQ(entriesOf(writer.folder.path()), std::set<std::string>{"Table.csv"});
    }
}

TEST(ResultFile, RenameFailureKeepsWhatStandsUnderTheName) {
    Writer writer;
    const fs::path target = writer.folder / "Table.csv";
    fs::create_directory(target);
    writeTextFile(target / "inside", "kept\n");
    writeResultFile(*writer.workspace, "Table.csv",
                    [](ResultText& file) { file.print("a table\n"); });
    EXPECT_EQ(writer.console.text(),
              "Cannot replace " + target.string() + ": " + std::strerror(EISDIR) + "\n");
    EXPECT_TRUE(writer.workspace->fileOperationFailed);
    EXPECT_EQ(readTextFile(target / "inside"), "kept\n");
    EXPECT_EQ(entriesOf(writer.folder.path()), std::set<std::string>{"Table.csv"});
}

TEST(OutputDirectory, IsCreatedWithItsMissingParents) {
    TempDir parent;
    const fs::path folder = parent / "a" / "b" / "Results";
    Writer writer(folder);
    prepareOutputDirectory(*writer.workspace);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(writer.console.text(), "");
    EXPECT_FALSE(writer.workspace->fileOperationFailed);

    // An existing folder is used as it is.
    writeTextFile(folder / "Spectra.csv", "earlier\n");
    Writer again(folder);
    prepareOutputDirectory(*again.workspace);
    EXPECT_EQ(readTextFile(folder / "Spectra.csv"), "earlier\n");
    EXPECT_EQ(again.console.text(), "");
    EXPECT_FALSE(again.workspace->fileOperationFailed);
}

TEST(OutputDirectory, RegularFileInTheWayIsReportedAndKept) {
    TempDir parent;
    const fs::path folder = parent / "Results";
    writeTextFile(folder, "not a folder\n");
    Writer writer(folder);
    prepareOutputDirectory(*writer.workspace);
    const std::string text = writer.console.text();
    const std::string start = "Cannot create directory " + folder.string() + ": ";
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    EXPECT_GT(text.size(), start.size() + 1) << "no reason given: " << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    EXPECT_TRUE(writer.workspace->fileOperationFailed);
    EXPECT_EQ(readTextFile(folder), "not a folder\n");
}

// Every output fails to be created, yet the analysis runs to its end.
TEST(WholeRun, OutputFolderThatIsAFileFailsEveryResultButNotTheRun) {
    const testing::ProgramFolder setup;
    writeTextFile(setup.results, "not a folder\n");
    const testing::RunResult result =
        testing::runProgram({setup.program.string(), setup.wav.string()}, "1\n1\n");

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(result.console.ends_with("\nDone!\n")) << result.console;
    std::vector<std::string> expected = {"Cannot create directory " + setup.results.string()};
    for (const char* name : kResultNames) {
        expected.push_back("Cannot create " + setup.resultPath(name) + ": " +
                           std::strerror(ENOTDIR));
    }
    const std::vector<std::string> failures = messages(result.console, "Cannot ");
    ASSERT_EQ(failures.size(), expected.size()) << result.console;
    EXPECT_EQ(failures[0].rfind(expected[0] + ": ", 0), 0u) << failures[0];
    for (std::size_t i = 1; i < expected.size(); ++i) {
        EXPECT_EQ(failures[i], expected[i]);
    }
    EXPECT_EQ(messages(result.console, "Limit raw of ").size(), 1u) << result.console;
    EXPECT_EQ(messages(result.console, "Limit weighted ").size(), 1u) << result.console;
    EXPECT_EQ(readTextFile(setup.results), "not a folder\n");
    // The program path is only a name here: nothing else appears beside it.
    EXPECT_EQ(entriesOf(setup.folder.path()),
              (std::set<std::string>{"recording.wav", "PolarFooter", "Results"}));
}

}  // namespace
}  // namespace vorelspin
