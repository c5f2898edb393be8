// The built vorelspin-meter on a batch of files written by the built
// vorelspin-tone: many threads give one thread's bytes in the order given,
// the list comes from a file or a pipe beside the FILE arguments, --jsonl
// writes a whole line per file as it goes and --skip-done finishes a run
// that was stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/meter_test_folder.h"
#include "support/process.h"

namespace vorelspin::meter::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kBinaryDir = VORELSPIN_BINARY_DIR;

class MeterBatch : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* program : {"vorelspin-meter", "vorelspin-tone"}) {
            if (!fs::exists(kBinaryDir / program)) {
                GTEST_FAIL() << "build " << program << " first: " << (kBinaryDir / program);
            }
        }
    }

    vorelspin::testing::ChildRun meter(const std::vector<std::string>& arguments,
                                       const fs::path& input = "/dev/null") {
        std::vector<std::string> command = {(kBinaryDir / "vorelspin-meter").string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return vorelspin::testing::runChildKeepingErrorsApart(command, input, folder_.path());
    }

    // A 3150 Hz tone with 0.1 % of wow at 4 Hz, `seconds` long.
    void writeTone(const std::string& name, double seconds, int rate = 8000) {
        const vorelspin::testing::ChildRun tone = vorelspin::testing::runChildKeepingErrorsApart(
            {(kBinaryDir / "vorelspin-tone").string(), "--rate", std::to_string(rate), "--seconds",
             std::to_string(seconds), "--variation", "4:0.1", folder_.file(name)});
        ASSERT_EQ(tone.exitStatus, 0) << tone.errors;
    }

    static std::vector<std::string> linesOf(const std::string& text) {
        std::vector<std::string> lines;
        std::stringstream stream(text);
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    ScratchFolder folder_;
};

// Files of different lengths, one of them missing and one without tone:
// the reports, the failure lines and every export are byte for byte those
// of one thread, in the order the files were given.
TEST_F(MeterBatch, ManyThreadsGiveOneThreadsBytesInTheOrderGiven) {
    const std::vector<std::pair<std::string, double>> tones = {
        {"long.wav", 40.0}, {"short.wav", 6.0}, {"mid.wav", 12.0}, {"tiny.wav", 2.0}};
    for (const auto& [name, seconds] : tones) {
        writeTone(name, seconds);
    }
    const std::vector<std::string> files = {"long.wav", "short.wav", "missing.wav", "mid.wav",
                                            "tiny.wav", "short.wav"};
    std::map<std::string, std::string> first;
    for (const char* threads : {"1", "5"}) {
        SCOPED_TRACE(threads);
        const std::string out = std::string{"t"} + threads + "-";
        std::vector<std::string> arguments = {"--threads", threads, "--window", "2",
                                              "--csv", out + "s.csv", "--json", out + "s.json",
                                              "--timeline", out + "t.csv", "--jsonl",
                                              out + "l.jsonl"};
        arguments.insert(arguments.end(), files.begin(), files.end());
        const vorelspin::testing::ChildRun run = meter(arguments);
        EXPECT_EQ(run.exitStatus, 1) << run.errors;
        std::map<std::string, std::string> outputs = {{"console", run.console},
                                                      {"errors", run.errors}};
        for (const char* exported : {"s.csv", "s.json", "t.csv", "l.jsonl"}) {
            outputs[exported] = readWholeFile(folder_.path() / (out + exported));
            // The announcements name the files of this run.
            const std::string announced = "wrote " + out + exported;
            const std::size_t at = outputs["console"].find(announced);
            ASSERT_NE(at, std::string::npos) << outputs["console"];
            outputs["console"].replace(at, announced.size(), std::string{"wrote "} + exported);
        }
        if (first.empty()) {
            first = outputs;
            // The headings stand in the order given.
            std::size_t at = 0;
            for (const char* name : {"long.wav", "short.wav", "mid.wav", "tiny.wav", "short.wav"}) {
                at = first["console"].find(std::string{name} + "\n  PCM", at);
                ASSERT_NE(at, std::string::npos) << name;
                ++at;
            }
            const std::vector<std::string> lines = linesOf(first["l.jsonl"]);
            ASSERT_EQ(lines.size(), files.size());
            for (std::size_t i = 0; i < files.size(); ++i) {
                EXPECT_TRUE(lines[i].starts_with("{\"index\": " + std::to_string(i) +
                                                 ", \"path\": \"" + files[i] + "\""))
                    << lines[i];
            }
            EXPECT_NE(lines[2].find("\"status\": \"failed\", \"message\": \"cannot be opened"),
                      std::string::npos)
                << lines[2];
            EXPECT_NE(lines[4].find("\"status\": \"nothing to measure\""), std::string::npos)
                << lines[4];
        } else {
            for (const auto& [name, text] : outputs) {
                EXPECT_EQ(text, first[name]) << name;
            }
        }
    }
}

// FILE arguments first, then the list, from a file (blank lines skipped, a
// Windows line end no part of the path) or from standard input.
TEST_F(MeterBatch, FilesFromAListBesideTheArguments) {
    writeTone("a.wav", 6.0);
    writeTone("b c.wav", 6.0);
    writeTone("d.wav", 6.0);
    writeWholeFile(folder_.path() / "list.txt", "b c.wav\r\n\n\nd.wav\n");
    for (const char* list : {"list.txt", "-"}) {
        SCOPED_TRACE(list);
        const vorelspin::testing::ChildRun run =
            meter({"--threads", "3", "--jsonl", "-", "a.wav", "--files-from", list},
                  folder_.path() / "list.txt");
        EXPECT_EQ(run.exitStatus, 0) << run.errors;
        const std::vector<std::string> lines = linesOf(run.console);
        ASSERT_EQ(lines.size(), 3u) << run.console;
        const char* paths[] = {"a.wav", "b c.wav", "d.wav"};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(lines[i].starts_with("{\"index\": " + std::to_string(i) +
                                             ", \"path\": \"" + paths[i] + "\", \"status\": "
                                             "\"measured\""))
                << lines[i];
        }
    }
    const vorelspin::testing::ChildRun missing = meter({"--files-from", "nowhere.txt"});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.errors,
              "vorelspin-meter: cannot read the list nowhere.txt: No such file or directory\n");
    writeWholeFile(folder_.path() / "empty.txt", "\n\n");
    const vorelspin::testing::ChildRun empty = meter({"--files-from", "empty.txt"});
    EXPECT_EQ(empty.exitStatus, 2);
    EXPECT_EQ(empty.errors, "vorelspin-meter: no recording given: empty.txt names no file\n");
    const vorelspin::testing::ChildRun folder = meter({"--files-from", "."});
    EXPECT_EQ(folder.exitStatus, 1);
    EXPECT_EQ(folder.errors, "vorelspin-meter: cannot read the list .: it is a folder, not a list\n");
    // A share past the list's end is a scheduler's normal case: said, not failed.
    const vorelspin::testing::ChildRun share = meter({"--share", "3/3", "a.wav", "d.wav"});
    EXPECT_EQ(share.exitStatus, 0);
    EXPECT_EQ(share.errors, "vorelspin-meter: share 3/3 holds no file: the list has 2\n");
}

