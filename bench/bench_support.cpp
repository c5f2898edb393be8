// Inputs come from the tone generator's own library, so they are the files
// vorelspin-tone writes; the benchmarks need no file prepared beforehand.
#include "bench_support.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "run/paths.h"
#include "run/run.h"
#include "tone/tone_signal.h"
#include "tone/tone_writer.h"

namespace vorelspin::bench {
namespace {

// Rate and sample size that toneSettings falls back on: the large recording and smallRecording()
// without arguments get 96 kHz and 24 bits from here.
constexpr std::int32_t kRate = 96000;
constexpr int kBits = 24;
constexpr double kSmallSeconds = 12.0;
constexpr double kSmallStart = 1.0;
// The large block starts this long before the end; tone fills the file from
// kLargeToneLead before the start, the rest of the payload is a hole.
constexpr double kLargeStartBeforeEnd = 12.0;
constexpr double kLargeToneLead = 2.0;

// Exits instead of returning an error, so callers can go on without a failure path of their own.
[[noreturn]] void fail(const std::string& what) {
    std::cerr << "vorelspin-bench: " << what << "\n";
    std::exit(1);
}

// The first call creates the folder and its "program" subfolder, which programPath() copies into.
// The process id in the name keeps benchmark processes running at the same time apart.
const std::filesystem::path& scratch() {
    static const std::filesystem::path path = [] {
        auto folder = std::filesystem::temp_directory_path() /
                      ("vorelspin-bench-" + std::to_string(static_cast<long long>(getpid())));
        std::filesystem::create_directories(folder / "program");
        return folder;
    }();
    return path;
}

// The example recording's variations: wow of a 33 1/3 rpm platter and flutter.
tone::ToneSettings toneSettings(double seconds, const std::filesystem::path& path,
                                std::int32_t rate = kRate, int bits = kBits) {
    tone::ToneSettings settings;
    settings.sampleRate = rate;
    settings.bitsPerSample = bits;
    settings.frequency = 3150.0;
    settings.seconds = seconds;
    settings.levelDbfs = -6.0;
    settings.variations = {{0.55, 0.08}, {6.0, 0.03}};
    settings.force = true;
    settings.outputPath = path.string();
    return settings;
}

// A run first, so the file's pages are cached and Results exists before any
// timing starts, as for every later run.
void warmUp(const Recording& recording) {
    char text[32];
    // Seventeen significant digits bring a double back exactly. A start of 1.0 gives the text
    // "1\n5\n", one answer per line.
    std::snprintf(text, sizeof text, "%.17g\n5\n", recording.startSeconds);
    Answers answers(text);
    if (runVorelspin({programPath(), recording.path.string()}, answers.stream(), nullConsole()) !=
        0) {
        fail("warm-up run of " + recording.path.string() + " failed");
    }
}

// Rate and sample size are part of the file name, so recordings of different formats lie side by
// side in the scratch folder.
Recording makeSmallRecording(std::int32_t rate, int bits) {
    Recording recording{
        scratch() / ("tone-" + std::to_string(rate) + "-" + std::to_string(bits) + "bit-12s.wav"),
        kSmallStart};
    std::ostringstream errors;
    if (tone::writeToneFile(toneSettings(kSmallSeconds, recording.path, rate, bits), errors) != 0) {
        fail(errors.str());
    }
    warmUp(recording);
    return recording;
}

Recording makeLargeRecording() {
    const std::filesystem::path path = scratch() / "tone-96k-24bit-2GiB-sparse.wav";
    // The length of 0 only fills the field: blockAlign needs the settings first, and the real
    // length follows from its result.
    tone::ToneSettings settings = toneSettings(0.0, path);
    const auto align = static_cast<std::int64_t>(tone::blockAlign(settings));
    // The most whole seconds the header's signed 32-bit sizes can describe.
    settings.seconds = static_cast<double>(tone::kMaxDataBytes / (align * kRate));
    const std::int64_t frames = tone::frameCount(settings);
    const double start = settings.seconds - kLargeStartBeforeEnd;
    const auto firstToneFrame =
        static_cast<std::int64_t>((start - kLargeToneLead) * static_cast<double>(kRate));

    // The header is built from the full length, so it describes the whole payload although only
    // the tail is written.
    const auto header = tone::waveHeader(settings);
    std::vector<unsigned char> tail;
    // Only the stretch from 14 s before the end is synthesised and held in memory: 12 s plus the 2
    // s lead, 1,344,000 frames at 96 kHz.
    tone::ToneSynthesizer(settings).appendFrames(firstToneFrame, frames - firstToneFrame, tail);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        fail("cannot create " + path.string());
    }
    // The seek past the end leaves a hole: the payload before the tone is
    // never written and takes no disk space.
    const bool written =
        std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
        fseeko(file, static_cast<off_t>(tone::kHeaderBytes + firstToneFrame * align), SEEK_SET) ==
            0 &&
        std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
    // fclose stands first so that the file is closed even after a failed write. It also flushes
    // the buffered rest, so a full disk may show only here.
    if (std::fclose(file) != 0 || !written) {
        fail("cannot write " + path.string());
    }
    Recording recording{path, start};
    warmUp(recording);
    return recording;
}

}  // namespace

