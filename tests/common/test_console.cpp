/*
 * Checks the decision to pause before closing, first against a table of made-up console facts and
 * then against the facts observed in the running process.
 */
#include <gtest/gtest.h>

#include "console/console.h"

namespace vorelspin::console {
namespace {

struct ConsoleCase {
    const char* situation;
    ConsoleFacts facts;
    bool waits;
};

TEST(Console, WaitsOnlyInAWindowOpenedForThisRunAlone) {
    // Only the first row waits. The others change the count, a stream or the system, so each
    // condition is shown to be needed.
    const ConsoleCase cases[] = {
        {"file dropped on the program, or started from Explorer", {true, 1, true, true}, true},
        {"started from a Command Prompt window", {true, 2, true, true}, false},
        {"started by a batch file in a shell", {true, 3, true, true}, false},
        {"no console at all", {true, 0, false, false}, false},
        {"output sent to a file", {true, 1, true, false}, false},
        {"answers from a file or a pipe", {true, 1, false, true}, false},
        {"both streams redirected", {true, 1, false, false}, false},
        {"a console of its own elsewhere than on Windows", {false, 1, true, true}, false},
    };
    for (const ConsoleCase& c : cases) {
        EXPECT_EQ(waitsBeforeClosing(c.facts), c.waits) << c.situation;
    }
}

// Whatever the terminal, a transcript on other systems must not gain a line
// or a pause.
TEST(Console, NeverWaitsElsewhereThanOnWindows) {
    // Uses the real environment, so this holds only where the tests run on something other than
    // Windows.
    EXPECT_FALSE(observeConsole().onWindows);
    EXPECT_FALSE(waitsBeforeClosing(observeConsole()));
}

}  // namespace
}  // namespace vorelspin::console
