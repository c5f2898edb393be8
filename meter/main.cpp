// vorelspin-meter: the standard wow-and-flutter figures of WAV recordings.
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "meter/cli/meter_run.h"
#include "program/program_entry.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Every span of a measurement allocates its buffers (a few hundred KiB each)
// on its own thread and frees them when it ends. The C library would keep
// freed buffers of that size in the thread's heap for reuse, so that a run
// on many cores would hold every thread's largest span at once; mapped and
// unmapped on their own, they return to the system when the span ends.
void returnLargeBuffersWhenFreed() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
}

}  // namespace

int vorelspin::program::runProgram(const std::vector<std::string>& commandLine) {
    returnLargeBuffersWhenFreed();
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
    const int status = meter::runMeter(arguments, std::cout, std::cerr,
                                       std::thread::hardware_concurrency(), meter::measureRecording,
                                       runConsole);
    return console::statusAfterFlushing(std::cout, std::cerr, "vorelspin-meter", status);
}
