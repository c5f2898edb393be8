// vorelspin-meter: the standard wow-and-flutter figures of WAV recordings.
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "files/open_file.h"
#include "meter/cli/meter_run.h"

namespace {

// `arguments` without the program's own path.
int runProcess(const std::vector<std::string>& arguments) {
    // The report is UTF-8 ("±" and the paths); a Windows console shows it so.
    const vorelspin::console::Utf8Console utf8Console;
    const int status = vorelspin::meter::runMeter(arguments, std::cout, std::cerr,
                                                  std::thread::hardware_concurrency());
    std::cout.flush();
    if (!std::cout) {
        // Reported so that a broken pipe or a full disk is not taken for success.
        std::cerr << "vorelspin-meter: cannot write to standard output\n";
        return status == 0 ? 1 : status;
    }
    return status;
}

}  // namespace

#ifdef _WIN32
// The wide command line carries every name Windows can hold; the narrow one
// only those of the ANSI code page.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(vorelspin::files::utf8FromWide(argv[i]));
    }
    return runProcess(arguments);
}
#else
int main(int argc, char** argv) {
    return runProcess(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
