// Adapts the process to one run: arguments, the standard streams, the console
// window and the exit status.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "files/open_file.h"
#include "run/run.h"

namespace {

int runProcess(const std::vector<std::string>& arguments) {
    const vorelspin::console::Utf8Console utf8Console;
    const int status = vorelspin::runVorelspin(arguments, stdin, stdout);
    // A window opened for this run alone would take the figures with it.
    if (vorelspin::console::waitsBeforeClosing(vorelspin::console::observeConsole())) {
        std::fprintf(stdout, "Press Enter to close this window.\n");
        std::fflush(stdout);
        vorelspin::console::waitForEnter();
    }
    return status;
}

}  // namespace

#ifdef _WIN32
// The wide command line carries every name Windows can hold; the narrow one
// only those of the ANSI code page.
int wmain(int argc, wchar_t** argv) {
    return runProcess(vorelspin::files::utf8Arguments(argc, argv, 0));
}
#else
int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // A file-size limit must surface as a failed write with its message, not
    // end the process before it can report it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return runProcess(std::vector<std::string>(argv, argv + argc));
}
#endif
