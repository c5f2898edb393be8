// vorelspin-tone: writes a test tone WAV file for the wow-and-flutter analyser.
#include <iostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "program/program_entry.h"
#include "tone/tone_writer.h"

int vorelspin::program::runProgram(const std::vector<std::string>& commandLine) {
    const console::Utf8Console utf8Console;
    // The first word is the program's own name and not an option. An empty command line yields an
    // empty list instead of a start iterator past the end.
    const std::vector<std::string> arguments(commandLine.begin() + (commandLine.empty() ? 0 : 1),
                                             commandLine.end());
    const int status = tone::runTone(arguments, std::cout, std::cerr);
    return console::statusAfterFlushing(std::cout, std::cerr, "vorelspin-tone", status);
}
