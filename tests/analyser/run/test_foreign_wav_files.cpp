// WAV files written by outside programs (sox, Python's wave module) and the
// sox conversions the README recommends: which ones the analyser accepts,
// what it reports for the others, and that the converted files analyse.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

namespace fs = std::filesystem;

// The reference is the mean period between whole-sample crossings over the
// ten-second block: a crossing one pair early or late at either end moves it
// by about 1 / blockSize, and sox dithers each channel differently, so the
// louder channel, and the last digits, vary from file to file. Three pairs of
// 480,000 is the allowance.
constexpr double kReferenceTolerance = 3.0 / 480000.0;

// The figure of the "Found f0_counter" line, or NaN when there is none.
double foundReference(const std::string& console) {
    static const std::string kLabel = "\nFound f0_counter = ";
    const auto at = console.find(kLabel);
    return at == std::string::npos ? std::nan("") : std::stod(console.substr(at + kLabel.size()));
}

// `words` with more words after them.
std::vector<std::string> joined(std::vector<std::string> words,
                                const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

Bytes readBytes(const fs::path& path) {
    const std::string text = readTextFile(path);
    return Bytes(text.begin(), text.end());
}

std::uint32_t littleEndian(const Bytes& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value * 256u + bytes.at(at + static_cast<std::size_t>(i));
    }
    return value;
}

std::string identifierAt(const Bytes& bytes, std::size_t at) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

struct Chunk {
    std::size_t bodyOffset;
    std::uint32_t size;
};

// Walks the RIFF chunks after "WAVE" (bodies are padded to even length).
std::optional<Chunk> findChunk(const Bytes& bytes, const std::string& id) {
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = littleEndian(bytes, at + 4, 4);
        if (identifierAt(bytes, at) == id) {
            return Chunk{at + 8, size};
        }
        at += 8 + size + (size & 1u);
    }
    return std::nullopt;
}

Bytes payloadOf(const Bytes& bytes) {
    const std::optional<Chunk> data = findChunk(bytes, "data");
    if (!data || data->bodyOffset + data->size > bytes.size()) {
        ADD_FAILURE() << "no complete data chunk";
        return {};
    }
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(data->bodyOffset);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(data->size));
}

bool isCanonical(const Bytes& bytes) {
    return bytes.size() >= 44 && littleEndian(bytes, 16, 4) == 16 &&
           littleEndian(bytes, 20, 2) == 1 && identifierAt(bytes, 36) == "data";
}

// The last lines of the header report as the analyser prints them for
// whatever bytes 36 to 43 hold: the identifier up to its first NUL, the size
// as a signed 32-bit number, then the refusal.
std::string refusedHeaderTail(const Bytes& bytes) {
    const std::string id = identifierAt(bytes, 36);
    const auto size = static_cast<std::int32_t>(littleEndian(bytes, 40, 4));
    return "Subchunk2ID = " + std::string(id.c_str()) +
           "\nSubchunk2Size = " + std::to_string(size) +
           " [Number of Data payload bytes]\n\nNot identified as WAV data!\n";
}

// One analysis, start 1 s and 5 turns, by a program living in `app` with the
// footer beside it; the result files are read back and the folder cleared.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The half-widths s of the two limit lines; -1 when a line is missing.
std::pair<int, int> limitHalfWidths(const std::string& console) {
    static const std::regex raw(R"(\nLimit raw of \d+ at \+/- (\d+) \[ \d\.\d{3} percent\]\n)");
    static const std::regex weighted(
        R"(\nLimit weighted \d+ at \+/- (\d+) \[ \d\.\d{3} percent\]\n)");
    std::smatch match;
    std::pair<int, int> widths{-1, -1};
    if (std::regex_search(console, match, raw)) {
        widths.first = std::stoi(match[1]);
    }
    if (std::regex_search(console, match, weighted)) {
        widths.second = std::stoi(match[1]);
    }
    return widths;
}

// A clean 3150 Hz tone analysed completely: accepted header, the reference
// found at the tone and every result written; a steady tone reads one bin.
void expectSteadyToneAnalysed(const Analysis& analysis) {
    const std::string& console = analysis.run.console;
    EXPECT_EQ(analysis.run.exitStatus, 0) << console;
    EXPECT_TRUE(contains(console, "\nWAV data start located OK\nSample pairs per sec = 48000\n"))
        << console;
    EXPECT_NEAR(foundReference(console), 3150.0, kReferenceTolerance * 3150.0) << console;
    EXPECT_EQ(limitHalfWidths(console), std::make_pair(1, 1)) << console;
    EXPECT_EQ(analysis.results.size(), std::size(kResultNames));
}

