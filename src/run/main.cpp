// Adapts the process to one run: arguments, the standard streams and the
// exit status.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "run/run.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // A file-size limit must surface as a failed write with its message, not
    // end the process before it can report it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    std::vector<std::string> arguments(argv, argv + argc);
    return vorelspin::runVorelspin(arguments, stdin, stdout);
}
