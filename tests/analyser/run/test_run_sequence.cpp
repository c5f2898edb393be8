// Whole runs in-process, compared with the complete console transcript: the
// banner and paths, the header report, the block parameters and the start-time
// dialogue, up to where the run ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

// Replaces the one occurrence of `from` in `text`; fails the test if absent.
std::string replaceOnce(std::string text, const std::string& from, const std::string& to) {
    // A helper that returns a value cannot use ASSERT_NE, which needs a void function. The failure
    // is therefore recorded and the text comes back unchanged, so the caller's transcript
    // comparison goes on with the old line. Only the first match is replaced, so `from` must be
    // long enough to be unique.
    const auto position = text.find(from);
    EXPECT_NE(position, std::string::npos) << "missing: " << from;
    if (position != std::string::npos) {
        text.replace(position, from.size(), to);
    }
    return text;
}

// Both lines follow from the rate: 1 / 44100 s is 22.676 microseconds, and a ten-second block is
// 10 x 44100 = 441000 sample pairs. They hold only for headers that are accepted at 44100 Hz; a
// rejected header prints an infinite interval instead.
const char* const kParameters44100 =
    "sample interval =    22.676 microsec\n"
    "block size = 441000  Duration =  10.00 sec\n";

// Doubles as a marker: StartTimeAnswers looks for this text to cut off everything before the
// reply, so it must match the printed prompt to the last space.
const char* const kPrompt = "Enter start time of section to transform [seconds]\n   => ";

// GoogleTest builds a new fixture object for each test, so folders are not shared between tests
// and a check for a missing Results folder sees only the runs of its own test. Runs inside one
// test do share the folder.
class RunSequence : public ::testing::Test {
  protected:
    // The program "lives" in a fresh folder, so any Results would land there.
    std::string programPath() const { return (folder / "vorelspin").string(); }

    // The input has the same name on each call, so a test can run several files in turn and
    // compare them all with the same opening(). The answers stand for what the user types, one
    // line per question; an empty string means the input ends at once.
    RunResult runOn(const Bytes& file, const std::string& answers) {
        writeFile(folder / "input.wav", file);
        return runProgram({programPath(), (folder / "input.wav").string()}, answers);
    }

    // The expected transcript from the banner to the last line before the header report. It is
    // built from the folder at run time because the temporary path differs between runs, and it
    // fits only runs started through runOn.
    std::string opening() const {
        const std::string input = (folder / "input.wav").string();
        return bannerAndDirectories(folder.path().string()) + "Input from file = " + input +
               "\n\nInput file leafname = input.wav\n";
    }

    TempDir folder;
};

// Without an input path the run ends before it asks anything, so no answers are supplied. The
// status is 2, the same as for a refused start time; status 1 is what an unreadable input gives.
TEST_F(RunSequence, NoArgumentAsksForADroppedFile) {
    const RunResult result = runProgram({programPath()}, "");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.console, bannerAndDirectories(folder.path().string()) +
                                  "Drag a WAV file and drop it on the application icon\n"
                                  "if you wish to examine the contents of the file.\n\n"
                                  "\nDone!\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "Results"));
}

TEST_F(RunSequence, ProgramPathsWithEitherSeparator) {
    struct PathCase {
        const char* programPath;
        const char* applicationDirectory;
    };
    // The last slash decides even when backslashes follow it: "Z:/audio\tools/bin\vorelspin.exe"
    // is cut before "bin", which leaves "Z:/audio\tools". Only the path without a slash is cut at
    // its last backslash. The program path is handled as text, so these folders need not exist.
    const PathCase cases[] = {
        {"./vorelspin", "."},
        {"C:\\Audio\\Vorelspin\\vorelspin.exe", "C:\\Audio\\Vorelspin"},
        {"Z:/audio\\tools/bin\\vorelspin.exe", "Z:/audio\\tools"},
    };
    for (const PathCase& c : cases) {
        const RunResult result = runProgram({c.programPath}, "");
        // rfind with position 0 can match only at the start, so this tests that the console begins
        // with the banner; what follows is left to the test above.
        EXPECT_EQ(result.console.rfind(bannerAndDirectories(c.applicationDirectory), 0), 0u)
            << result.console;
    }
}

