// The exit status of every way a run can end: a script must tell a finished
// analysis (0) from a file it could not read or write (1) and from a run
// that analysed nothing (2), without reading the console.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

namespace fs = std::filesystem;

// Twelve seconds of a 3150 Hz tone, 44,100 Hz 16-bit stereo.
Bytes toneFile() {
    // The length matters to the cases below: the analysed block is ten seconds, so a start at 1 s
    // needs 11 of the 12 seconds and fits, while a start at 5 s would need 15 and is refused.
    return canonicalWav(44100, 16, tonePayload(44100, 2, 12.0, 3150.0, 0.5, {{4.0, 0.1}}));
}

// One way for a run to end: what to place in the folder, what to type, and what must come out.
struct EndingCase {
    const char* name;
    // Prepares the program's folder; returns the arguments after the program.
    std::function<std::vector<std::string>(const TempDir&)> setUp;
    // Standard input for the run, one line per prompt; empty where the run ends without needing an
    // answer.
    const char* answers;
    const char* lastWords;  // what the console ends with
    int exitStatus;
};

// The fixed file name cannot collide, because each case gets a folder of its own.
std::vector<std::string> withFile(const TempDir& folder, const Bytes& bytes) {
    writeFile(folder / "input.wav", bytes);
    return {(folder / "input.wav").string()};
}

// Starts from fields the analyser accepts and lets the case alter them, so a refusal can only come
// from the field that was changed.
HeaderFields headerWith(const std::function<void(HeaderFields&)>& change) {
    HeaderFields fields = stereoHeader(44100, 16, 20.0);
    change(fields);
    return fields;
}

TEST(ExitStatus, EveryEndingHasItsStatus) {
    const EndingCase cases[] = {
        {"analysis done", [](const TempDir& f) { return withFile(f, toneFile()); }, "1\n1\n",
         " percent]\n\nDone!\n", 0},
        {"usage", [](const TempDir&) { return std::vector<std::string>{"--help"}; }, "",
         "source tree, tells how to read the results.\n", 0},
        {"version", [](const TempDir&) { return std::vector<std::string>{"--version"}; }, "",
         "Vorelspin Ver 0.20 2nd Oct 2019\n", 0},
        {"no argument", [](const TempDir&) { return std::vector<std::string>{}; }, "",
         "if you wish to examine the contents of the file.\n\n\nDone!\n", 2},
        {"header not identified",
         [](const TempDir& f) {
             // Differs from the accepted identifier "data" only in case. The last words are those
             // of a start beyond the end, since the refusal of the header is printed earlier in
             // the console.
             return withFile(
                 f, headerBytes(headerWith([](HeaderFields& h) { h.subchunk2ID = "DATA"; })));
         },
         "1\n", "\nTime requested goes beyond end of file!\n\nDone!\n", 2},
        {"start beyond the end", [](const TempDir& f) { return withFile(f, toneFile()); }, "5\n",
         "\nTime requested goes beyond end of file!\n\nDone!\n", 2},
        {"start before the file", [](const TempDir& f) { return withFile(f, toneFile()); }, "-1\n",
         "\nTime requested before file starts!\n\nDone!\n", 2},
        {"start not a number", [](const TempDir& f) { return withFile(f, toneFile()); }, "one\n",
         "\nStart time is not a number!\n\nDone!\n", 2},
        {"start nan", [](const TempDir& f) { return withFile(f, toneFile()); }, "nan\n",
         "\nStart time is not a number!\n\nDone!\n", 2},
        {"rate refused",
         [](const TempDir& f) {
             // The 2 bytes in the expected message come from the 16 bits per sample, which stay
             // unchanged.
             return withFile(f,
                             headerBytes(headerWith([](HeaderFields& h) { h.sampleRate = 4000; })));
         },
         "1\n", "\nCannot analyse 4000 samples per sec with 2 bytes per sample!\n\nDone!\n", 2},
        {"format refused",
         [](const TempDir& f) {
             return withFile(f,
                             headerBytes(headerWith([](HeaderFields& h) { h.audioFormat = 2; })));
         },
         "1\n", "\nCannot analyse audio format 2 with 2 channels of 2 bytes!\n\nDone!\n", 2},
        {"no tone",
         [](const TempDir& f) {
             // Nothing is changed, so the header passes and the run gets as far as looking for a
             // tone.
             return withFile(f, headerBytes(headerWith([](HeaderFields&) {})));
         },
         "1\n", "\nNo test tone found in this block!\n\nDone!\n", 2},
        {"input missing",
         [](const TempDir& f) { return std::vector<std::string>{(f / "missing.wav").string()}; },
         "1\n", ": No such file or directory\n\nDone!\n", 1},
        // Not readable, and so nothing analysed: the file failure is what counts.
        {"input is a folder",
         [](const TempDir& f) {
             // The name ends in .wav like a real recording, so only the kind of the entry differs.
             fs::create_directory(f / "folder.wav");
             return std::vector<std::string>{(f / "folder.wav").string()};
         },
         "1\n", ": Is a directory\n\nDone!\n", 1},
        // The analysis ran, but no result could be written.
        {"results cannot be written",
         [](const TempDir& f) {
             // A plain file holding the name blocks the folder even for a user whom permissions
             // would not stop. The last words equal those of the finished analysis, so the exit
             // status alone tells the two apart.
             writeTextFile(f / "Results", "a file where the folder should be\n");
             return withFile(f, toneFile());
         },
         "1\n1\n", " percent]\n\nDone!\n", 1},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir folder;
        fs::copy_file(VORELSPIN_BINARY_DIR "/PolarFooter", folder / "PolarFooter");
        // No program is copied here: this first word tells the program which folder is its own,
        // and so where the footer and Results belong.
        std::vector<std::string> arguments = {(folder / "vorelspin").string()};
        // The set-up must come before the run, as it also creates the files the arguments name.
        for (const std::string& argument : c.setUp(folder)) {
            arguments.push_back(argument);
        }
        const RunResult run = runProgram(arguments, c.answers);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.console;
        // Matching the end, not just any part, also proves that nothing is printed after the
        // expected words.
        EXPECT_TRUE(run.console.ends_with(c.lastWords)) << run.console;
    }
}

}  // namespace
}  // namespace vorelspin::testing