// The console from the level lines to the end: everything that depends on
// the samples, nothing that names the input file.
std::string fromLevelLines(const std::string& console) {
    const auto start = console.find("Left  dc");
    return start == std::string::npos ? std::string() : console.substr(start);
}

// A command from the README's section on accepted WAV files, found by a word
// of its comment, without the comment.
std::string readmeConversion(const std::string& commentWord) {
    std::istringstream readme(readTextFile(VORELSPIN_SOURCE_DIR "/README.md"));
    bool inSection = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line == "## WAV files the analyser accepts";
            continue;
        }
        const auto hash = line.find('#');
        if (inSection && line.rfind("sox ", 0) == 0 && hash != std::string::npos &&
            contains(line.substr(hash), commentWord)) {
            const auto end = line.find_last_not_of(' ', hash - 1);
            return line.substr(0, end + 1);
        }
    }
    ADD_FAILURE() << "README has no sox command for '" << commentWord << "'";
    return {};
}

// Runs a README conversion in `folder` on `input`, copied under the name the
// command reads; returns the path of the file it writes.
fs::path runReadmeConversion(const std::string& command, const TempDir& folder,
                             const fs::path& input) {
    const std::vector<std::string> parts = splitWords(command);
    if (parts.size() < 3) {
        ADD_FAILURE() << "not a conversion: " << command;
        return {};
    }
    if (input != folder / parts[1]) {
        fs::copy_file(input, folder / parts[1], fs::copy_options::overwrite_existing);
    }
    const ChildRun converted = runChild(parts, "/dev/null", folder.path());
    EXPECT_EQ(converted.exitStatus, 0) << command << "\n" << converted.console;
    return folder / parts.back();
}

class ForeignWavFiles : public ::testing::Test {
  protected:
    // A file written by vorelspin-tone into the work folder.
    fs::path tone(const std::string& name, const std::string& options) {
        const fs::path path = work / name;
        const ChildRun made =
            runChild(joined({VORELSPIN_BINARY_DIR "/vorelspin-tone", "--seconds", "12"},
                            joined(splitWords(options), {path.string()})));
        EXPECT_EQ(made.exitStatus, 0) << made.console;
        return path;
    }

    // sox with `arguments` (file names in them need no quoting), in the work folder.
    ChildRun sox(const std::string& arguments) {
        return runChild(joined({"sox"}, splitWords(arguments)), "/dev/null", work.path());
    }

    TempDir work;
    TempDir app;
};

TEST_F(ForeignWavFiles, Sox16BitStereoIsAnalysed) {
    VORELSPIN_REQUIRE_PROGRAM("sox");
    const ChildRun made = sox("-n -r 48000 -b 16 -c 2 tone16.wav synth 12 sine 3150 gain -6");
    ASSERT_EQ(made.exitStatus, 0) << made.console;
    ASSERT_TRUE(isCanonical(readBytes(work / "tone16.wav")));
    expectSteadyToneAnalysed(analyse(app, work / "tone16.wav"));
}

// sox writes 24-bit as WAVE_FORMAT_EXTENSIBLE: a 40-byte format chunk
// (format tag 0xFFFE), then a fact chunk, then data at byte 72. Bytes 36 to
// 43 hold the extension size and valid bits, then the channel mask.
TEST_F(ForeignWavFiles, Sox24BitExtensibleIsRefusedWithItsHeaderReport) {
    VORELSPIN_REQUIRE_PROGRAM("sox");
    const ChildRun made = sox("-n -r 48000 -b 24 -c 2 tone24.wav synth 12 sine 3150 gain -6");
    ASSERT_EQ(made.exitStatus, 0) << made.console;
    const Bytes bytes = readBytes(work / "tone24.wav");
    ASSERT_GE(bytes.size(), 80u);
    ASSERT_EQ(littleEndian(bytes, 16, 4), 40u);
    ASSERT_EQ(littleEndian(bytes, 20, 2), 0xFFFEu);
    EXPECT_EQ(identifierAt(bytes, 60), "fact");
    EXPECT_EQ(identifierAt(bytes, 72), "data");

    const Analysis analysis = analyse(app, work / "tone24.wav");
    const std::string& console = analysis.run.console;
    EXPECT_TRUE(contains(console,
                         "Subchunk1Size = 40 [should be 16 for LPCM]\n"
                         "AudioFormat = 65534 [should be 1 for LPCM]\n"
                         "Number of Channels = 2\n"
                         "Sample Rate = 48000 Samples per sec\n"
                         "Byte Rate = 288000 Bytes per sec\n"
                         "Block Align = 6\n\n"
                         "Bits per sample = 24\n"
                         "Bytes per sample = 3\n\n" +
                             refusedHeaderTail(bytes)))
        << console;
    EXPECT_TRUE(contains(console, "\nTime requested goes beyond end of file!\n")) << console;
    EXPECT_FALSE(contains(console, "Found f0_counter")) << console;
    EXPECT_FALSE(fs::exists(app / "Results"));
}