TEST_F(RunSequence, CanonicalHeaderIsReportedAndTenSecondsAreTooShort) {
    // A start is accepted only if it is no later than the duration minus 10.05 s. The default
    // header describes ten seconds, which puts that limit at -0.05 s, so even a start of 0 is
    // refused.
    const Bytes file = headerBytes(HeaderFields{});
    const RunResult result = runOn(file, "0\n");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.console, opening() + kCanonicalHeaderReport + kParameters44100 + kPrompt +
                                  "\nRequested start time    0.00\n"
                                  "\nTime requested goes beyond end of file!\n"
                                  "\nDone!\n");
}

TEST_F(RunSequence, MonoFileIsAcceptedWithItsOwnRateLine) {
    HeaderFields fields;
    // Only the channel count changes; Byte Rate and Block Align keep their stereo values. The
    // duration is therefore still ten seconds, the start is refused as before, and just two lines
    // of the canonical report differ.
    fields.numberOfChannels = 1;
    const RunResult result = runOn(headerBytes(fields), "0\n");
    std::string report =
        replaceOnce(kCanonicalHeaderReport, "Number of Channels = 2", "Number of Channels = 1");
    report = replaceOnce(report, "Sample pairs per sec = 44100", "MONO Samples per sec = 44100");
    EXPECT_EQ(result.console, opening() + report + kParameters44100 + kPrompt +
                                  "\nRequested start time    0.00\n"
                                  "\nTime requested goes beyond end of file!\n"
                                  "\nDone!\n");
}

// The header promises 60 s but the file ends after it: the start is accepted
// on the header's word and the block reads as silence.
TEST_F(RunSequence, StartAtTheLastAcceptedTimeOf96kHz24BitFile) {
    // The figures below follow from 6 bytes per pair: 96000 x 6 = 576000 bytes per second, times
    // 60 is 34560000 payload bytes, and 36 more give the Chunk Size. The last start is 60 - 10.05
    // = 49.95 s, which is pair 4795200 at byte 4795200 x 6 = 28771200.
    const Bytes file = headerBytes(stereoHeader(96000, 24, 60.0));
    const RunResult result = runOn(file, "49.95\n");
    const std::string report =
        "ChunkID = RIFF\n"
        "Chunk Size = 34560036\n"
        "Format = WAVE\n\n"
        "Subchunk1ID = fmt \n"
        "Subchunk1Size = 16 [should be 16 for LPCM]\n"
        "AudioFormat = 1 [should be 1 for LPCM]\n"
        "Number of Channels = 2\n"
        "Sample Rate = 96000 Samples per sec\n"
        "Byte Rate = 576000 Bytes per sec\n"
        "Block Align = 6\n\n"
        "Bits per sample = 24\n"
        "Bytes per sample = 3\n\n"
        "Subchunk2ID = data\n"
        "Subchunk2Size = 34560000 [Number of Data payload bytes]\n\n"
        "WAV data start located OK\n"
        "Sample pairs per sec = 96000\n"
        "Duration = 60.0000 sec\n\n";
    EXPECT_EQ(result.exitStatus, 2);
    // The whole path of a silent block: zero bytes are read, so level and rms are 0 and no cycles
    // are counted on either side. Both frequencies are then 0, a tie that goes to the right
    // channel, and a reference of 0 ends the run with status 2.
    EXPECT_EQ(result.console, opening() + report +
                                  "sample interval =    10.417 microsec\n"
                                  "block size = 960000  Duration =  10.00 sec\n" +
                                  kPrompt +
                                  "\nRequested start time   49.95\n"
                                  "Start sample pair 4795200 = At Byte 28771200\n"
                                  "reading from " +
                                  (folder / "input.wav").string() +
                                  "\n"
                                  "Loading 24bit payload\n"
                                  "Block size read = 0\n"
                                  "Left  dc = 0.0000  rms = 0.0000\n"
                                  "Right dc = 0.0000  rms = 0.0000\n"
                                  "Apply 200Hz highpass filter.\n"
                                  "delta = 0.0130\n"
                                  "Left  -10 to -10 has 0 cycles\n"
                                  "Right -10 to -10 has 0 cycles\n"
                                  "Frequencies   0.0000 Hz Left    0.0000 Right\n"
                                  "Right chosen\n"
                                  "Found f0_counter = 0.0000\n"
                                  "\nNo test tone found in this block!\n"
                                  "\nDone!\n");
    // The run stops at the missing tone, before anything is written, so not even an empty Results
    // folder may be left behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "Results"));
}