// A run killed midway leaves only whole lines, each flushed as its file was
// done; the same command with --skip-done then measures only the rest, adds
// their lines and ends with one line per file.
TEST_F(MeterBatch, AStoppedRunKeepsWholeLinesAndSkipDoneFinishesIt) {
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        files.push_back("take" + std::to_string(i) + ".wav");
        writeTone(files.back(), 30.0, 48000);
    }
    std::vector<std::string> command = {"--threads", "1", "--jsonl", "done.jsonl", "--skip-done",
                                        "done.jsonl"};
    command.insert(command.end(), files.begin(), files.end());
    std::vector<std::string> arguments = {(kBinaryDir / "vorelspin-meter").string()};
    arguments.insert(arguments.end(), command.begin(), command.end());
    const fs::path jsonl = folder_.path() / "done.jsonl";
    const pid_t child = vorelspin::testing::startChild(
        arguments.front(), arguments, -1, folder_.path() / "console.txt", folder_.path());
    ASSERT_GT(child, 0);
    // Read while the run goes on: a line is there before the run ends.
    std::string seen;
    int status = 0;
    bool ended = false;
    for (int wait = 0; wait < 6000 && seen.find('\n') == std::string::npos; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = fs::exists(jsonl) ? readWholeFile(jsonl) : "";
        ended = waitpid(child, &status, WNOHANG) == child;
        if (ended) {
            break;
        }
    }
    ASSERT_FALSE(ended) << "the run ended before a line could be read midway";
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    std::string kept = readWholeFile(jsonl);
    const std::size_t wholeLines = linesOf(kept).size();
    ASSERT_GE(wholeLines, 1u);
    ASSERT_LT(wholeLines, files.size());
    // Cut the last line in two, as a run killed while writing it would.
    kept = kept.substr(0, kept.size() - 20);
    writeWholeFile(jsonl, kept);

    const vorelspin::testing::ChildRun rerun = meter(command);
    EXPECT_EQ(rerun.exitStatus, 0) << rerun.errors;
    EXPECT_EQ(rerun.errors,
              "vorelspin-meter: done.jsonl: its last line was cut short (a run stopped while "
              "writing it) and is ignored\nvorelspin-meter: skipping " +
                  std::to_string(wholeLines - 1) + " of 12 files, already in done.jsonl\n");
    const std::vector<std::string> lines = linesOf(readWholeFile(jsonl));
    ASSERT_EQ(lines.size(), files.size());
    std::map<std::size_t, std::string> byIndex;
    for (const std::string& line : lines) {
        ASSERT_TRUE(line.starts_with("{\"index\": ") && line.ends_with("}")) << line;
        byIndex[std::stoul(line.substr(10))] = line;
    }
    ASSERT_EQ(byIndex.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_NE(byIndex[i].find("\"path\": \"" + files[i] + "\""), std::string::npos);
    }

    // Nothing left: a third run measures nothing and says so.
    const vorelspin::testing::ChildRun done = meter(command);
    EXPECT_EQ(done.exitStatus, 0);
    EXPECT_EQ(done.errors, "vorelspin-meter: skipping 12 of 12 files, already in done.jsonl\n");
    // Without --skip-done naming it, the file is an earlier export.
    const vorelspin::testing::ChildRun refused = meter({"--jsonl", "done.jsonl", "take0.wav"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.errors,
              "vorelspin-meter: done.jsonl already exists; use --force to overwrite it\n");
    // A line that is not one of --jsonl stops the run before anything is measured.
    writeWholeFile(jsonl, readWholeFile(jsonl) + "{\"path\": \n");
    const vorelspin::testing::ChildRun malformed = meter(command);
    EXPECT_EQ(malformed.exitStatus, 1);
    EXPECT_EQ(malformed.errors, "vorelspin-meter: done.jsonl: line 13 is not a line of --jsonl: "
                                "missing value at byte 10\n");
}

