// vorelspin-meter: the standard wow-and-flutter figures of WAV recordings.
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "meter/cli/meter_run.h"
#include "meter/pass/span_buffers.h"
#include "program/program_entry.h"

int vorelspin::program::runProgram(const std::vector<std::string>& commandLine) {
    // One recording holds only the spans at work; a run of many files keeps
    // its spans' buffers for the next file instead (FileMeasurements).
    meter::setFreedSpanBuffers(meter::FreedSpanBuffers::returnedToTheSystem);
    const console::Utf8Console utf8Console;
    const std::vector<std::string> arguments(commandLine.begin() + (commandLine.empty() ? 0 : 1),
                                             commandLine.end());
    // The progress line is redrawn on standard error when it is a terminal.
    const bool progress = console::isTerminal(console::StandardStream::errors);
    if (progress) {
        console::enableTerminalEscapes(console::StandardStream::errors);
    }
    const meter::RunConsole runConsole{&std::cin, progress,
                                       console::isTerminal(console::StandardStream::output)};
    const int status =
        meter::runMeter(arguments, std::cout, std::cerr, std::thread::hardware_concurrency(),
                        meter::measureRecording, runConsole);
    return console::statusAfterFlushing(std::cout, std::cerr, "vorelspin-meter", status);
}
