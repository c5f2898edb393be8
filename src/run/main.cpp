// Adapts the process to one run: arguments, the standard streams, the console
// window and the exit status.
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "program/program_entry.h"
#include "run/run.h"

int vorelspin::program::runProgram(const std::vector<std::string>& commandLine) {
    const console::Utf8Console utf8Console;
    const int status = runVorelspin(commandLine, stdin, stdout);
    // A window opened for this run alone would take the figures with it.
    if (console::waitsBeforeClosing(console::observeConsole())) {
        std::fprintf(stdout, "Press Enter to close this window.\n");
        std::fflush(stdout);
        console::waitForEnter();
    }
    return status;
}