// The done list named twice in other spellings (a "./" and a link) is one
// file: the new lines are added to it, and --force, which the refusal of an
// existing export suggests, never empties it. A failed file counts as done,
// and the note says so.
TEST_F(MeterBatch, TheDoneListUnderAnotherNameIsAddedToAndItsFailuresAreCounted) {
    writeTone("a.wav", 6.0);
    writeTone("b.wav", 6.0);
    const vorelspin::testing::ChildRun first = meter({"--jsonl", "done.jsonl", "a.wav", "gone.wav"});
    ASSERT_EQ(first.exitStatus, 1) << first.errors;
    fs::create_symlink("done.jsonl", folder_.path() / "link.jsonl");
    for (const std::vector<std::string>& spelling :
         {std::vector<std::string>{"--jsonl", "./done.jsonl", "--skip-done", "done.jsonl"},
          std::vector<std::string>{"--jsonl", "link.jsonl", "--skip-done", "done.jsonl",
                                   "--force"}}) {
        std::vector<std::string> command = spelling;
        command.insert(command.end(), {"a.wav", "gone.wav", "b.wav"});
        const vorelspin::testing::ChildRun rerun = meter(command);
        EXPECT_EQ(rerun.exitStatus, 0) << rerun.errors;
        EXPECT_NE(rerun.errors.find("skipping "), std::string::npos) << rerun.errors;
        EXPECT_NE(rerun.errors.find("(1 of them failed there: leave their lines out to try "
                                    "them again)"),
                  std::string::npos)
            << rerun.errors;
    }
    // The first run's two lines and b.wav's, added once: the second spelling
    // found b.wav done as well.
    const std::vector<std::string> lines = linesOf(readWholeFile(folder_.path() / "done.jsonl"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\"path\": \"a.wav\""), std::string::npos);
    EXPECT_NE(lines[1].find("\"status\": \"failed\""), std::string::npos);
    EXPECT_NE(lines[2].find("\"path\": \"b.wav\""), std::string::npos);
}

}  // namespace
}  // namespace vorelspin::meter::testing
