// How the program is started: asked for its usage or version, given more
// than one file, or installed and found through PATH from a folder of the
// user's own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) {
    std::string text(1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

// The exit status of a shell command, or -1 when it did not exit.
int shellStatus(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes toneFile() {
    return canonicalWav(44100, 16, tonePayload(44100, 2, 12.0, 3150.0, 0.5));
}

TEST(CommandLine, UsageAndVersionWhenNoFileHasTheirName) {
    const RunResult help = runProgram({"/opt/vorelspin/vorelspin", "--help"}, "");
    EXPECT_EQ(help.exitStatus, 0);
    // What the program does, how to run it and answer it from a script,
    // where the results go, the statuses and where to read more.
    for (const char* part :
         {"Usage: vorelspin RECORDING.wav\n", "wow and flutter",
          "start time of the ten-second block", "number of turns of the polar plot",
          "printf '5\\n5\\n' | vorelspin RECORDING.wav", "Results beside the program",
          "Exit status: 0", "1 a file could not be read or written", "2 nothing was analysed",
          "README"}) {
        EXPECT_NE(help.console.find(part), std::string::npos) << part << "\n" << help.console;
    }
    EXPECT_EQ(help.console.find("Application directory"), std::string::npos) << help.console;
    EXPECT_EQ(runProgram({"vorelspin", "-h"}, "").console, help.console);

    const RunResult version = runProgram({"vorelspin", "--version"}, "");
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.console, "Vorelspin Ver 0.20 2nd Oct 2019\n");

    // Not alone, the option is a file name like any other.
    const RunResult notAlone = runProgram({"./vorelspin", "--help", "two.wav"}, "");
    EXPECT_NE(notAlone.console.find("Input from file = --help\n\n"), std::string::npos)
        << notAlone.console;
    EXPECT_EQ(notAlone.exitStatus, 1);
}

TEST(CommandLine, FilesAfterTheFirstAreNamedAsIgnored) {
    const TempDir folder;
    fs::copy_file(VORELSPIN_BINARY_DIR "/PolarFooter", folder / "PolarFooter");
    writeFile(folder / "first.wav", toneFile());
    const std::string first = (folder / "first.wav").string();
    struct ExtraCase {
        std::vector<std::string> extra;
        const char* line;
    };
    const ExtraCase cases[] = {
        {{"second.wav"}, "Only the first file is analysed; 1 more ignored.\n"},
        {{"second.wav", "third.wav", "fourth.wav"},
         "Only the first file is analysed; 3 more ignored.\n"},
    };
    for (const ExtraCase& c : cases) {
        std::vector<std::string> arguments = {(folder / "vorelspin").string(), first};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const RunResult run = runProgram(arguments, "1\n1\n");
        EXPECT_EQ(run.exitStatus, 0) << run.console;
        EXPECT_NE(run.console.find("Input from file = " + first + "\n\n" + c.line +
                                   "Input file leafname = first.wav\n"),
                  std::string::npos)
            << run.console;
    }
    const RunResult alone = runProgram({(folder / "vorelspin").string(), first}, "1\n1\n");
    EXPECT_EQ(alone.console.find("Only the first"), std::string::npos);
}

// Installed with cmake --install and started by name from a folder of the
// user's: the shell passes "vorelspin" as the program's path, so the program
// must find its own folder to read its footer and write its results there.
TEST(CommandLine, InstalledProgramFoundThroughPathWritesBesideItself) {
    const TempDir prefix;
    const TempDir user;
    const std::string install = std::string(VORELSPIN_CMAKE_COMMAND) + " --install " +
                                quoted(VORELSPIN_BINARY_DIR) + " --prefix " +
                                quoted(prefix.path()) + " >/dev/null";
    ASSERT_EQ(shellStatus(install), 0) << install;
    const fs::path bin = prefix / "bin";
    ASSERT_TRUE(fs::exists(bin / "vorelspin"));
    ASSERT_TRUE(fs::exists(bin / "PolarFooter"));

    writeFile(user / "rec.wav", toneFile());
    writeTextFile(user / "answers", "1\n1\n");
    const std::string run = "cd " + quoted(user.path()) + " && PATH=" + quoted(bin) +
                            ":\"$PATH\" vorelspin rec.wav <answers >console 2>&1";
    EXPECT_EQ(shellStatus(run), 0) << readTextFile(user / "console");
    const std::string console = readTextFile(user / "console");
    EXPECT_NE(console.find("Application directory = " + bin.string() +
                           "\nOutput into directory = " + bin.string() + "/Results\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("Cannot"), std::string::npos) << console;
    for (const char* name : kResultNames) {
        EXPECT_TRUE(fs::exists(bin / "Results" / name)) << name;
    }
    const std::string footer = readTextFile(bin / "PolarFooter");
    ASSERT_FALSE(footer.empty());
    EXPECT_TRUE(readTextFile(bin / "Results" / "TwoPolars.vsz").ends_with(footer));
    EXPECT_FALSE(fs::exists(user / "Results"));
    EXPECT_FALSE(fs::exists(user / "vorelspin"));

    // A recording that happens to be called --help is analysed, not explained.
    fs::remove_all(bin / "Results");
    fs::copy_file(user / "rec.wav", user / "--help");
    const std::string helpFile = "cd " + quoted(user.path()) + " && PATH=" + quoted(bin) +
                                 ":\"$PATH\" vorelspin --help <answers >console 2>&1";
    EXPECT_EQ(shellStatus(helpFile), 0) << readTextFile(user / "console");
    EXPECT_NE(readTextFile(user / "console").find("Input file leafname = --help\n"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(bin / "Results" / "Histograms.csv"));
}

}  // namespace
}  // namespace vorelspin::testing
