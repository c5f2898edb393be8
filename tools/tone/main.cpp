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
    return vorelspin::console::statusAfterFlushing(std::cout, std::cerr, "vorelspin-tone", status);
}

}  // namespace

#ifdef _WIN32
// The wide command line carries every name Windows can hold; the narrow one
// only those of the ANSI code page.
int wmain(int argc, wchar_t** argv) {
    return runProcess(vorelspin::files::utf8Arguments(argc, argv, 1));
}
#else
int main(int argc, char** argv) {
    return runProcess(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
