// Eight runs of the built program at once, on eight different recordings,
// all writing into the one Results folder beside the program. Whichever run
// wins each file, the folder must end up holding five complete files, each
// byte for byte the output of one of the runs, and no temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 8;
constexpr int kRounds = 5;
// Five turns: the longest document, so the writes of the runs overlap most.
const std::string kAnswers = "0.25\n5\n";

// A started program: its id and the pipe that is its standard input.
struct Child {
    pid_t id = -1;
    int input = -1;
};

// Starts `executable` with `arguments` (the first is the program's own path
// as it sees it) and standard output and error into `console`. Its standard
// input is a pipe: the program waits at the first prompt until answered.
Child startProgram(const fs::path& executable, const std::vector<std::string>& arguments,
                   const fs::path& console) {
    Child child;
    int channel[2];
    // Close-on-exec: no child keeps another's pipe open.
    if (pipe2(channel, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return child;
    }
    child.id = startChild(executable.string(), arguments, channel[0], console);
    close(channel[0]);
    if (child.id < 0) {
        close(channel[1]);
        return child;
    }
    child.input = channel[1];
    return child;
}

void answer(Child& child, const std::string& answers) {
    if (child.input < 0) {
        return;
    }
    EXPECT_EQ(write(child.input, answers.data(), answers.size()),
              static_cast<ssize_t>(answers.size()));
    close(child.input);
    child.input = -1;
}

// Pins this process, and the children it starts from now on, to one of the
// processors it may use, until destroyed. Sharing one processor, the runs
// take turns and are often interrupted in the middle of a file.
class OneProcessor {
  public:
    OneProcessor() {
        pinned_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        if (!pinned_) {
            return;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneProcessor() {
        if (pinned_) {
            sched_setaffinity(0, sizeof saved_, &saved_);
        }
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

  private:
    cpu_set_t saved_{};
    bool pinned_ = false;
};

int exitStatusOf(const Child& child) {
    int status = 0;
    if (child.id < 0 || waitpid(child.id, &status, 0) != child.id) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A run that ended before its answers arrived must fail the test, not end the
// test program with SIGPIPE.
class PipeSignalIgnored {
  public:
    PipeSignalIgnored() : previous_(std::signal(SIGPIPE, SIG_IGN)) {}
    ~PipeSignalIgnored() { std::signal(SIGPIPE, previous_); }
    PipeSignalIgnored(const PipeSignalIgnored&) = delete;
    PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

  private:
    void (*previous_)(int);
};

TEST(ConcurrentRuns, EightRunsIntoOneResultsFolderLeaveOnlyCompleteFiles) {
    const PipeSignalIgnored pipeSignal;
    const TempDir shared;
    const fs::path executable = shared / "vorelspin";
    fs::copy_file(VORELSPIN_BINARY_DIR "/vorelspin", executable);
    fs::copy_file(VORELSPIN_BINARY_DIR "/PolarFooter", shared / "PolarFooter");
    std::vector<fs::path> recordings;
    for (int i = 0; i < kRuns; ++i) {
        // A different speed variation for each run: 1 to 8 Hz, 0.03 to 0.17 %.
        const SpeedVariation variation{1.0 + i, 0.03 + 0.02 * i};
        recordings.push_back(shared / ("recording-" + std::to_string(i) + ".wav"));
        writeFile(recordings.back(),
                  canonicalWav(8000, 16, tonePayload(8000, 2, 10.5, 1000.0, 0.5, {variation})));
    }

    // Each recording alone first, in a folder of its own, for the reference
    // outputs. The program takes its folder from its first command-line word,
    // so the same copy serves every folder.
    std::vector<std::unique_ptr<TempDir>> alone;
    std::map<std::string, std::set<std::string>> outputs;
    for (int i = 0; i < kRuns; ++i) {
        alone.push_back(std::make_unique<TempDir>());
        const TempDir& folder = *alone.back();
        fs::copy_file(shared / "PolarFooter", folder / "PolarFooter");
        Child child = startProgram(
            executable, {(folder / "vorelspin").string(), recordings[std::size_t(i)].string()},
            folder / "console");
        answer(child, kAnswers);
        ASSERT_EQ(exitStatusOf(child), 0) << readTextFile(folder / "console");
        for (const char* name : kResultNames) {
            outputs[name].insert(readTextFile(folder / "Results" / name));
        }
    }
    for (const char* name : kResultNames) {
        // Eight different outputs, or "equal to one of them" would prove little.
        ASSERT_EQ(outputs[name].size(), std::size_t(kRuns)) << name;
    }

    // A race shows only when runs meet inside a file, so the meeting is
    // repeated; later rounds replace the files the earlier ones left.
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // All eight wait at the start prompt; answered together, they run
        // their analyses turn by turn on one processor and reach the result
        // files at about one time.
        std::vector<Child> children;
        {
            const OneProcessor pinned;
            for (int i = 0; i < kRuns; ++i) {
                children.push_back(startProgram(
                    executable, {executable.string(), recordings[std::size_t(i)].string()},
                    shared / ("console-" + std::to_string(i))));
            }
        }
        for (Child& child : children) {
            answer(child, kAnswers);
        }
        for (std::size_t i = 0; i < kRuns; ++i) {
            SCOPED_TRACE("run " + std::to_string(i));
            EXPECT_EQ(exitStatusOf(children[i]), 0);
            // The same dialogue as alone, down to the last figure, but for the folder.
            const std::string console = readTextFile(shared / ("console-" + std::to_string(i)));
            const std::string aloneConsole =
                replaceAll(readTextFile(*alone[i] / "console"), alone[i]->path().string(),
                           shared.path().string());
            EXPECT_TRUE(console == aloneConsole) << console;
        }

        std::set<std::string> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(shared / "Results")) {
            entries.insert(entry.path().filename().string());
        }
        EXPECT_EQ(entries, std::set<std::string>(std::begin(kResultNames), std::end(kResultNames)));
        for (const char* name : kResultNames) {
            EXPECT_EQ(outputs[name].count(readTextFile(shared / "Results" / name)), 1u)
                << name << " is none of the runs' outputs";
        }
    }
}

}  // namespace
}  // namespace vorelspin::testing
