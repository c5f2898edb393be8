// Fixtures are generated in code, never committed recordings.
#include "support/fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "run/run.h"

namespace vorelspin::testing {

// Builds WAV recordings in memory, runs the analyser on them inside the test process and hands
// back its console text and result files. tonePayload makes the interleaved samples, and
// canonicalWav puts a header from stereoHeader and headerBytes in front of them. runProgram feeds
// the answers in and collects the output through a CapturedConsole; analyse and ProgramFolder both
// run through it, after seeing that the footer lies beside the program path. The remaining helpers
// split or search the text that comes back.
HeaderFields stereoHeader(std::uint32_t sampleRate, std::uint16_t bitsPerSample, double seconds) {
    HeaderFields fields;
    const auto blockAlign = static_cast<std::uint16_t>(2 * (bitsPerSample / 8));
    fields.sampleRate = sampleRate;
    fields.bitsPerSample = bitsPerSample;
    fields.blockAlign = blockAlign;
    fields.byteRate = sampleRate * blockAlign;
    // Rounding to whole sample pairs before multiplying keeps the size a multiple of blockAlign:
    // 10 s at 44100 Hz and 16 bits is 441000 pairs of 4 bytes, 1764000 in all.
    fields.subchunk2Size =
        static_cast<std::uint32_t>(std::llround(seconds * sampleRate)) * blockAlign;
    fields.chunkSize = 36 + fields.subchunk2Size;
    return fields;
}

// Only the low byteCount bytes are kept, lowest first, so a negative sample cast to unsigned comes
// out in two's complement: -2 in two bytes is FE FF. byteCount must not exceed 4, the width of
// value.
void appendLittleEndian(Bytes& bytes, std::uint32_t value, int byteCount) {
    for (int i = 0; i < byteCount; ++i) {
        bytes.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFFu));
    }
}

namespace {

// Pads a short identifier with zero bytes and cuts a long one at four, so that even a deliberately
// wrong identifier leaves every later field at its usual offset.
void appendIdentifier(Bytes& bytes, const std::string& identifier) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.push_back(i < identifier.size() ? static_cast<unsigned char>(identifier[i]) : 0);
    }
}

}  // namespace

// Writes the fields exactly as given, with no check that they agree, so a test can describe a
// header that contradicts itself. The widths add up to 44 bytes whatever the values.
Bytes headerBytes(const HeaderFields& fields) {
    Bytes bytes;
    appendIdentifier(bytes, fields.chunkID);
    appendLittleEndian(bytes, fields.chunkSize, 4);
    appendIdentifier(bytes, fields.format);
    appendIdentifier(bytes, fields.subchunk1ID);
    appendLittleEndian(bytes, fields.subchunk1Size, 4);
    appendLittleEndian(bytes, fields.audioFormat, 2);
    appendLittleEndian(bytes, fields.numberOfChannels, 2);
    appendLittleEndian(bytes, fields.sampleRate, 4);
    appendLittleEndian(bytes, fields.byteRate, 4);
    appendLittleEndian(bytes, fields.blockAlign, 2);
    appendLittleEndian(bytes, fields.bitsPerSample, 2);
    appendIdentifier(bytes, fields.subchunk2ID);
    appendLittleEndian(bytes, fields.subchunk2Size, 4);
    return bytes;
}

