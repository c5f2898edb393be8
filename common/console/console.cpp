// Everything the programs ask of the Windows console is here; on other
// systems the console is a terminal that stays open, and only whether a
// stream is one applies.
#include "console/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#else
#include <unistd.h>
#endif

namespace vorelspin::console {

int statusAfterFlushing(std::ostream& output, std::ostream& errors, const char* program,
                        int status) {
    output.flush();
    if (output) {
        return status;
    }
    errors << program << ": cannot write to standard output\n";
    return status == 0 ? 1 : status;
}

bool waitsBeforeClosing(const ConsoleFacts& facts) {
    return facts.onWindows && facts.processCount == 1 && facts.inputIsConsole &&
           facts.outputIsConsole;
}

#ifdef _WIN32

namespace {

// More than a whole run prints, so a flush writes everything since the last.
constexpr std::size_t kConsoleBufferBytes = 1 << 16;

// GetConsoleMode succeeds only on a console; GetFileType would also call the
// NUL device and a serial port a character device.
bool isConsole(DWORD standardHandle) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}

}  // namespace

ConsoleFacts observeConsole() {
    ConsoleFacts facts;
    facts.onWindows = true;
    // A list too short for every process still returns how many there are.
    DWORD processIds[2] = {};
    facts.processCount = GetConsoleProcessList(processIds, 2);
    facts.inputIsConsole = isConsole(STD_INPUT_HANDLE);
    facts.outputIsConsole = isConsole(STD_OUTPUT_HANDLE);
    return facts;
}

// The console is read directly, not through stdin: the rest of the line that
// held the last answer is still in stdin's buffer and would end the wait at
// once.
void waitForEnter() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(input);
    constexpr DWORD kUnitsPerRead = 256;
    wchar_t typed[kUnitsPerRead];
    DWORD count = 0;
    while (ReadConsoleW(input, typed, kUnitsPerRead, &count, nullptr) != 0 && count > 0) {
        if (std::wmemchr(typed, L'\r', count) != nullptr ||
            std::wmemchr(typed, L'\n', count) != nullptr) {
            return;
        }
    }
}

// Bytes reach the console untouched, and whole: a text-mode stream may pass
// each byte through the C library's locale on its way (Wine's msvcrt does),
// and an unbuffered one writes a character at a time, splitting a UTF-8
// sequence across writes that the console decodes one by one. A console
// turns a bare "\n" into a new line by itself. Output is then held until a
// prompt, or the end of the run, flushes it.
Utf8Console::Utf8Console() {
    const bool outputIsConsole = isConsole(STD_OUTPUT_HANDLE);
    const bool errorsAreConsole = isConsole(STD_ERROR_HANDLE);
    if (!outputIsConsole && !errorsAreConsole) {
        return;
    }
    earlierCodePage_ = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    if (outputIsConsole) {
        _setmode(_fileno(stdout), _O_BINARY);
        std::setvbuf(stdout, nullptr, _IOFBF, kConsoleBufferBytes);
    }
    if (errorsAreConsole) {
        _setmode(_fileno(stderr), _O_BINARY);
    }
}

// A console shared with the shell that started the program keeps its own
// code page for whatever runs next.
Utf8Console::~Utf8Console() {
    if (earlierCodePage_ != 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        SetConsoleOutputCP(earlierCodePage_);
    }
}

namespace {

DWORD standardHandleOf(StandardStream stream) {
    return stream == StandardStream::errors ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
}

}  // namespace

bool isTerminal(StandardStream stream) {
    return isConsole(standardHandleOf(stream));
}

void enableTerminalEscapes(StandardStream stream) {
    const HANDLE handle = GetStdHandle(standardHandleOf(stream));
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) != 0) {
        SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

#else

bool isTerminal(StandardStream stream) {
    return isatty(stream == StandardStream::errors ? STDERR_FILENO : STDOUT_FILENO) == 1;
}

void enableTerminalEscapes(StandardStream) {}

ConsoleFacts observeConsole() {
    return ConsoleFacts{};
}

void waitForEnter() {}

Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;

#endif

}  // namespace vorelspin::console
