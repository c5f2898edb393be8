// Writes that fail for real (a file-size limit, a full disk) and a folder
// where the footer should be: each fault ends in its message and its exit
// status and leaves earlier result files as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/block_loader.h"
#include "input/wav_header.h"
#include "run/stages.h"
#include "run/start_time.h"
#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

namespace fs = std::filesystem;

const std::set<std::string> kResultSet(std::begin(kResultNames), std::end(kResultNames));

// The five files of an undisturbed run of `recording`, by name.
std::map<std::string, std::string> referenceResults(const Bytes& recording,
                                                    const std::string& answers) {
    const ProgramFolder reference(recording);
    const RunResult run = reference.runInProcess(answers);
    EXPECT_EQ(run.exitStatus, 0) << run.console;
    std::map<std::string, std::string> files;
    for (const char* name : kResultNames) {
        files[name] = readTextFile(reference.results / name);
    }
    return files;
}

// Writes that fail for real. The earlier files carry one line each; the
// recording's own results are 17.9 kB (spectrum), 40 kB, 32 kB, 6 kB (one
// turn) and 11.8 kB (histograms).

const char* const kOneTurn = "0.25\n1\n";

std::string earlierText(const std::string& name) {
    return "earlier " + name + "\n";
}

struct WriteFault {
    int reason;
    // Which files fail, given the sizes of the undisturbed results.
    std::function<std::set<std::string>(const std::map<std::string, std::string>&)> failing;
    // Runs the program; returns the run and the folder that shows its results.
    std::function<ChildRun(const ProgramFolder&, fs::path&)> run;
};

std::vector<std::string> programCommand(const ProgramFolder& setup) {
    return {setup.program.string(), setup.wav.string()};
}

void writeEarlierResults(const fs::path& results) {
    fs::create_directory(results);
    for (const char* name : kResultNames) {
        writeTextFile(results / name, earlierText(name));
    }
}

// A file-size limit of 20 KiB, set by the shell that then becomes the program
// (ulimit counts 512-byte blocks). A file fails when it outgrows the limit;
// the console file, 3 kB, stays inside it.
constexpr std::uintmax_t kFileSizeLimit = 20 * 1024;

ChildRun runUnderFileSizeLimit(const ProgramFolder& setup, fs::path& shown) {
    writeEarlierResults(setup.results);
    std::vector<std::string> command = {"sh", "-c",
                                        "ulimit -f \"$1\" || exit 125; shift; exec \"$@\"", "sh",
                                        std::to_string(kFileSizeLimit / 512)};
    for (const std::string& word : programCommand(setup)) {
        command.push_back(word);
    }
    writeTextFile(setup.folder / "answers", kOneTurn);
    shown = setup.results;
    return runChild(command, setup.folder / "answers");
}

std::set<std::string> outgrowingTheLimit(const std::map<std::string, std::string>& sizes) {
    std::set<std::string> failing;
    for (const auto& [name, text] : sizes) {
        if (text.size() > kFileSizeLimit) {
            failing.insert(name);
        }
    }
    return failing;
}

// A full disk: Results is a tmpfs mount of its own, in a mount namespace that
// ends with the run. It holds the five one-page earlier files and seven free
// pages of 4 KiB.
constexpr std::uintmax_t kPage = 4096;
constexpr std::uintmax_t kFreePages = 7;

std::vector<std::string> mountNamespaceCommand() {
    if (geteuid() == 0) {
        return {"unshare", "--mount"};
    }
    return {"unshare", "--user", "--map-root-user", "--mount"};
}

// Empty when a tmpfs can be mounted here; otherwise why not.
std::string whyNoTmpfs() {
    const TempDir probe;
    fs::create_directory(probe / "mount");
    writeTextFile(probe / "input", "");
    // Started by a shell, so that a missing unshare is a reason like any other.
    std::vector<std::string> command = {"sh", "-c", "exec \"$@\"", "sh"};
    for (const std::string& word : mountNamespaceCommand()) {
        command.push_back(word);
    }
    for (const char* word :
         {"sh", "-c", "mount -t tmpfs -o size=64k vorelspin-probe \"$1\"", "sh"}) {
        command.push_back(word);
    }
    command.push_back((probe / "mount").string());
    const ChildRun run = runChild(command, probe / "input");
    if (run.exitStatus == 0) {
        return "";
    }
    return "a small tmpfs cannot be mounted here (unshare and mount ended with status " +
           std::to_string(run.exitStatus) + "): " + run.console;
}

ChildRun runOnFullDisk(const ProgramFolder& setup, fs::path& shown) {
    fs::create_directory(setup.results);
    shown = setup.folder / "after";
    fs::create_directory(shown);
    const std::uintmax_t mountBytes = (std::size(kResultNames) + kFreePages) * kPage;
    std::vector<std::string> command = mountNamespaceCommand();
    const char* script =
        "results=$1; after=$2; size=$3; shift 3\n"
        "mount -t tmpfs -o size=\"$size\" vorelspin-full \"$results\" || exit 125\n"
        "for name in Spectra.csv ratepercentVtime.csv Polar.csv TwoPolars.vsz Histograms.csv; do\n"
        "    printf 'earlier %s\\n' \"$name\" > \"$results/$name\" || exit 125\n"
        "done\n"
        "\"$@\"\n"
        "status=$?\n"
        "cp -R \"$results/.\" \"$after/\" || exit 125\n"
        "exit $status\n";
    for (const std::string& word :
         {std::string("sh"), std::string("-c"), std::string(script), std::string("sh"),
          setup.results.string(), shown.string(), std::to_string(mountBytes)}) {
        command.push_back(word);
    }
    for (const std::string& word : programCommand(setup)) {
        command.push_back(word);
    }
    writeTextFile(setup.folder / "answers", kOneTurn);
    return runChild(command, setup.folder / "answers");
}