// The same signal three ways: written by vorelspin-tone, turned into
// extensible form by sox, and back with the README's conversion. The payload
// must survive both steps, and the analysis must not tell the files apart.
TEST_F(ForeignWavFiles, SoxRoundTripThroughExtensibleGivesTheSameFigures) {
    VORELSPIN_REQUIRE_PROGRAM("sox");
    const fs::path original = tone("tone.wav", "--bits 24 --variation 4:0.1 --variation 0.55:0.08");
    // -D: no dither; the bit depth stays 24 anyway.
    const ChildRun extended = sox("-D tone.wav -b 24 extensible.wav");
    ASSERT_EQ(extended.exitStatus, 0) << extended.console;
    const Bytes extensible = readBytes(work / "extensible.wav");
    ASSERT_GE(extensible.size(), 44u);
    ASSERT_EQ(littleEndian(extensible, 20, 2), 0xFFFEu) << "sox kept the canonical header";
    const Bytes payload = payloadOf(readBytes(original));
    ASSERT_EQ(payloadOf(extensible), payload);

    const fs::path converted =
        runReadmeConversion(readmeConversion("extensible"), work, work / "extensible.wav");
    const Bytes canonical = readBytes(converted);
    ASSERT_TRUE(isCanonical(canonical));
    ASSERT_EQ(payloadOf(canonical), payload);

    const Analysis reference = analyse(app, original);
    const Analysis again = analyse(app, converted);
    EXPECT_EQ(reference.run.exitStatus, 0) << reference.run.console;
    EXPECT_EQ(again.run.exitStatus, 0) << again.run.console;
    ASSERT_EQ(reference.results.size(), std::size(kResultNames)) << reference.run.console;
    EXPECT_EQ(again.results, reference.results);
    ASSERT_FALSE(fromLevelLines(reference.run.console).empty()) << reference.run.console;
    EXPECT_EQ(fromLevelLines(again.run.console), fromLevelLines(reference.run.console));
}

TEST_F(ForeignWavFiles, PythonWaveModuleOutputIsAnalysed) {
    VORELSPIN_REQUIRE_PROGRAM("python3");
    const fs::path path = work / "python.wav";
    const std::string script =
        "import math, struct, sys, wave\n"
        "rate = 48000\n"
        "values = []\n"
        "for n in range(12 * rate):\n"
        "    v = round(16383 * math.sin(2 * math.pi * 3150 * n / rate))\n"
        "    values += [v, v]\n"
        "w = wave.open(sys.argv[1], 'wb')\n"
        "w.setnchannels(2)\n"
        "w.setsampwidth(2)\n"
        "w.setframerate(rate)\n"
        "w.writeframes(struct.pack('<%dh' % len(values), *values))\n"
        "w.close()\n";
    const fs::path scriptPath = work / "write_wave.py";
    writeTextFile(scriptPath, script);
    const ChildRun made = runChild({"python3", scriptPath.string(), path.string()});
    ASSERT_EQ(made.exitStatus, 0) << made.console;
    ASSERT_TRUE(isCanonical(readBytes(path)));
    const Analysis analysis = analyse(app, path);
    expectSteadyToneAnalysed(analysis);
    EXPECT_TRUE(contains(analysis.run.console, "\nDuration = 12.0000 sec\n"))
        << analysis.run.console;
}