const Recording& smallRecording() {
    return smallRecording(kRate, kBits);
}

const Recording& smallRecording(std::int32_t rate, int bits) {
    // A map keeps references to its elements valid when others are inserted, so a recording handed
    // out earlier survives a request for a new format.
    static std::map<std::pair<std::int32_t, int>, Recording> recordings;
    const auto format = std::make_pair(rate, bits);
    auto found = recordings.find(format);
    if (found == recordings.end()) {
        // The file is written and warmed up before the entry goes in. A failure ends the process,
        // so the map holds finished recordings only.
        found = recordings.emplace(format, makeSmallRecording(rate, bits)).first;
    }
    return found->second;
}

const Recording& largeRecording() {
    static const Recording recording = makeLargeRecording();
    return recording;
}

// Nothing is created at the returned path itself; what counts is its folder, which workspaceAfter
// cuts out of it.
const std::string& programPath() {
    static const std::string path = [] {
        const auto folder = scratch() / "program";
        // Without overwrite_existing, copy_file would throw if a folder left under the same
        // process id already held the file.
        std::filesystem::copy_file(VORELSPIN_POLAR_FOOTER, folder / "PolarFooter",
                                   std::filesystem::copy_options::overwrite_existing);
        return (folder / "vorelspin").string();
    }();
    return path;
}

// Recordings handed out earlier name files that are gone after this, so it has to follow the last
// benchmark. The error code keeps a failed removal from throwing.
void removeScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch(), ignored);
}

// The count only grows over the life of the process, so the cost of a piece of work is the
// difference of two readings.
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Callers must not close the stream, since the same one is handed to all of them.
std::FILE* nullConsole() {
    static std::FILE* const console = [] {
        std::FILE* file = std::fopen("/dev/null", "w");
        if (file == nullptr) {
            fail("cannot open /dev/null");
        }
        return file;
    }();
    return console;
}

Answers::Answers(const char* text) : text_(text) {
    // The size leaves out the string's terminating null, so the reader meets end of file right
    // after the last answer.
    stream_ = fmemopen(text_.data(), text_.size(), "r");
    if (stream_ == nullptr) {
        fail("fmemopen failed");
    }
}

Answers::~Answers() {
    // The destructor body runs before the members are destroyed, so the stream is closed while its
    // buffer still exists.
    std::fclose(stream_);
}

std::unique_ptr<AnalysisWorkspace> workspaceAfter(vorelspin::Stage last,
                                                  const Recording& recording) {
    auto workspace = std::make_unique<AnalysisWorkspace>();
    AnalysisWorkspace& w = *workspace;
    char text[32];
    std::snprintf(text, sizeof text, "%.17g\n5\n", recording.startSeconds);
    // Lives only until this function returns, while the workspace lives on with the caller.
    Answers answers(text);
    w.consoleIn = answers.stream();
    w.consoleOut = nullConsole();
    // As the run sequence sets them.
    w.applicationDirectory = textBeforeLastSeparator(programPath());
    w.outputDirectory = w.applicationDirectory + "/Results";
    w.inputPath = recording.path.string();
    w.leafname = textAfterLastSeparator(w.inputPath);
    const bool reached = runStagesThrough(w, last);
    // The stream closes with the local answers, so the pointer must not stay behind in the
    // returned workspace. consoleOut can stay, as its stream is never closed here.
    w.consoleIn = nullptr;
    // The failure flag is checked as well as the result, so a failed file operation counts even
    // when the stage was reached.
    if (!reached || w.fileOperationFailed) {
        fail("preparing the workspace failed before the stage asked for");
    }
    return workspace;
}

}  // namespace vorelspin::bench