Bytes tonePayload(std::uint32_t sampleRate, int bytesPerSample, double seconds, double toneHz,
                  double amplitude, const std::vector<SpeedVariation>& variations,
                  double rightAmplitude) {
    // Any negative value means "same as the left channel"; 0.0 is a real amplitude and gives a
    // silent right channel.
    if (rightAmplitude < 0.0) {
        rightAmplitude = amplitude;
    }
    const auto pairs = static_cast<std::size_t>(std::llround(seconds * sampleRate));
    // Three bytes select the 24-bit peak and every other size the 16-bit one. Amplitudes above 1
    // could pass the sample's range, and the bytes cut off would then wrap the value.
    const double fullScale = bytesPerSample == 3 ? 8388607.0 : 32767.0;
    const double pi = 3.14159265358979323846;
    Bytes payload;
    payload.reserve(pairs * 2 * static_cast<std::size_t>(bytesPerSample));
    for (std::size_t n = 0; n < pairs; ++n) {
        const double t = static_cast<double>(n) / sampleRate;
        double stretched = t;
        for (const SpeedVariation& variation : variations) {
            const double w = 2.0 * pi * variation.rateHz;
            // This is the integral of percent/100 x sin(wt) from 0 to t, so the phase stays
            // continuous while the speed varies. For 0.1 % at 4 Hz, w is about 25.13 and the shift
            // peaks at 0.001 x 2 / 25.13, about 80 microseconds, at t = 0.125 s. A rate of zero
            // would divide by zero.
            stretched += variation.percent / 100.0 * (1.0 - std::cos(w * t)) / w;
        }
        const double cycles = toneHz * stretched;
        // Dropping the whole cycles keeps the sine's argument below about 2 pi, however long the
        // recording is.
        const double phase = 2.0 * pi * (cycles - std::floor(cycles));
        const double value = std::sin(phase);
        const auto left = static_cast<std::int32_t>(std::lround(value * amplitude * fullScale));
        const auto right =
            static_cast<std::int32_t>(std::lround(value * rightAmplitude * fullScale));
        appendLittleEndian(payload, static_cast<std::uint32_t>(left), bytesPerSample);
        appendLittleEndian(payload, static_cast<std::uint32_t>(right), bytesPerSample);
    }
    return payload;
}

Bytes canonicalWav(std::uint32_t sampleRate, std::uint16_t bitsPerSample, const Bytes& payload) {
    // The zero duration is only a placeholder: both size fields are replaced below by the real
    // payload size, so the header matches even a payload that is empty or not a whole number of
    // pairs.
    HeaderFields fields = stereoHeader(sampleRate, bitsPerSample, 0.0);
    fields.subchunk2Size = static_cast<std::uint32_t>(payload.size());
    fields.chunkSize = 36 + fields.subchunk2Size;
    Bytes bytes = headerBytes(fields);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers both the
    // open and the write.
    if (!file) {
        throw std::runtime_error("cannot write fixture " + path.string());
    }
}

void writeTextFile(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

// A file that cannot be opened reads as an empty string, not as an error; tests that care must
// check for existence themselves. Binary mode keeps the line endings as written.
std::string readTextFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::istringstream text(readTextFile(path));
    std::vector<std::string> lines;
    // A final newline adds no extra entry, but blank lines inside the text are kept: "a\n\nb\n"
    // gives "a", "" and "b".
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> splitFields(const std::string& row) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Only a comma followed by a space separates, so "1, 2,3" gives "1" and "2,3". The rest after
    // the last separator is pushed below, so even an empty row yields one field.
    for (std::size_t comma; (comma = row.find(", ", start)) != std::string::npos;) {
        fields.push_back(row.substr(start, comma - start));
        start = comma + 2;
    }
    fields.push_back(row.substr(start));
    return fields;
}

// The input stream reads straight from answers_, so that member must outlive in_ and stay
// unchanged while it is open. The output stream keeps its own growing buffer and reports it
// through buffer_ and size_.
CapturedConsole::CapturedConsole(const std::string& answers) : answers_(answers) {
    // fmemopen cannot open an empty buffer for reading on every libc; an
    // unreadable end of input is modelled by a stream at its end instead.
    in_ = answers_.empty() ? std::tmpfile() : fmemopen(answers_.data(), answers_.size(), "r");
    out_ = open_memstream(&buffer_, &size_);
    if (in_ == nullptr || out_ == nullptr) {
        throw std::runtime_error("cannot open the captured console");
    }
}

CapturedConsole::~CapturedConsole() {
    std::fclose(in_);
    // Closing may still update buffer_, so the buffer can be freed only afterwards; open_memstream
    // leaves freeing it to the caller.
    std::fclose(out_);
    std::free(buffer_);
}

