// vorelspin-meter: the standard wow-and-flutter figures of WAV recordings.
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "meter/cli/meter_run.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef _WIN32
// The report is UTF-8 ("±"); a Windows console shows it only in that code
// page. The console's own page comes back at the end, since the window
// outlives the program.
class Utf8Console {
  public:
    Utf8Console() : previous_(GetConsoleOutputCP()) { SetConsoleOutputCP(CP_UTF8); }
    ~Utf8Console() {
        if (previous_ != 0) {
            SetConsoleOutputCP(previous_);
        }
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

  private:
    UINT previous_;
};
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    const Utf8Console console;
#endif
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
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
