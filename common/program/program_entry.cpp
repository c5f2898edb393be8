// main and wmain for every program; built into each executable by
// vorelspin_add_program.
#include <csignal>
#include <string>
#include <vector>

#include "files/open_file.h"
#include "program/program_entry.h"

#ifdef _WIN32
// The wide command line carries every name Windows can hold; the narrow one
// only those of the ANSI code page.
int wmain(int argc, wchar_t** argv) {
    return vorelspin::program::runProgram(vorelspin::files::utf8Arguments(argc, argv, 0));
}
#else
int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // A file-size limit must surface as a failed write with its message, not
    // end the process before it can report it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return vorelspin::program::runProgram(std::vector<std::string>(argv, argv + argc));
}
#endif