void CapturedConsole::attach(AnalysisWorkspace& workspace) {
    workspace.consoleIn = in_;
    workspace.consoleOut = out_;
}

std::string CapturedConsole::text() {
    // buffer_ and size_ are valid only after a flush or close. Flushing here allows a look at the
    // text so far, with more output to follow.
    std::fflush(out_);
    return std::string(buffer_, size_);
}

RunResult runProgram(const std::vector<std::string>& arguments, const std::string& answers) {
    CapturedConsole console(answers);
    RunResult result;
    result.exitStatus = runVorelspin(arguments, console.in(), console.out());
    result.console = console.text();
    return result;
}

std::string bannerAndDirectories(const std::string& applicationDirectory) {
    return "  Vorelspin Ver 0.20 2nd Oct 2019\n"
           "  =========================================\n\n"
           "This lets you carry out Wow and Flutter analysis.\n"
           "Please read the Help inside the application before first use.\n"
           "This version outputs Veusz files (Polar).\n"
           "Application directory = " +
           applicationDirectory + "\nOutput into directory = " + applicationDirectory +
           "/Results\n";
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& start) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        // Searching backwards from position 0 can match only at the very start of the line, so
        // long lines are not scanned. An empty start matches every line.
        if (line.rfind(start, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

void expectInOrder(const std::string& text, const std::vector<std::string>& fragments) {
    std::size_t at = 0;
    for (const std::string& fragment : fragments) {
        const std::size_t found = text.find(fragment, at);
        if (found == std::string::npos) {
            ADD_FAILURE() << "missing, or out of order: \"" << fragment << "\"\nin:\n" << text;
            return;
        }
        // The next search begins after this match, so fragments cannot overlap and a repeated one
        // needs a second occurrence: {"a", "a"} fails on the text "a".
        at = found + fragment.size();
    }
}

Bytes flutterRecording(double seconds) {
    return canonicalWav(8000, 16, tonePayload(8000, 2, seconds, 1000.0, 0.5, {{4.0, 0.1}}));
}

// The members are initialised in declaration order before this body runs, so folder must stay
// declared ahead of the paths built from it. The program itself and the Results folder are not
// created here.
ProgramFolder::ProgramFolder(const Bytes& recording) {
    writeFile(wav, recording);
    writeTextFile(folder / "PolarFooter", kFooter);
}

RunResult ProgramFolder::runInProcess(const std::string& answers) const {
    return runProgram({program.string(), wav.string()}, answers);
}

void ProgramFolder::copyBuiltProgram() const {
    const std::filesystem::path built = VORELSPIN_BINARY_DIR "/vorelspin";
    // ASSERT_TRUE returns from this function alone, so a test that must stop has to check for the
    // failure after the call.
    ASSERT_TRUE(std::filesystem::is_regular_file(built)) << "build the vorelspin target first";
    std::filesystem::copy_file(built, program, std::filesystem::copy_options::overwrite_existing);
}

Analysis analyse(const TempDir& app, const std::filesystem::path& wav) {
    namespace fs = std::filesystem;
    // Without this, files left by an earlier run could pass for results of this one. A folder that
    // does not exist is no error.
    fs::remove_all(app / "Results");
    // A footer already in the folder is kept, so a test can supply its own.
    if (!fs::exists(app / "PolarFooter")) {
        fs::copy_file(VORELSPIN_BINARY_DIR "/PolarFooter", app / "PolarFooter");
    }
    Analysis analysis;
    analysis.run = runProgram({(app / "vorelspin").string(), wav.string()}, "1\n5\n");
    for (const char* name : kResultNames) {
        // A file the run did not write gets no entry, which keeps it distinct from one written
        // empty.
        if (fs::exists(app / "Results" / name)) {
            analysis.results[name] = readTextFile(app / "Results" / name);
        }
    }
    return analysis;
}

Analysis analyse(const TempDir& app, const Bytes& file) {
    writeFile(app / "recording.wav", file);
    return analyse(app, app / "recording.wav");
}

}  // namespace vorelspin::testing