// A header that is not accepted prints all fourteen lines with whatever the
// positions hold, then refuses every start time.
const char* const kRejectedTail =
    "Not identified as WAV data!\n"
    "sample interval =       inf microsec\n";

TEST_F(RunSequence, RejectedHeaders) {
    HeaderFields dataUpperCase;
    // The identifier is compared letter by letter and with case, so neither capitals nor a blank
    // in place of the last letter may pass for "data".
    dataUpperCase.subchunk2ID = "DATA";
    HeaderFields oneLetterOff;
    oneLetterOff.subchunk2ID = "dat ";

    // An 18-byte format chunk shifts the data chunk by two bytes.
    HeaderFields longFormat;
    longFormat.subchunk1Size = 18;
    Bytes extended = headerBytes(longFormat);
    // Offset 36 is where the data identifier sits after a 16-byte format chunk. The header is read
    // at fixed positions, so the identifier now comes out as 0, 0, 'd', 'a', and the leading zero
    // makes it print as empty text.
    extended.insert(extended.begin() + 36, {0, 0});

    struct RejectedCase {
        const char* name;
        Bytes file;
        const char* subchunk2Line;
    };
    const RejectedCase cases[] = {
        {"DATA", headerBytes(dataUpperCase), "Subchunk2ID = DATA\n"},
        {"one letter off", headerBytes(oneLetterOff), "Subchunk2ID = dat \n"},
        {"18-byte format", extended, "Subchunk2ID = \n"},
    };
    for (const RejectedCase& c : cases) {
        const RunResult result = runOn(c.file, "0\n");
        EXPECT_NE(result.console.find(c.subchunk2Line), std::string::npos) << c.name;
        // The rate is still taken from the header, so the block size stays 441000 pairs, but the
        // sample interval of a rejected header is infinite, and so is the block's duration. Start
        // 0 would be the easiest to accept, and it is refused too.
        EXPECT_NE(result.console.find(std::string(kRejectedTail) +
                                      "block size = 441000  Duration =    inf sec\n" + kPrompt +
                                      "\nRequested start time    0.00\n"
                                      "\nTime requested goes beyond end of file!\n\nDone!\n"),
                  std::string::npos)
            << c.name << "\n"
            << result.console;
        EXPECT_EQ(result.console.find("WAV data start located OK"), std::string::npos) << c.name;
    }
}

TEST_F(RunSequence, ShortAndEmptyFilesAreRejected) {
    const Bytes canonical = headerBytes(HeaderFields{});
    // The identifier takes bytes 36 to 39, so 39 bytes end just after "dat". This differs from the
    // "dat " case above, where the fourth byte is present but wrong.
    const Bytes shortFile(canonical.begin(), canonical.begin() + 39);
    const RunResult shortRun = runOn(shortFile, "0\n");
    // Missing bytes read as 0: the last letter of "data" never arrives.
    EXPECT_NE(shortRun.console.find("Subchunk2ID = dat\nSubchunk2Size = 0 "), std::string::npos)
        << shortRun.console;
    EXPECT_NE(shortRun.console.find("Not identified as WAV data!\n"), std::string::npos);

    const RunResult empty = runOn({}, "0\n");
    // An empty file can be opened and read, so it counts as a bad header with status 2, not as an
    // unreadable input with status 1.
    EXPECT_EQ(empty.exitStatus, 2);
    EXPECT_EQ(empty.console, opening() +
                                 "ChunkID = \n"
                                 "Chunk Size = 0\n"
                                 "Format = \n\n"
                                 "Subchunk1ID = \n"
                                 "Subchunk1Size = 0 [should be 16 for LPCM]\n"
                                 "AudioFormat = 0 [should be 1 for LPCM]\n"
                                 "Number of Channels = 0\n"
                                 "Sample Rate = 0 Samples per sec\n"
                                 "Byte Rate = 0 Bytes per sec\n"
                                 "Block Align = 0\n\n"
                                 "Bits per sample = 0\n"
                                 "Bytes per sample = 0\n\n"
                                 "Subchunk2ID = \n"
                                 "Subchunk2Size = 0 [Number of Data payload bytes]\n\n" +
                                 kRejectedTail +
                                 // 0 pairs times an infinite interval is not a number.
                                 "block size = 0  Duration =   -nan sec\n" + kPrompt +
                                 "\nRequested start time    0.00\n"
                                 "\nTime requested goes beyond end of file!\n\nDone!\n");
}