// A mono file is analysed as two identical channels at its own rate: sox's
// conversion to stereo, which duplicates the channel, must not change a
// single figure.
TEST_F(ForeignWavFiles, MonoAndItsStereoConversionGiveTheSameResults) {
    VORELSPIN_REQUIRE_PROGRAM("sox");
    const ChildRun made = sox("-n -r 48000 -b 16 -c 1 mono.wav synth 12 sine 3150 gain -6");
    ASSERT_EQ(made.exitStatus, 0) << made.console;
    const Analysis mono = analyse(app, work / "mono.wav");
    EXPECT_TRUE(contains(mono.run.console,
                         "Number of Channels = 1\n"
                         "Sample Rate = 48000 Samples per sec\n"))
        << mono.run.console;
    EXPECT_TRUE(contains(mono.run.console, "\nMONO Samples per sec = 48000\n")) << mono.run.console;
    EXPECT_EQ(mono.run.exitStatus, 0) << mono.run.console;
    EXPECT_NEAR(foundReference(mono.run.console), 3150.0, kReferenceTolerance * 3150.0)
        << mono.run.console;
    EXPECT_EQ(limitHalfWidths(mono.run.console), std::make_pair(1, 1)) << mono.run.console;

    const ChildRun converted = sox("mono.wav -t wavpcm -c 2 stereo.wav");
    ASSERT_EQ(converted.exitStatus, 0) << converted.console;
    ASSERT_TRUE(isCanonical(readBytes(work / "stereo.wav")));
    const Analysis stereo = analyse(app, work / "stereo.wav");
    EXPECT_TRUE(contains(stereo.run.console, "Number of Channels = 2\n")) << stereo.run.console;
    ASSERT_EQ(mono.results.size(), std::size(kResultNames)) << mono.run.console;
    EXPECT_EQ(stereo.results, mono.results);
    // The level lines on: only the count of bytes read tells the files apart.
    const std::string monoTail = fromLevelLines(mono.run.console);
    ASSERT_FALSE(monoTail.empty()) << mono.run.console;
    EXPECT_EQ(fromLevelLines(stereo.run.console), monoTail);
}

// A LIST chunk before the data, and a float file (18-byte format chunk and a
// fact chunk), are refused with what their bytes 36 to 43 hold; the README's
// conversions make them analysable.
TEST_F(ForeignWavFiles, ExtraChunksAndFloatAreRefusedUntilConverted) {
    VORELSPIN_REQUIRE_PROGRAM("sox");
    const fs::path plain = tone("plain.wav", "--bits 16");
    const Bytes plainBytes = readBytes(plain);
    ASSERT_TRUE(isCanonical(plainBytes));

    // The canonical file with a LIST/INFO chunk inserted after "fmt ".
    Bytes listed(plainBytes.begin(), plainBytes.begin() + 36);
    const std::string info = std::string("INFOISFT") + '\x10' + std::string(3, '\0') +
                             std::string("vorelspin-tone") + std::string(2, '\0');
    const std::string list =
        "LIST" + std::string(1, static_cast<char>(info.size())) + std::string(3, '\0') + info;
    listed.insert(listed.end(), list.begin(), list.end());
    listed.insert(listed.end(), plainBytes.begin() + 36, plainBytes.end());
    const auto riffSize = static_cast<std::uint32_t>(listed.size() - 8);
    for (int i = 0; i < 4; ++i) {
        listed[4 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(riffSize >> (8 * i));
    }
    writeFile(work / "listed.wav", listed);
    ASSERT_EQ(payloadOf(listed), payloadOf(plainBytes));

    const ChildRun floated = sox("plain.wav -e floating-point -b 32 float.wav");
    ASSERT_EQ(floated.exitStatus, 0) << floated.console;

    struct Case {
        const char* file;
        const char* readmeWord;
        bool sameDepth;  // then the conversion must leave the samples untouched
    };
    for (const Case& c :
         {Case{"listed.wav", "extra chunks", true}, Case{"float.wav", "float", false}}) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = readBytes(work / c.file);
        ASSERT_FALSE(isCanonical(bytes));
        const Analysis refused = analyse(app, work / c.file);
        EXPECT_TRUE(contains(refused.run.console, refusedHeaderTail(bytes))) << refused.run.console;
        EXPECT_FALSE(fs::exists(app / "Results"));

        TempDir folder;
        const fs::path converted =
            runReadmeConversion(readmeConversion(c.readmeWord), folder, work / c.file);
        const Bytes convertedBytes = readBytes(converted);
        ASSERT_TRUE(isCanonical(convertedBytes));
        if (c.sameDepth) {
            EXPECT_EQ(payloadOf(convertedBytes), payloadOf(plainBytes));
        }
        expectSteadyToneAnalysed(analyse(app, converted));
    }
}

}  // namespace
}  // namespace vorelspin::testing
