// vorelspin-meter: the standard wow-and-flutter figures of WAV recordings.
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "files/open_file.h"
#include "meter/cli/meter_run.h"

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

// `arguments` without the program's own path.
int runProcess(const std::vector<std::string>& arguments) {
    returnLargeBuffersWhenFreed();
    const vorelspin::console::Utf8Console utf8Console;
    const int status = vorelspin::meter::runMeter(arguments, std::cout, std::cerr,
                                                  std::thread::hardware_concurrency());
    return vorelspin::console::statusAfterFlushing(std::cout, std::cerr, "vorelspin-meter", status);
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
