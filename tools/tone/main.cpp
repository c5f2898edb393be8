// vorelspin-tone: writes a test tone WAV file for the wow-and-flutter analyser.
#include <iostream>
#include <string>
#include <vector>

#include "tone/tone_writer.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = vorelspin::tone::runTone(arguments, std::cout, std::cerr);
    std::cout.flush();
    if (!std::cout) {
        // Reported so that a broken pipe is not taken for success.
        std::cerr << "vorelspin-tone: cannot write to standard output\n";
        return status == 0 ? 1 : status;
    }
    return status;
}