// tmpfs hands out whole pages: a new file fits when its pages are free, and
// replacing an earlier file gives that file's page back.
std::set<std::string> notFittingTheDisk(const std::map<std::string, std::string>& sizes) {
    std::set<std::string> failing;
    std::uintmax_t free = kFreePages;
    for (const char* name : kResultNames) {
        const std::uintmax_t pages = (sizes.at(name).size() + kPage - 1) / kPage;
        if (pages <= free) {
            free = free - pages + 1;
        } else {
            failing.insert(name);
        }
    }
    return failing;
}

// Runs the program under `fault` and checks that exactly the files the fault
// allows are replaced, the others keep their earlier text and are named with
// the fault's reason, the run still ends, and no temporary file is left.
void expectOnlyTheFilesThatFitAreReplaced(const WriteFault& fault) {
    const Bytes recording = flutterRecording(10.5);
    const std::map<std::string, std::string> reference = referenceResults(recording, kOneTurn);
    ProgramFolder setup(recording);
    fs::copy_file(VORELSPIN_BINARY_DIR "/vorelspin", setup.program);
    const std::set<std::string> failing = fault.failing(reference);
    // The fault must hit some files and spare others, or it shows nothing.
    ASSERT_FALSE(failing.empty());
    ASSERT_LT(failing.size(), std::size(kResultNames));

    fs::path shown;
    const ChildRun run = fault.run(setup, shown);

    EXPECT_EQ(run.exitStatus, 1) << run.console;
    EXPECT_TRUE(run.console.ends_with("\nDone!\n")) << run.console;
    std::vector<std::string> messages;
    for (const char* name : kResultNames) {
        if (failing.count(name) > 0) {
            messages.push_back("Cannot write " + setup.resultPath(name) + ": " +
                               std::strerror(fault.reason));
        }
    }
    EXPECT_EQ(linesStartingWith(run.console, "Cannot "), messages) << run.console;
    EXPECT_EQ(linesStartingWith(run.console, "Limit weighted ").size(), 1u) << run.console;
    EXPECT_EQ(entriesOf(shown), kResultSet);
    for (const char* name : kResultNames) {
        const std::string text = readTextFile(shown / name);
        if (failing.count(name) > 0) {
            EXPECT_EQ(text, earlierText(name)) << name;
        } else {
            EXPECT_TRUE(text == reference.at(name)) << name << " differs from the reference";
        }
    }
}

TEST(WriteFailure, FileSizeLimitKeepsTheEarlierTextOfWhatOutgrowsIt) {
    expectOnlyTheFilesThatFitAreReplaced({EFBIG, outgrowingTheLimit, runUnderFileSizeLimit});
}

// Needs a mount namespace; where containers forbid it, also in CI, the test
// is skipped with the reason. The file-size limit above always runs.
TEST(WriteFailure, FullDiskKeepsTheEarlierTextOfWhatDoesNotFit) {
    const std::string whyNot = whyNoTmpfs();
    if (!whyNot.empty()) {
        GTEST_SKIP() << whyNot;
    }
    expectOnlyTheFilesThatFitAreReplaced({ENOSPC, notFittingTheDisk, runOnFullDisk});
}

// ---------------------------------------------------------------------------
// A folder in place of PolarFooter: the run is failed (status 1) and says why,
// yet every file is written, the document without its footer.

TEST(FooterFault, FolderInPlaceOfTheFooterFailsTheRunButCompletesEveryFile) {
    const Bytes recording = flutterRecording(10.5);
    const std::map<std::string, std::string> reference = referenceResults(recording, kOneTurn);
    ProgramFolder setup(recording);
    fs::remove(setup.folder / "PolarFooter");
    fs::create_directory(setup.folder / "PolarFooter");
    writeEarlierResults(setup.results);

    const RunResult run = setup.runInProcess(kOneTurn);

    EXPECT_EQ(run.exitStatus, 1);
    const std::string footer = (setup.folder / "PolarFooter").string();
    EXPECT_EQ(
        linesStartingWith(run.console, "Cannot "),
        std::vector<std::string>{"Cannot read footer " + footer + ": " + std::strerror(EISDIR)})
        << run.console;
    EXPECT_TRUE(run.console.ends_with("\nDone!\n"));
    EXPECT_EQ(entriesOf(setup.results), kResultSet);
    for (const char* name : kResultNames) {
        std::string expected = reference.at(name);
        if (std::string(name) == "TwoPolars.vsz") {
            ASSERT_TRUE(expected.ends_with(ProgramFolder::kFooter));
            expected.resize(expected.size() - std::strlen(ProgramFolder::kFooter));
        }
        EXPECT_TRUE(readTextFile(setup.results / name) == expected) << name;
    }
}

}  // namespace
}  // namespace vorelspin::testing
