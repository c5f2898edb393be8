// vorelspin-tone: writes a test tone WAV file for the wow-and-flutter analyser.
#include <iostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "files/open_file.h"
#include "tone/tone_writer.h"

namespace {

// `arguments` without the program's own path.
int runProcess(const std::vector<std::string>& arguments) {
    const vorelspin::console::Utf8Console utf8Console;
    const int status = vorelspin::tone::runTone(arguments, std::cout, std::cerr);
    std::cout.flush();
    if (!std::cout) {
        // Reported so that a broken pipe is not taken for success.
        std::cerr << "vorelspin-tone: cannot write to standard output\n";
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