TEST_F(RunSequence, ByteRateZeroGivesIeeeDurations) {
    struct ByteRateCase {
        std::uint32_t subchunk2Size;
        const char* durationLine;
    };
    // The duration is the payload size divided by Byte Rate, in floating point, so zero gives no
    // trap. 1764000 / 0 is inf; 0x80000000 is taken as a signed 32-bit number, -2147483648, and
    // gives -inf; 0 / 0 is not a number, printed with the sign it carries on x86.
    const ByteRateCase cases[] = {
        {1764000, "Duration =    inf sec\n\n"},
        {0x80000000u, "Duration =   -inf sec\n\n"},
        {0, "Duration =   -nan sec\n\n"},
    };
    for (const ByteRateCase& c : cases) {
        HeaderFields fields;
        fields.byteRate = 0;
        fields.subchunk2Size = c.subchunk2Size;
        // A start so late that its pair index cannot be held is refused.
        const RunResult result = runOn(headerBytes(fields), "1e12\n");
        EXPECT_NE(result.console.find(c.durationLine), std::string::npos) << result.console;
        EXPECT_EQ(result.console.find("Start sample pair"), std::string::npos) << result.console;
        EXPECT_NE(result.console.find("\nTime requested goes beyond end of file!\n\nDone!\n"),
                  std::string::npos)
            << result.console;
    }
}

// The answers and what the run says after "Requested start time", in a file
// whose header describes 12 s: the last accepted start is 1.95 s.
TEST_F(RunSequence, StartTimeAnswers) {
    struct AnswerCase {
        const char* answer;
        const char* afterPrompt;
    };
    // The first two answers both print as 1.95 but lie on either side of the limit. The accepted
    // one times 44100 falls just short of 85995 and is truncated to pair 85994, at byte 85994 x 4
    // = 343976. Likewise 0.00001 s is 0.441 of a pair and becomes pair 0. Text that is no number
    // is refused before the "Requested" line, while "nan" is parsed, echoed and then refused.
    const AnswerCase cases[] = {
        // 12 - 10.05 in double precision, typed in full.
        {"1.9499999999999993\n",
         "\nRequested start time    1.95\nStart sample pair 85994 = At Byte 343976\n"},
        {"1.95\n", "\nRequested start time    1.95\n\nTime requested goes beyond end of file!\n"},
        {"1.9500001\n",
         "\nRequested start time    1.95\n\nTime requested goes beyond end of file!\n"},
        {"-0.5\n", "\nRequested start time   -0.50\n\nTime requested before file starts!\n"},
        {"0.00001\n", "\nRequested start time    0.00\nStart sample pair 0 = At Byte 0\n"},
        {"1e9\n",
         "\nRequested start time 1000000000.00\n\nTime requested goes beyond end of file!\n"},
        {"abc\n", "\nStart time is not a number!\n"},
        {"", "\nStart time is not a number!\n"},
        {"nan\n", "\nRequested start time     nan\n\nStart time is not a number!\n"},
        {"-inf\n", "\nRequested start time    -inf\n\nTime requested before file starts!\n"},
    };
    const Bytes file = headerBytes(stereoHeader(44100, 16, 12.0));
    for (const AnswerCase& c : cases) {
        const RunResult result = runOn(file, c.answer);
        const auto prompt = result.console.find(kPrompt);
        ASSERT_NE(prompt, std::string::npos);
        const std::string after = result.console.substr(prompt + std::string(kPrompt).size());
        // Only the beginning is compared, because accepted starts go on to load a silent block and
        // print more. The check after it covers the end: 7 is the length of "\nDone!\n", which
        // closes refused and accepted runs alike.
        EXPECT_EQ(after.rfind(c.afterPrompt, 0), 0u) << c.answer << "\n" << after;
        EXPECT_EQ(result.console.substr(result.console.size() - 7), "\nDone!\n");
    }
}

TEST_F(RunSequence, NegativeStartInAShortFileGetsBothMessages) {
    // For 5 s the limit is 5 - 10.05 = -5.05 s, so -1 lies beyond it and also before the start of
    // the file. The two checks are independent and the one for the end reports first; in the 12 s
    // file above, -0.5 fails only the second.
    const RunResult result = runOn(headerBytes(stereoHeader(44100, 16, 5.0)), "-1\n");
    EXPECT_NE(
        result.console.find(std::string(kPrompt) + "\nRequested start time   -1.00\n"
                                                   "\nTime requested goes beyond end of file!\n"
                                                   "\nTime requested before file starts!\n"
                                                   "\nDone!\n"),
        std::string::npos)
        << result.console;
}

