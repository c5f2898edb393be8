// The console window the programs run in. Windows opens a console of its own
// for a program started from Explorer or by dropping a file on it, and closes
// it the moment the program ends; a console started from a shell, or output
// sent to a file, belongs to someone else.
#pragma once

#include <ostream>

namespace vorelspin::console {

// Flushes standard output. A write that failed (a broken pipe, a full disk)
// is named on `errors` and makes a successful status 1, so that it is not
// taken for success.
int statusAfterFlushing(std::ostream& output, std::ostream& errors, const char* program,
                        int status);

struct ConsoleFacts {
    bool onWindows = false;
    // Processes attached to the console, this one included; 0 without one.
    unsigned long processCount = 0;
    bool inputIsConsole = false;
    bool outputIsConsole = false;
};

// Only a console that holds this process alone, with both standard streams
// on it, closes with the program: a shell that started it counts as a
// second process, and a redirected stream means nobody is reading the window.
bool waitsBeforeClosing(const ConsoleFacts& facts);

// The facts of this process's console; elsewhere than on Windows, none.
ConsoleFacts observeConsole();

// Waits for the user to press Enter at the console, or for its input to end.
// Keys typed while the run worked are dropped first, so the window does not
// close before its figures can be read. Does nothing elsewhere than on
// Windows.
void waitForEnter();

// The two streams a program writes its text to.
enum class StandardStream { output, errors };

// Whether `stream` is a terminal, one a line can be redrawn on. On Windows
// that is a console: GetConsoleMode fails on a file, a pipe and the NUL
// device, which _isatty would call a terminal.
bool isTerminal(StandardStream stream);

// Lets a terminal act on the escapes that redraw a line in place and hide
// the cursor: a Windows console does so only once asked to; elsewhere
// nothing is needed.
void enableTerminalEscapes(StandardStream stream);

// While it lives, a console shows the UTF-8 the programs write, so paths with
// any characters print as they are; the console's own code page comes back
// at the end. Output sent elsewhere is UTF-8 without help.
class Utf8Console {
  public:
    Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;
    ~Utf8Console();

  private:
#ifdef _WIN32
    unsigned earlierCodePage_ = 0;
#endif
};

}  // namespace vorelspin::console
