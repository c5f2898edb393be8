// Faults made real from outside the program: the malformed-header classes that
// no other suite shows, writes that fail (a file-size limit, a full disk), a folder where the
// footer should be, an input that changes between the header and the block, and 2 GiB sparse files
// whose headers promise more or less than they hold. Each fault must end in its message and its
// exit status, and leave earlier result files as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/block_loader.h"
#include "input/wav_header.h"
#include "run/stages.h"
#include "run/start_time.h"
#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

namespace fs = std::filesystem;

const char* const kFooter = "Add('page', name='page1')\n";

const std::set<std::string> kResultSet(std::begin(kResultNames), std::end(kResultNames));

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& start) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (line.rfind(start, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Fails the test unless every fragment occurs in `text`, each after the last.
void expectInOrder(const std::string& text, const std::vector<std::string>& fragments) {
    std::size_t at = 0;
    for (const std::string& fragment : fragments) {
        const std::size_t found = text.find(fragment, at);
        if (found == std::string::npos) {
            ADD_FAILURE() << "missing, or out of order: \"" << fragment << "\"\nin:\n" << text;
            return;
        }
        at = found + fragment.size();
    }
}

// An 8000 Hz recording with a 1 kHz tone: the analysis is quick even under
// the sanitizers.
Bytes flutterRecording(double seconds) {
    return canonicalWav(8000, 16, tonePayload(8000, 2, seconds, 1000.0, 0.5, {{4.0, 0.1}}));
}

// A program folder: the program's path, its footer and a recording.
struct ProgramFolder {
    TempDir folder;
    fs::path program = folder / "vorelspin";
    fs::path wav = folder / "recording.wav";
    fs::path results = folder / "Results";

    explicit ProgramFolder(const Bytes& recording) {
        writeFile(wav, recording);
        writeTextFile(folder / "PolarFooter", kFooter);
    }
    RunResult runInProcess(const std::string& answers) const {
        return runProgram({program.string(), wav.string()}, answers);
    }
    std::string resultPath(const std::string& name) const { return results.string() + "/" + name; }
};

// The five files of an undisturbed run of `recording`, by name.
std::map<std::string, std::string> referenceResults(const Bytes& recording,
                                                    const std::string& answers) {
    const ProgramFolder reference(recording);
    const RunResult run = reference.runInProcess(answers);
    EXPECT_EQ(run.exitStatus, 0) << run.console;
    std::map<std::string, std::string> files;
    for (const char* name : kResultNames) {
        files[name] = readTextFile(reference.results / name);
    }
    return files;
}

struct ChildRun {
    int exitStatus = -1;
    std::string console;
};

// Runs `arguments` (found on PATH) with `input` as standard input; standard
// output and error land in `console`.
ChildRun runChild(const std::vector<std::string>& arguments, const fs::path& input,
                  const fs::path& console) {
    ChildRun run;
    const int descriptor = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        ADD_FAILURE() << "cannot open " << input << ": " << std::strerror(errno);
        return run;
    }
    const pid_t child = startChild(arguments[0], arguments, descriptor, console);
    close(descriptor);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "cannot run " << arguments[0];
        return run;
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.console = readTextFile(console);
    return run;
}

// ---------------------------------------------------------------------------
// Malformed headers. The classes that other suites do not already show: each
// row is a header fault, the start answer and what the run must answer. Every
// one of them ends without an analysis (status 2): a header is never an error
// of the program, only a file it cannot analyse.

struct MalformedCase {
    const char* name;
    std::function<void(HeaderFields&)> damage;
    std::size_t fileBytes;  // the file cut, or padded with silence, to this length; 0: the header
    const char* answers;
    std::vector<std::string> answer;  // fragments, in order
};

TEST(MalformedHeader, EachClassGetsItsDefinedAnswer) {
    const MalformedCase cases[] = {
        // Zero divisors.
        {"no channels: no frame to read",
         [](HeaderFields& h) { h.numberOfChannels = 0; },
         0,
         "1\n",
         {"Number of Channels = 0\n", "Sample pairs per sec = 8000\n",
          "Start sample pair 8000 = At Byte 32000\n",
          "\nCannot analyse audio format 1 with 0 channels of 0 bytes!\n\nDone!\n"}},
        {"Block Align 0: frames of no bytes",
         [](HeaderFields& h) { h.blockAlign = 0; },
         44 + 12 * 32000,
         "5\n",
         {"Block Align = 0\n\n", "Start sample pair 40000 = At Byte 0\n",
          "\nCannot analyse audio format 1 with 2 channels of 0 bytes!\n\nDone!\n"}},
        {"Sample Rate 0: no pair rate, refused before any buffer",
         [](HeaderFields& h) { h.sampleRate = 0; },
         0,
         "1\n",
         // 1 / 0 pairs per second is infinite, and 0 pairs of it not a number.
         {"sample interval =       inf microsec\n", "block size = 0  Duration =   -nan sec\n",
          "Start sample pair 0 = At Byte 0\n"
          "\nCannot analyse 0 samples per sec with 2 bytes per sample!\n\nDone!\n"}},
        {"Byte Rate 0 without payload: a duration that is not a number bounds nothing",
         [](HeaderFields& h) {
             h.byteRate = 0;
             h.subchunk2Size = 0;
         },
         0,
         "1\n",
         {"Duration =   -nan sec\n\n", "Start sample pair 8000 = At Byte 32000\n",
          "Block size read = 0\n", "\nNo test tone found in this block!\n\nDone!\n"}},
        // Fields read as signed, and products beyond 32 bits.
        {"Sample Rate with the top bit set is negative; its offset does not fit",
         [](HeaderFields& h) { h.sampleRate = 0x80000000u; },
         0,
         "1\n",
         {"Sample Rate = -2147483648 Samples per sec\n", "Sample pairs per sec = -2147483648\n",
          // Ten times -2^31 wraps to 0 pairs.
          "block size = 0  Duration =  -0.00 sec\n",
          "\nRequested start time    1.00\n\nTime requested goes beyond end of file!\n\nDone!\n"}},
        {"Sample Rate x start x Block Align beyond 32 bits is beyond the end",
         [](HeaderFields& h) {
             h.sampleRate = 768000;
             h.blockAlign = 65535;
             h.byteRate = 1;
             h.subchunk2Size = 0x7FFFFFFFu;
         },
         0,
         // Pair 76,800,000 fits; its byte offset, 5.03e12, does not.
         "100\n",
         {"Duration = 2147483647.0000 sec\n\n",
          "\nRequested start time  100.00\n\nTime requested goes beyond end of file!\n\nDone!\n"}},
        {"Bits per sample 65535: more bits than the frame's samples hold",
         [](HeaderFields& h) {
             h.sampleRate = 44100;
             h.byteRate = 176400;
             h.subchunk2Size = 20 * 176400;
             h.bitsPerSample = 65535;
         },
         0,
         "1\n",
         {"Bits per sample = 65535\nBytes per sample = 8191\n\n",
          "Start sample pair 44100 = At Byte 176400\n"
          "\nCannot analyse audio format 1 with 2 channels of 2 bytes!\n\nDone!\n"}},
        // Sizes and identifiers that lie.
        {"identifiers and sizes before byte 36 are not checked",
         [](HeaderFields& h) {
             h.chunkID = "RIFX";
             h.chunkSize = 7;
             h.format = "AVI ";
             h.subchunk1ID = "junk";
             h.subchunk1Size = 40;
             h.audioFormat = 3;
         },
         0,
         "1\n",
         {"ChunkID = RIFX\nChunk Size = 7\nFormat = AVI \n\n", "AudioFormat = 3 ",
          "WAV data start located OK\nSample pairs per sec = 8000\nDuration = 20.0000 sec\n\n",
          "Start sample pair 8000 = At Byte 32000\n"}},
        // Cut off inside the header: the missing bytes read as 0.
        {"cut inside Subchunk2Size: the size keeps the bytes that are there",
         [](HeaderFields&) {},
         42,
         "1\n",
         // 640,000 is 00 C4 09 00; the first two bytes make 50,176.
         {"Subchunk2ID = data\nSubchunk2Size = 50176 [Number of Data payload bytes]\n\n",
          "Duration = 1.5680 sec\n\n", "\nTime requested goes beyond end of file!\n\nDone!\n"}},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderFields fields = stereoHeader(8000, 16, 20.0);
        c.damage(fields);
        Bytes file = headerBytes(fields);
        if (c.fileBytes > 0) {
            file.resize(c.fileBytes, 0);
        }
        const ProgramFolder setup(file);
        const RunResult run = setup.runInProcess(c.answers);
        EXPECT_EQ(run.exitStatus, 2);
        expectInOrder(run.console, c.answer);
        EXPECT_FALSE(fs::exists(setup.results));
    }
}

// ---------------------------------------------------------------------------
// Writes that fail for real. The earlier files carry one line each; the
// recording's own results are 17.9 kB (spectrum), 40 kB, 32 kB, 6 kB (one
// turn) and 11.8 kB (histograms).

const char* const kOneTurn = "0.25\n1\n";

std::string earlierText(const std::string& name) {
    return "earlier " + name + "\n";
}

struct WriteFault {
    int reason;
    // Which files fail, given the sizes of the undisturbed results.
    std::function<std::set<std::string>(const std::map<std::string, std::string>&)> failing;
    // Runs the program; returns the run and the folder that shows its results.
    std::function<ChildRun(const ProgramFolder&, fs::path&)> run;
};

std::vector<std::string> programCommand(const ProgramFolder& setup) {
    return {setup.program.string(), setup.wav.string()};
}

void writeEarlierResults(const fs::path& results) {
    fs::create_directory(results);
    for (const char* name : kResultNames) {
        writeTextFile(results / name, earlierText(name));
    }
}

// A file-size limit of 20 KiB, set by the shell that then becomes the program
// (ulimit counts 512-byte blocks). A file fails when it outgrows the limit;
// the console file, 3 kB, stays inside it.
constexpr std::uintmax_t kFileSizeLimit = 20 * 1024;

ChildRun runUnderFileSizeLimit(const ProgramFolder& setup, fs::path& shown) {
    writeEarlierResults(setup.results);
    std::vector<std::string> command = {"sh", "-c",
                                        "ulimit -f \"$1\" || exit 125; shift; exec \"$@\"", "sh",
                                        std::to_string(kFileSizeLimit / 512)};
    for (const std::string& word : programCommand(setup)) {
        command.push_back(word);
    }
    writeTextFile(setup.folder / "answers", kOneTurn);
    shown = setup.results;
    return runChild(command, setup.folder / "answers", setup.folder / "console");
}

std::set<std::string> outgrowingTheLimit(const std::map<std::string, std::string>& sizes) {
    std::set<std::string> failing;
    for (const auto& [name, text] : sizes) {
        if (text.size() > kFileSizeLimit) {
            failing.insert(name);
        }
    }
    return failing;
}

// A full disk: Results is a tmpfs mount of its own, in a mount namespace that
// ends with the run. It holds the five one-page earlier files and seven free
// pages of 4 KiB.
constexpr std::uintmax_t kPage = 4096;
constexpr std::uintmax_t kFreePages = 7;

std::vector<std::string> mountNamespaceCommand() {
    if (geteuid() == 0) {
        return {"unshare", "--mount"};
    }
    return {"unshare", "--user", "--map-root-user", "--mount"};
}

// Empty when a tmpfs can be mounted here; otherwise why not.
std::string whyNoTmpfs() {
    const TempDir probe;
    fs::create_directory(probe / "mount");
    writeTextFile(probe / "input", "");
    // Started by a shell, so that a missing unshare is a reason like any other.
    std::vector<std::string> command = {"sh", "-c", "exec \"$@\"", "sh"};
    for (const std::string& word : mountNamespaceCommand()) {
        command.push_back(word);
    }
    for (const char* word :
         {"sh", "-c", "mount -t tmpfs -o size=64k vorelspin-probe \"$1\"", "sh"}) {
        command.push_back(word);
    }
    command.push_back((probe / "mount").string());
    const ChildRun run = runChild(command, probe / "input", probe / "output");
    if (run.exitStatus == 0) {
        return "";
    }
    return "a small tmpfs cannot be mounted here (unshare and mount ended with status " +
           std::to_string(run.exitStatus) + "): " + run.console;
}

ChildRun runOnFullDisk(const ProgramFolder& setup, fs::path& shown) {
    fs::create_directory(setup.results);
    shown = setup.folder / "after";
    fs::create_directory(shown);
    const std::uintmax_t mountBytes = (std::size(kResultNames) + kFreePages) * kPage;
    std::vector<std::string> command = mountNamespaceCommand();
    const char* script =
        "results=$1; after=$2; size=$3; shift 3\n"
        "mount -t tmpfs -o size=\"$size\" vorelspin-full \"$results\" || exit 125\n"
        "for name in Spectra.csv ratepercentVtime.csv Polar.csv TwoPolars.vsz Histograms.csv; do\n"
        "    printf 'earlier %s\\n' \"$name\" > \"$results/$name\" || exit 125\n"
        "done\n"
        "\"$@\"\n"
        "status=$?\n"
        "cp -R \"$results/.\" \"$after/\" || exit 125\n"
        "exit $status\n";
    for (const std::string& word :
         {std::string("sh"), std::string("-c"), std::string(script), std::string("sh"),
          setup.results.string(), shown.string(), std::to_string(mountBytes)}) {
        command.push_back(word);
    }
    for (const std::string& word : programCommand(setup)) {
        command.push_back(word);
    }
    writeTextFile(setup.folder / "answers", kOneTurn);
    return runChild(command, setup.folder / "answers", setup.folder / "console");
}

// tmpfs hands out whole pages: a new file fits when its pages are free, and
// replacing an earlier file gives that file's page back.
std::set<std::string> notFittingTheDisk(const std::map<std::string, std::string>& sizes) {
    std::set<std::string> failing;
    std::uintmax_t free = kFreePages;
    for (const char* name : kResultNames) {
        const std::uintmax_t pages = (sizes.at(name).size() + kPage - 1) / kPage;
        if (pages <= free) {
            free = free - pages + 1;
        } else {
            failing.insert(name);
        }
    }
    return failing;
}

// Runs the program under `fault` and checks that exactly the files the fault
// allows are replaced, the others keep their earlier text and are named with
// the fault's reason, the run still ends, and no temporary file is left.
void expectOnlyTheFilesThatFitAreReplaced(const WriteFault& fault) {
    const Bytes recording = flutterRecording(10.5);
    const std::map<std::string, std::string> reference = referenceResults(recording, kOneTurn);
    ProgramFolder setup(recording);
    fs::copy_file(VORELSPIN_BINARY_DIR "/vorelspin", setup.program);
    const std::set<std::string> failing = fault.failing(reference);
    // The fault must hit some files and spare others, or it shows nothing.
    ASSERT_FALSE(failing.empty());
    ASSERT_LT(failing.size(), std::size(kResultNames));

    fs::path shown;
    const ChildRun run = fault.run(setup, shown);

    EXPECT_EQ(run.exitStatus, 1) << run.console;
    EXPECT_TRUE(run.console.ends_with("\nDone!\n")) << run.console;
    std::vector<std::string> messages;
    for (const char* name : kResultNames) {
        if (failing.count(name) > 0) {
            messages.push_back("Cannot write " + setup.resultPath(name) + ": " +
                               std::strerror(fault.reason));
        }
    }
    EXPECT_EQ(linesStartingWith(run.console, "Cannot "), messages) << run.console;
    EXPECT_EQ(linesStartingWith(run.console, "Limit weighted ").size(), 1u) << run.console;
    EXPECT_EQ(entriesOf(shown), kResultSet);
    for (const char* name : kResultNames) {
        const std::string text = readTextFile(shown / name);
        if (failing.count(name) > 0) {
            EXPECT_EQ(text, earlierText(name)) << name;
        } else {
            EXPECT_TRUE(text == reference.at(name)) << name << " differs from the reference";
        }
    }
}

TEST(WriteFailure, FileSizeLimitKeepsTheEarlierTextOfWhatOutgrowsIt) {
    expectOnlyTheFilesThatFitAreReplaced({EFBIG, outgrowingTheLimit, runUnderFileSizeLimit});
}

// Needs a mount namespace; where containers forbid it, also in CI, the test
// is skipped with the reason. The file-size limit above always runs.
TEST(WriteFailure, FullDiskKeepsTheEarlierTextOfWhatDoesNotFit) {
    const std::string whyNot = whyNoTmpfs();
    if (!whyNot.empty()) {
        GTEST_SKIP() << whyNot;
    }
    expectOnlyTheFilesThatFitAreReplaced({ENOSPC, notFittingTheDisk, runOnFullDisk});
}

// ---------------------------------------------------------------------------
// A folder in place of PolarFooter: the run is failed (status 1) and says why,
// yet every file is written, the document without its footer.

TEST(FooterFault, FolderInPlaceOfTheFooterFailsTheRunButCompletesEveryFile) {
    const Bytes recording = flutterRecording(10.5);
    const std::map<std::string, std::string> reference = referenceResults(recording, kOneTurn);
    ProgramFolder setup(recording);
    fs::remove(setup.folder / "PolarFooter");
    fs::create_directory(setup.folder / "PolarFooter");
    writeEarlierResults(setup.results);

    const RunResult run = setup.runInProcess(kOneTurn);

    EXPECT_EQ(run.exitStatus, 1);
    const std::string footer = (setup.folder / "PolarFooter").string();
    EXPECT_EQ(
        linesStartingWith(run.console, "Cannot "),
        std::vector<std::string>{"Cannot read footer " + footer + ": " + std::strerror(EISDIR)})
        << run.console;
    EXPECT_TRUE(run.console.ends_with("\nDone!\n"));
    EXPECT_EQ(entriesOf(setup.results), kResultSet);
    for (const char* name : kResultNames) {
        std::string expected = reference.at(name);
        if (std::string(name) == "TwoPolars.vsz") {
            ASSERT_TRUE(expected.ends_with(kFooter));
            expected.resize(expected.size() - std::strlen(kFooter));
        }
        EXPECT_TRUE(readTextFile(setup.results / name) == expected) << name;
    }
}

// ---------------------------------------------------------------------------
// The input is read twice. Between the header and the block it may be cut
// shorter or replaced; the stages run one by one so the change falls exactly
// there. (A file removed in between is shown with the block loader's tests.)

constexpr int kStartByte = 16000;  // 0.5 s into an 8000 Hz 16-bit stereo payload

struct InputChange {
    const char* name;
    std::function<void(const fs::path&)> change;
    int payloadBytesLeft;  // from the start byte on; -1: the load must fail
};

double payloadSample(const Bytes& file, std::size_t byte) {
    auto value = static_cast<std::int32_t>(file[44 + byte] + 256 * file[44 + byte + 1]);
    if (value >= 0x8000) {
        value -= 0x10000;
    }
    return value / 32768.0;
}

TEST(InputChange, BetweenTheHeaderAndTheBlock) {
    const InputChange changes[] = {
        {"cut inside its header: the seek lands past the end and reads nothing",
         [](const fs::path& path) { fs::resize_file(path, 20); }, 0},
        {"cut inside the block: the rest of the block is silence",
         [](const fs::path& path) { fs::resize_file(path, 44 + kStartByte + 1000); }, 1000},
        {"replaced by a folder: it cannot be read",
         [](const fs::path& path) {
             fs::remove(path);
             fs::create_directory(path);
         },
         -1},
    };
    const Bytes recording = flutterRecording(12.0);
    for (const InputChange& c : changes) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const fs::path path = folder / "changing.wav";
        writeFile(path, recording);
        CapturedConsole console("0.5\n");
        auto workspace = std::make_unique<AnalysisWorkspace>();
        console.attach(*workspace);
        workspace->inputPath = path.string();
        ASSERT_TRUE(runStagesThrough(*workspace, prepareBlockBuffers));
        ASSERT_EQ(workspace->startByteOffset, kStartByte);
        c.change(path);
        const std::size_t before = console.text().size();

        loadBlock(*workspace);
        const bool loaded = workspace->stop == RunStop::none;

        const std::string said = console.text().substr(before);
        const std::string reading = "reading from " + path.string() + "\n";
        ASSERT_EQ(said.rfind(reading, 0), 0u) << said;
        EXPECT_EQ(workspace->inputStream, nullptr);
        if (c.payloadBytesLeft < 0) {
            EXPECT_FALSE(loaded);
            // The folder opens and seeks like a file; the read itself fails.
            EXPECT_EQ(said.substr(reading.size()), "Loading 16bit payload\nCannot read " +
                                                       path.string() + ": " +
                                                       std::strerror(EISDIR) + "\n");
            continue;
        }
        ASSERT_TRUE(loaded);
        EXPECT_NE(said.find("Block size read = " + std::to_string(c.payloadBytesLeft) + "\n"),
                  std::string::npos)
            << said;
        const auto pairsLeft = static_cast<std::size_t>(c.payloadBytesLeft / 4);
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < workspace->leftSamples.size(); ++i) {
            const std::size_t byte = static_cast<std::size_t>(kStartByte) + 4 * i;
            const double left = i < pairsLeft ? payloadSample(recording, byte) : 0.0;
            const double right = i < pairsLeft ? payloadSample(recording, byte + 2) : 0.0;
            mismatches += workspace->leftSamples[i] != left || workspace->rightSamples[i] != right;
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

// ---------------------------------------------------------------------------
// 2 GiB sparse files. The header's Subchunk2Size and Byte Rate are the only
// word on how long the payload is; the block is read from the 64-bit offset
// the start gives, and whatever the file does not hold reads as silence.

constexpr std::uintmax_t kTwoGib = std::uintmax_t{1} << 31;

struct SparseFile {
    fs::path path;
    std::string whyNot;  // empty when the file is sparse

    SparseFile(const fs::path& at, const HeaderFields& fields, std::uintmax_t toneAt,
               const Bytes& tone)
        : path(at) {
        writeFile(path, headerBytes(fields));
        fs::resize_file(path, kTwoGib);
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(toneAt));
        file.write(reinterpret_cast<const char*>(tone.data()),
                   static_cast<std::streamsize>(tone.size()));
        file.close();
        struct stat status {};
        if (stat(path.c_str(), &status) != 0 || status.st_blocks * 512 > 64 * 1024 * 1024) {
            whyNot = "the temporary folder does not keep sparse files";
        }
    }
};

TEST(SparseFile, HeaderThatPromisesMoreThanTwoGibibytesHold) {
    const TempDir folder;
    // Byte Rate at half of 8000 x 4 doubles the duration: 2^31 - 1 payload
    // bytes then last 134,218 s, while the file ends after 67,109 s.
    HeaderFields fields = stereoHeader(8000, 16, 0.0);
    fields.byteRate = 16000;
    fields.subchunk2Size = 0x7FFFFFFFu;
    // Pair 536,830,901 starts at byte 2,147,323,604 of the payload, 160,000
    // bytes (5 s) before the end of the file; a tone fills those 5 s.
    const std::uintmax_t startByte = 2147323604;
    const Bytes tone = tonePayload(8000, 2, 5.0, 1000.0, 0.5, {{4.0, 0.1}});
    ASSERT_EQ(44 + startByte + tone.size(), kTwoGib);
    const SparseFile file(folder / "long.wav", fields, 44 + startByte, tone);
    if (!file.whyNot.empty()) {
        GTEST_SKIP() << file.whyNot;
    }
    writeTextFile(folder / "PolarFooter", kFooter);

    // Half a pair past the start pair, so that truncation lands on it.
    const RunResult run =
        runProgram({(folder / "vorelspin").string(), file.path.string()}, "67103.8626875\n1\n");

    EXPECT_EQ(run.exitStatus, 0) << run.console;
    expectInOrder(run.console, {"Duration = 134217.7279 sec\n\n",
                                "Start sample pair 536830901 = At Byte 2147323604\n",
                                "Block size read = 160000\n", "Found f0_counter = "});
    const std::size_t found = run.console.find("Found f0_counter = ");
    ASSERT_NE(found, std::string::npos);
    EXPECT_NEAR(std::stod(run.console.substr(found + 19)), 1000.0, 1.0);
    EXPECT_TRUE(run.console.ends_with("\nDone!\n"));
    // Chunk n covers 0.5 + n x 0.01 s of the block: up to chunk 449 the tone,
    // from chunk 451 on silence, which measures as -100 %.
    const std::vector<std::string> rows = readLines(folder / "Results" / "ratepercentVtime.csv");
    ASSERT_EQ(rows.size(), 899u);
    EXPECT_EQ(rows[448].find("-100.0000"), std::string::npos) << rows[448];
    EXPECT_EQ(rows[450].rfind(" 4.510, -100.0000, -100.0000, ", 0), 0u) << rows[450];
    EXPECT_EQ(rows[898].rfind(" 8.990, -100.0000, -100.0000, ", 0), 0u) << rows[898];
}

TEST(SparseFile, HeaderThatPromisesLessThanTwoGibibytesHold) {
    const TempDir folder;
    // 12 s promised, 67,109 s held.
    const SparseFile file(folder / "short.wav", stereoHeader(8000, 16, 12.0), 44, {});
    if (!file.whyNot.empty()) {
        GTEST_SKIP() << file.whyNot;
    }
    struct StartCase {
        const char* answer;
        const char* after;
    };
    const StartCase starts[] = {
        // Held, but not promised: refused.
        {"2\n",
         "\nRequested start time    2.00\n\nTime requested goes beyond end of file!\n"
         "\nDone!\n"},
        {"67000\n",
         "\nRequested start time 67000.00\n\nTime requested goes beyond end of file!\n"
         "\nDone!\n"},
        // Promised: read in full, and silent.
        {"1.9\n", "\nRequested start time    1.90\nStart sample pair 15200 = At Byte 60800\n"},
    };
    for (const StartCase& start : starts) {
        SCOPED_TRACE(start.answer);
        const RunResult run =
            runProgram({(folder / "vorelspin").string(), file.path.string()}, start.answer);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.console.find(start.after), std::string::npos) << run.console;
        if (run.console.find("Start sample pair") != std::string::npos) {
            expectInOrder(run.console, {"Block size read = 320000\n",
                                        "\nNo test tone found in this block!\n\nDone!\n"});
        }
    }
}

}  // namespace
}  // namespace vorelspin::testing
