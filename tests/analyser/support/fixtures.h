// Test fixtures: generated WAV files, fresh folders and in-process runs with
// captured console text.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "run/workspace.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace vorelspin::testing {

using Bytes = std::vector<unsigned char>;

// The canonical 44-byte header's fields; defaults describe 44,100 Hz 16-bit
// stereo with ten seconds of payload.
struct HeaderFields {
    std::string chunkID = "RIFF";
    std::uint32_t chunkSize = 36 + 1764000;
    std::string format = "WAVE";
    std::string subchunk1ID = "fmt ";
    std::uint32_t subchunk1Size = 16;
    std::uint16_t audioFormat = 1;
    std::uint16_t numberOfChannels = 2;
    std::uint32_t sampleRate = 44100;
    std::uint32_t byteRate = 176400;
    std::uint16_t blockAlign = 4;
    std::uint16_t bitsPerSample = 16;
    std::string subchunk2ID = "data";
    std::uint32_t subchunk2Size = 1764000;
};

// Fields for a stereo file of the given rate and sample size whose header
// describes `seconds` of payload.
HeaderFields stereoHeader(std::uint32_t sampleRate, std::uint16_t bitsPerSample, double seconds);

Bytes headerBytes(const HeaderFields& fields);

void appendLittleEndian(Bytes& bytes, std::uint32_t value, int byteCount);

// A speed variation of `percent` peak deviation at `rateHz`.
struct SpeedVariation {
    double rateHz;
    double percent;
};

// Stereo payload of a tone at toneHz whose instantaneous frequency is
// toneHz x (1 + sum of percent/100 x sin(2 pi rate t)), synthesised from the
// analytic phase. Both channels carry the tone at `amplitude` of full scale,
// unless rightAmplitude is given.
Bytes tonePayload(std::uint32_t sampleRate, int bytesPerSample, double seconds, double toneHz,
                  double amplitude, const std::vector<SpeedVariation>& variations = {},
                  double rightAmplitude = -1.0);

// A complete canonical file: header for the payload, then the payload.
Bytes canonicalWav(std::uint32_t sampleRate, std::uint16_t bitsPerSample, const Bytes& payload);

void writeFile(const std::filesystem::path& path, const Bytes& bytes);
void writeTextFile(const std::filesystem::path& path, const std::string& text);
std::string readTextFile(const std::filesystem::path& path);
std::vector<std::string> readLines(const std::filesystem::path& path);

// The five result files, in the order a run writes them.
inline constexpr const char* kResultNames[] = {"Spectra.csv", "ratepercentVtime.csv", "Polar.csv",
                                               "TwoPolars.vsz", "Histograms.csv"};

// The fields of one result-table row, which are separated by ", ".
std::vector<std::string> splitFields(const std::string& row);

struct RunResult {
    int exitStatus = 0;
    std::string console;
};

// Runs the whole program in-process with `answers` as standard input.
RunResult runProgram(const std::vector<std::string>& arguments, const std::string& answers);

// A fresh folder under the system's temporary folder, removed afterwards.
// A whole in-process run with the result files it wrote, by name.
struct Analysis {
    RunResult run;
    std::map<std::string, std::string> results;
};

// A run from 1 s with 5 turns of `wav` by a program living in `app` (its
// footer is put there), after an earlier run's Results are removed.
Analysis analyse(const TempDir& app, const std::filesystem::path& wav);

// The same for the recording `file`, written into `app` under one name, so
// that consoles of different files compare whole.
Analysis analyse(const TempDir& app, const Bytes& file);

// A workspace whose console streams write into a buffer and read `answers`.
class CapturedConsole {
  public:
    explicit CapturedConsole(const std::string& answers = "");
    ~CapturedConsole();
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;
    void attach(AnalysisWorkspace& workspace);
    std::FILE* in() const { return in_; }
    std::FILE* out() const { return out_; }
    std::string text();

  private:
    std::string answers_;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
};

// The header report of HeaderFields{}: 44,100 Hz 16-bit stereo, ten seconds.
inline constexpr const char* kCanonicalHeaderReport =
    "ChunkID = RIFF\n"
    "Chunk Size = 1764036\n"
    "Format = WAVE\n\n"
    "Subchunk1ID = fmt \n"
    "Subchunk1Size = 16 [should be 16 for LPCM]\n"
    "AudioFormat = 1 [should be 1 for LPCM]\n"
    "Number of Channels = 2\n"
    "Sample Rate = 44100 Samples per sec\n"
    "Byte Rate = 176400 Bytes per sec\n"
    "Block Align = 4\n\n"
    "Bits per sample = 16\n"
    "Bytes per sample = 2\n\n"
    "Subchunk2ID = data\n"
    "Subchunk2Size = 1764000 [Number of Data payload bytes]\n\n"
    "WAV data start located OK\n"
    "Sample pairs per sec = 44100\n"
    "Duration = 10.0000 sec\n\n";

// The banner and the two directory lines for a program in `applicationDirectory`.
std::string bannerAndDirectories(const std::string& applicationDirectory);

// Lines of `text` that begin with `start`.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& start);

// Fails the test unless every fragment occurs in `text`, each after the last.
void expectInOrder(const std::string& text, const std::vector<std::string>& fragments);

// An 8000 Hz recording of a 1 kHz tone with 0.1 % of 4 Hz flutter: the
// analysis is quick even under the sanitizers.
Bytes flutterRecording(double seconds);

// A program folder: the program's path (only a name, for in-process runs,
// unless a test copies the built program there), its footer and a recording.
struct ProgramFolder {
    static constexpr const char* kFooter = "Add('page', name='page1')\n";

    explicit ProgramFolder(const Bytes& recording = flutterRecording(12.0));
    RunResult runInProcess(const std::string& answers) const;
    std::string resultPath(const std::string& name) const { return results.string() + "/" + name; }
    // Puts the built analyser at `program`, for runs in a child process.
    void copyBuiltProgram() const;

    TempDir folder;
    std::filesystem::path program = folder / "vorelspin";
    std::filesystem::path wav = folder / "recording.wav";
    std::filesystem::path results = folder / "Results";
};

}  // namespace vorelspin::testing
