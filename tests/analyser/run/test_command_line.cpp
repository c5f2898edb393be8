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

// Runs the installed program by its bare name, found through PATH with `bin`
// in front, in `folder`, the way a shell user starts it.
ChildRun runThroughPath(const fs::path& bin, const fs::path& folder,
                        const std::vector<std::string>& arguments, const fs::path& answers) {
    const char* earlier = std::getenv("PATH");
    const std::string saved = earlier != nullptr ? earlier : "";
    setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
    const ChildRun run = runChild(arguments, answers, folder);
    setenv("PATH", saved.c_str(), 1);
    return run;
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
    const ChildRun install = runChild({VORELSPIN_CMAKE_COMMAND, "--install", VORELSPIN_BINARY_DIR,
                                       "--prefix", prefix.path().string()});
    ASSERT_EQ(install.exitStatus, 0) << install.console;
    const fs::path bin = prefix / "bin";
    ASSERT_TRUE(fs::exists(bin / "vorelspin"));
    ASSERT_TRUE(fs::exists(bin / "PolarFooter"));

    writeFile(user / "rec.wav", toneFile());
    writeTextFile(user / "answers", "1\n1\n");
    const ChildRun run =
        runThroughPath(bin, user.path(), {"vorelspin", "rec.wav"}, user / "answers");
    const std::string& console = run.console;
    EXPECT_EQ(run.exitStatus, 0) << console;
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
    const ChildRun helpFile =
        runThroughPath(bin, user.path(), {"vorelspin", "--help"}, user / "answers");
    EXPECT_EQ(helpFile.exitStatus, 0) << helpFile.console;
    EXPECT_NE(helpFile.console.find("Input file leafname = --help\n"), std::string::npos)
        << helpFile.console;
    EXPECT_TRUE(fs::exists(bin / "Results" / "Histograms.csv"));
}

}  // namespace
}  // namespace vorelspin::testing
