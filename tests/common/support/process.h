// Other programs started from the tests, the one way every suite does it:
// the built programs, sox, Python and Veusz.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vorelspin::testing {

// The one way tests start another program. Starts `program` (a path, or a
// name looked up on PATH) with `arguments`, arguments[0] being what it sees as
// its own path, in `workingFolder` (empty: this process's own). Its standard
// input is the descriptor `input`; its standard output and error go to the
// file `console` (standard error to `errors` instead, when that is given).
// Descriptors opened with close-on-exec stay out of the
// child. Returns the child's process id, or -1 after a test failure naming
// the reason.
pid_t startChild(const std::string& program, const std::vector<std::string>& arguments, int input,
                 const std::filesystem::path& console,
                 const std::filesystem::path& workingFolder = {},
                 const std::filesystem::path& errors = {});

struct ChildRun {
    int exitStatus = -1;  // 128 + the signal when a signal ended it
    std::string console;  // standard output, and standard error unless kept apart
    std::string errors;   // standard error, when kept apart
};

// Runs `arguments` (arguments[0] a path, or a name found on PATH) to its end,
// with `input` as standard input, in `workingFolder`.
ChildRun runChild(const std::vector<std::string>& arguments,
                  const std::filesystem::path& input = "/dev/null",
                  const std::filesystem::path& workingFolder = {});

// The same with standard error kept apart from standard output.
ChildRun runChildKeepingErrorsApart(const std::vector<std::string>& arguments,
                                    const std::filesystem::path& input = "/dev/null",
                                    const std::filesystem::path& workingFolder = {});

// True when `name` is an executable file in a folder of PATH.
bool programOnPath(const std::string& name);

// That file's path, for programs that take a path rather than a name (a
// browser's executablePath); empty when it is not on PATH.
std::filesystem::path programPath(const std::string& name);

// The words of `text`, split at white space.
std::vector<std::string> splitWords(const std::string& text);

// True when CI=true: tests that need an outside program must not skip there.
bool runningInCi();

// Exports the 0-based `page` of a Veusz document to `output`, in the format
// its extension names (with `options` such as "--export-option=dpi=50"), in
// the output's folder. Veusz needs no display with Qt's offscreen platform,
// and a timeout keeps a hung renderer from hanging the suite. Veusz reports
// a failing document command as a Python traceback on standard error yet
// exits with 0, so callers look at the console too.
ChildRun renderWithVeusz(const std::filesystem::path& document, int page,
                         const std::filesystem::path& output,
                         const std::vector<std::string>& options = {});

// Fails the test unless `png` is a whole 28 cm x 16 cm page as Veusz exports
// it at its default 100 dpi (1102 x 629 pixels, with room for rounding only)
// that holds more than an empty page or a title line would.
void expectRenderedPage(const std::filesystem::path& png);

// Without `program` on PATH a test cannot run: a visible skip on a
// workstation, a failure in CI, where every tool is installed.
#define VORELSPIN_REQUIRE_PROGRAM(program)                                               \
    do {                                                                                 \
        if (!::vorelspin::testing::programOnPath(program)) {                             \
            if (::vorelspin::testing::runningInCi()) {                                   \
                FAIL() << (program) << " is not on PATH, but CI must run this test";     \
            }                                                                            \
            GTEST_SKIP() << (program) << " is not on PATH; install it to run this test"; \
        }                                                                                \
    } while (false)

}  // namespace vorelspin::testing