// Start 0 is analysed like any other accepted start; with only a header in the
// file the block is silent and the run stops at the reference frequency.
TEST_F(RunSequence, StartAtZeroIsAnalysed) {
    // Twelve seconds are needed here: the limit is then 1.95 s, whereas the canonical ten-second
    // header would refuse 0 before the block is read.
    const RunResult result = runOn(headerBytes(stereoHeader(44100, 16, 12.0)), "0\n");
    EXPECT_NE(result.console.find("Start sample pair 0 = At Byte 0\nreading from "),
              std::string::npos)
        << result.console;
    EXPECT_NE(result.console.find("\nNo test tone found in this block!\n\nDone!\n"),
              std::string::npos);
}

TEST_F(RunSequence, UnsupportedHeadersAreRefusedAfterTheStartLine) {
    struct CapacityCase {
        std::uint32_t sampleRate;
        std::uint16_t bitsPerSample;
        const char* message;
    };
    // The rate is tested first and alone; the sample size is Block Align (4)
    // over the two channels, which 4 or 40 bits do not fill.
    const CapacityCase cases[] = {
        {4000, 16, "\nCannot analyse 4000 samples per sec with 2 bytes per sample!\n"},
        {1000000, 16, "\nCannot analyse 1000000 samples per sec with 2 bytes per sample!\n"},
        {44100, 4, "\nCannot analyse audio format 1 with 2 channels of 2 bytes!\n"},
        {44100, 40, "\nCannot analyse audio format 1 with 2 channels of 2 bytes!\n"},
    };
    for (const CapacityCase& c : cases) {
        // Twenty seconds put the limit at 9.95 s, so the start of 1 s is accepted and the refusal
        // can only come from the format. The header is built for 16 bits and only the bit count is
        // overwritten afterwards, which keeps Block Align at 4 and so the "2 bytes" in the
        // messages.
        HeaderFields fields = stereoHeader(c.sampleRate, 16, 20.0);
        fields.bitsPerSample = c.bitsPerSample;
        const RunResult result = runOn(headerBytes(fields), "1\n");
        const auto start = result.console.find("Start sample pair");
        ASSERT_NE(start, std::string::npos) << result.console;
        const auto lineEnd = result.console.find('\n', start);
        // The comparison runs from the line after the start line to the end of the console, so it
        // also proves that no loading or filtering line was printed before the refusal.
        EXPECT_EQ(result.console.substr(lineEnd + 1), std::string(c.message) + "\nDone!\n")
            << result.console;
        EXPECT_EQ(result.exitStatus, 2);
    }
}

TEST_F(RunSequence, InputThatCannotBeReadEndsWithStatusOne) {
    const std::string missing = (folder / "missing.wav").string();
    const RunResult absent = runProgram({programPath(), missing}, "0\n");
    EXPECT_EQ(absent.exitStatus, 1);
    // The leafname line is printed before the file is opened, and no header line or prompt follows
    // the failure, so the answer "0" is never used. The opening is spelled out here because
    // opening() names input.wav.
    EXPECT_EQ(absent.console, bannerAndDirectories(folder.path().string()) +
                                  "Input from file = " + missing +
                                  "\n\nInput file leafname = missing.wav\n"
                                  "Cannot open " +
                                  missing + ": No such file or directory\n\nDone!\n");

    // On Linux a folder can be opened for reading and only the read fails, hence "Cannot read"
    // instead of "Cannot open". Without a check on the read it would look like an empty file and
    // end as a rejected header with status 2.
    std::filesystem::create_directory(folder / "folder.wav");
    const std::string directory = (folder / "folder.wav").string();
    const RunResult unreadable = runProgram({programPath(), directory}, "0\n");
    EXPECT_EQ(unreadable.exitStatus, 1);
    EXPECT_NE(unreadable.console.find("Input file leafname = folder.wav\nCannot read " + directory +
                                      ": Is a directory\n\nDone!\n"),
              std::string::npos)
        << unreadable.console;
}

}  // namespace
}  // namespace vorelspin::testing
