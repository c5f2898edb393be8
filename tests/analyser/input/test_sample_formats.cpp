// Every sample format the analyser takes, as whole runs: the same tone with a
// known speed variation written in each format analyses to the figures of
// its 24-bit stereo twin, and every other format is refused by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "input/block_loader.h"
#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kRate = 48000;
constexpr double kSeconds = 12.0;
constexpr double kToneHz = 3150.0;
constexpr double kAmplitude = 0.5;  // -6 dBFS
const std::vector<SpeedVariation> kVariations = {{4.0, 0.1}, {0.55, 0.05}};

// The tone's value at frame n, before any quantisation: its instantaneous
// frequency is kToneHz x (1 + sum of percent/100 x sin(2 pi rate t)).
double toneAt(std::size_t n) {
    const double t = static_cast<double>(n) / kRate;
    double stretched = t;
    for (const SpeedVariation& v : kVariations) {
        const double w = 2.0 * kPi * v.rateHz;
        stretched += v.percent / 100.0 * (1.0 - std::cos(w * t)) / w;
    }
    const double cycles = kToneHz * stretched;
    return kAmplitude * std::sin(2.0 * kPi * (cycles - std::floor(cycles)));
}

// The tone rounded to the 24-bit grid: the twin's samples, which 32-bit
// integers, 32-bit floats (24-bit mantissa) and 64-bit floats hold exactly.
std::int32_t tone24(std::size_t n) {
    return static_cast<std::int32_t>(std::lround(toneAt(n) * 8388607.0));
}

enum class Format { int8, int16, int24, int32, float32, float64 };

struct FormatFields {
    std::uint16_t audioFormat;
    int sampleBytes;
};

FormatFields fieldsOf(Format format) {
    switch (format) {
        case Format::int8:
            return {1, 1};
        case Format::int16:
            return {1, 2};
        case Format::int24:
            return {1, 3};
        case Format::int32:
            return {1, 4};
        case Format::float32:
            return {3, 4};
        case Format::float64:
            return {3, 8};
    }
    return {0, 0};
}

// The sample of frame n in `format`: 16 and 8 bits are rounded from the tone
// on their own grid, the wider formats carry the 24-bit values.
void appendSample(Bytes& bytes, Format format, std::size_t n) {
    switch (format) {
        case Format::int8:
            bytes.push_back(static_cast<unsigned char>(std::lround(toneAt(n) * 127.0) + 128));
            return;
        case Format::int16:
            appendLittleEndian(bytes, static_cast<std::uint32_t>(std::lround(toneAt(n) * 32767.0)),
                               2);
            return;
        case Format::int24:
            appendLittleEndian(bytes, static_cast<std::uint32_t>(tone24(n)), 3);
            return;
        case Format::int32:
            appendLittleEndian(bytes, static_cast<std::uint32_t>(tone24(n)) << 8, 4);
            return;
        case Format::float32:
            appendLittleEndian(
                bytes, std::bit_cast<std::uint32_t>(static_cast<float>(tone24(n) / 8388608.0)), 4);
            return;
        case Format::float64: {
            const auto bits = std::bit_cast<std::uint64_t>(tone24(n) / 8388608.0);
            appendLittleEndian(bytes, static_cast<std::uint32_t>(bits), 4);
            appendLittleEndian(bytes, static_cast<std::uint32_t>(bits >> 32), 4);
            return;
        }
    }
}

// A canonical file of `channels` channels: the tone on the first two (or the
// one), and on any further channel a louder 1000 Hz tone that must not be
// measured.
Bytes recording(Format format, int channels) {
    const FormatFields fields = fieldsOf(format);
    const auto frames = static_cast<std::size_t>(kSeconds * kRate);
    Bytes payload;
    for (std::size_t n = 0; n < frames; ++n) {
        for (int channel = 0; channel < channels; ++channel) {
            if (channel < 2) {
                appendSample(payload, format, n);
            } else {
                const double other =
                    0.9 * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(n) / kRate);
                Bytes sample;
                appendLittleEndian(sample,
                                   static_cast<std::uint32_t>(std::lround(other * 8388607.0)), 3);
                // Only 24-bit files get extra channels here.
                payload.insert(payload.end(), sample.begin(), sample.end());
            }
        }
    }
    HeaderFields header;
    header.audioFormat = fields.audioFormat;
    header.numberOfChannels = static_cast<std::uint16_t>(channels);
    header.sampleRate = kRate;
    header.blockAlign = static_cast<std::uint16_t>(channels * fields.sampleBytes);
    header.bitsPerSample = static_cast<std::uint16_t>(8 * fields.sampleBytes);
    header.byteRate = kRate * header.blockAlign;
    header.subchunk2Size = static_cast<std::uint32_t>(payload.size());
    header.chunkSize = 36 + header.subchunk2Size;
    Bytes file = headerBytes(header);
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

// The console from the level lines on: everything the samples decide.
std::string fromLevelLines(const std::string& console) {
    const auto start = console.find("Left  dc");
    return start == std::string::npos ? std::string() : console.substr(start);
}

std::vector<std::vector<double>> table(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::vector<double> row;
        for (const std::string& field : splitFields(text.substr(start, end - start))) {
            row.push_back(std::stod(field));
        }
        rows.push_back(row);
    }
    return rows;
}

double foundReference(const std::string& console) {
    const std::string label = "\nFound f0_counter = ";
    const auto at = console.find(label);
    return at == std::string::npos ? std::nan("") : std::stod(console.substr(at + label.size()));
}

int limitHalfWidth(const std::string& console, const std::string& label) {
    const auto at = console.find("\n" + label);
    if (at == std::string::npos) {
        return -1;
    }
    const auto plusMinus = console.find("+/- ", at);
    return plusMinus == std::string::npos ? -1 : std::atoi(console.c_str() + plusMinus + 4);
}

// How far a chunk's deviation can move when the samples are rounded to a
// grid of step q (full scale 1). Rounding moves a sample by at most q/2, and
// an interpolated crossing by at most (q/2) / slope, where the slope at a
// crossing is amplitude x 2 pi f0 / rate per sample; a chunk's span of 30
// periods (30 rate / f0 samples) ends in two crossings, so its frequency
// moves by at most q / (amplitude x 2 pi x 30) of itself, whatever the rate
// and the tone. 10 % covers the high-pass, whose gain reaches 1.013 near the
// Nyquist rate, and the slope's own rounding. On top: 0.001 % for the
// reference, whose whole-sample crossings can move by a pair at either end
// of the block (2 / 480,000), and for a crossing moved across a chunk edge
// (29 instead of 30 periods of a 4 Hz variation); 0.0001 % for the printed
// fourth decimal.
double deviationBound(double q) {
    return 1.1 * 100.0 * q / (kAmplitude * 2.0 * kPi * 30.0) + 0.001 + 0.0001;
}

struct FormatCase {
    const char* name;
    Format format;
    int channels;
    const char* loading;
    double step;  // the grid the tone was rounded to; 0: the twin's own samples
};

// The 24-bit stereo twin against every other format.
TEST(SampleFormats, EachFormatAnalysesToTheFiguresOfItsTwentyFourBitTwin) {
    const TempDir app;
    const Analysis twin = analyse(app, recording(Format::int24, 2));
    ASSERT_EQ(twin.run.exitStatus, 0) << twin.run.console;
    ASSERT_EQ(twin.results.size(), std::size(kResultNames));
    const std::vector<std::vector<double>> twinRates =
        table(twin.results.at("ratepercentVtime.csv"));
    const std::vector<std::vector<double>> twinSpectrum = table(twin.results.at("Spectra.csv"));

    const FormatCase cases[] = {
        {"32-bit integer", Format::int32, 2, "32bit", 0.0},
        {"32-bit float", Format::float32, 2, "32bit float", 0.0},
        {"64-bit float", Format::float64, 2, "64bit float", 0.0},
        {"24-bit mono", Format::int24, 1, "24bit", 0.0},
        {"24-bit, four channels", Format::int24, 4, "24bit", 0.0},
        {"16-bit stereo", Format::int16, 2, "16bit", 1.0 / 32768.0},
        {"16-bit mono", Format::int16, 1, "16bit", 1.0 / 32768.0},
        {"8-bit stereo", Format::int8, 2, "8bit", 1.0 / 128.0},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Analysis analysis = analyse(app, recording(c.format, c.channels));
        const std::string& console = analysis.run.console;
        EXPECT_EQ(analysis.run.exitStatus, 0) << console;
        EXPECT_NE(console.find(std::string("\nLoading ") + c.loading + " payload\n"),
                  std::string::npos)
            << console;
        ASSERT_EQ(analysis.results.size(), std::size(kResultNames)) << console;
        if (c.step == 0.0) {
            // The same samples: not a digit may differ.
            EXPECT_EQ(analysis.results, twin.results);
            EXPECT_EQ(fromLevelLines(console), fromLevelLines(twin.run.console));
            continue;
        }
        const double bound = deviationBound(c.step);
        EXPECT_NEAR(foundReference(console), foundReference(twin.run.console),
                    kToneHz * 0.001 / 100.0);
        const std::vector<std::vector<double>> rates =
            table(analysis.results.at("ratepercentVtime.csv"));
        ASSERT_EQ(rates.size(), twinRates.size());
        double worst = 0.0;
        for (std::size_t row = 0; row < rates.size(); ++row) {
            for (std::size_t column : {1u, 2u}) {
                worst = std::max(worst, std::abs(rates[row][column] - twinRates[row][column]));
            }
        }
        EXPECT_LE(worst, bound);
        // A spectrum coefficient is 2/900 times a sum of 901 deviations times
        // a sine or cosine: it moves by at most 2.002 times the worst
        // deviation, and an amplitude of two of them by at most 1.42 times that.
        const std::vector<std::vector<double>> spectrum = table(analysis.results.at("Spectra.csv"));
        ASSERT_EQ(spectrum.size(), twinSpectrum.size());
        for (std::size_t line = 0; line < spectrum.size(); ++line) {
            for (std::size_t column : {1u, 2u}) {
                EXPECT_NEAR(spectrum[line][column], twinSpectrum[line][column],
                            2.002 * 1.42 * bound + 0.0001)
                    << "line " << line + 1;
            }
        }
        // The limit is a count of 0.002 % bins.
        const int bins = static_cast<int>(std::ceil(bound * 500.0));
        for (const char* label : {"Limit raw of", "Limit weighted"}) {
            const int expected = limitHalfWidth(twin.run.console, label);
            ASSERT_GE(expected, 1) << label << "\n" << twin.run.console;
            EXPECT_NEAR(limitHalfWidth(console, label), expected, bins) << label;
        }
    }
}

struct RefusedCase {
    const char* name;
    std::uint16_t audioFormat;
    std::uint16_t channels;
    std::uint16_t blockAlign;
    std::uint16_t bitsPerSample;
    const char* message;
};

// Each refusal comes after the start line, names what the header says, and
// ends the run with nothing analysed.
TEST(SampleFormats, OtherFormatsAreRefusedByName) {
    const RefusedCase cases[] = {
        {"ADPCM", 2, 2, 4, 16, "audio format 2 with 2 channels of 2 bytes"},
        {"extensible format tag", 0xFFFE, 2, 6, 24,
         "audio format 65534 with 2 channels of 3 bytes"},
        {"16-bit float", 3, 2, 4, 16, "audio format 3 with 2 channels of 2 bytes"},
        {"float of 24 bits in 4 bytes", 3, 2, 8, 24, "audio format 3 with 2 channels of 4 bytes"},
        {"five-byte integers", 1, 2, 10, 40, "audio format 1 with 2 channels of 5 bytes"},
        {"no channels", 1, 0, 4, 16, "audio format 1 with 0 channels of 0 bytes"},
        {"Block Align not a multiple of the channels", 1, 2, 5, 16,
         "audio format 1 with 2 channels of 2 bytes"},
        {"Block Align 0", 1, 2, 0, 16, "audio format 1 with 2 channels of 0 bytes"},
        {"8 bits in 2 bytes", 1, 2, 4, 8, "audio format 1 with 2 channels of 2 bytes"},
        {"17 bits in 2 bytes", 1, 2, 4, 17, "audio format 1 with 2 channels of 2 bytes"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderFields header = stereoHeader(kRate, 16, 20.0);
        header.audioFormat = c.audioFormat;
        header.numberOfChannels = c.channels;
        header.blockAlign = c.blockAlign;
        header.bitsPerSample = c.bitsPerSample;
        TempDir folder;
        writeFile(folder / "refused.wav", headerBytes(header));
        const RunResult run =
            runProgram({(folder / "vorelspin").string(), (folder / "refused.wav").string()}, "1\n");
        const auto start = run.console.find("\nStart sample pair 48000 = At Byte ");
        ASSERT_NE(start, std::string::npos) << run.console;
        const auto lineEnd = run.console.find('\n', start + 1);
        EXPECT_EQ(run.console.substr(lineEnd + 1),
                  std::string("\nCannot analyse ") + c.message + "!\n\nDone!\n");
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_FALSE(fs::exists(folder / "Results"));
    }
}

// The rate is tested alone and first: a 64-bit float file at an accepted
// rate is analysed, one at a refused rate gets the rate's message.
TEST(SampleFormats, RateRefusalComesFirstAndLooksAtTheRateAlone) {
    HeaderFields header = stereoHeader(4000, 16, 20.0);
    header.audioFormat = 3;
    header.blockAlign = 16;
    header.bitsPerSample = 64;
    TempDir folder;
    writeFile(folder / "slow.wav", headerBytes(header));
    const RunResult run =
        runProgram({(folder / "vorelspin").string(), (folder / "slow.wav").string()}, "1\n");
    EXPECT_TRUE(run.console.ends_with(
        "\nCannot analyse 4000 samples per sec with 8 bytes per sample!\n\nDone!\n"))
        << run.console;
    EXPECT_EQ(run.exitStatus, 2);
}

// Frames of many channels are read a slice at a time, never a block of them
// at once: 32,767 16-bit channels make frames of 65,534 bytes, 1,024 of
// them a slice. Frames on either side of each slice edge, and the last one,
// must land at their own index.
TEST(SampleFormats, FramesOfManyChannelsAreReadInSlices) {
    constexpr int kChannels = 32767;
    constexpr std::int64_t kFrameBytes = 2 * kChannels;
    constexpr int kFrames = 2500;
    const std::int64_t framesPerSlice = kLargestBlockRead / kFrameBytes;
    ASSERT_EQ(framesPerSlice, 1024);
    const std::vector<int> marked = {0, 1023, 1024, 2047, 2048, kFrames - 1};

    TempDir folder;
    const fs::path path = folder / "many.wav";
    HeaderFields header = stereoHeader(8000, 16, 0.0);
    header.numberOfChannels = kChannels;
    header.blockAlign = static_cast<std::uint16_t>(kFrameBytes);
    {
        // Mostly a hole: only the marked frames' first two samples are written.
        std::ofstream file(path, std::ios::binary);
        const Bytes head = headerBytes(header);
        file.write(reinterpret_cast<const char*>(head.data()), 44);
        for (const int frame : marked) {
            file.seekp(44 + frame * kFrameBytes);
            Bytes samples;
            appendLittleEndian(samples, static_cast<std::uint32_t>(frame + 1), 2);
            appendLittleEndian(samples, static_cast<std::uint32_t>(-(frame + 1)), 2);
            file.write(reinterpret_cast<const char*>(samples.data()), 4);
        }
        file.seekp(44 + kFrames * kFrameBytes - 1);
        file.put('\0');
        ASSERT_TRUE(file.good());
    }

    AnalysisWorkspace workspace;
    CapturedConsole console;
    console.attach(workspace);
    workspace.inputPath = path.string();
    workspace.header = {};
    workspace.header.audioFormat = 1;
    workspace.header.numberOfChannels = kChannels;
    workspace.header.sampleRate = 8000;
    workspace.header.blockAlign = static_cast<std::int32_t>(kFrameBytes);
    workspace.header.bitsPerSample = 16;
    workspace.pairRate = 8000;
    workspace.blockSize = kFrames;
    workspace.blockBytes = kFrames * kFrameBytes;
    prepareBlockBuffers(workspace);
    ASSERT_EQ(workspace.stop, RunStop::none) << console.text();
    EXPECT_EQ(workspace.rawBlock.size(), static_cast<std::size_t>(framesPerSlice * kFrameBytes));

    loadBlock(workspace);
    ASSERT_EQ(workspace.stop, RunStop::none) << console.text();
    EXPECT_NE(
        console.text().find("Block size read = " + std::to_string(kFrames * kFrameBytes) + "\n"),
        std::string::npos)
        << console.text();
    const auto expectMarkedFramesBelow = [&](int end) {
        for (int frame = 0; frame < kFrames; ++frame) {
            const bool isMarked =
                frame < end && std::find(marked.begin(), marked.end(), frame) != marked.end();
            const double value = isMarked ? (frame + 1) / 32768.0 : 0.0;
            const auto i = static_cast<std::size_t>(frame);
            ASSERT_EQ(workspace.leftSamples[i], value) << "frame " << frame;
            ASSERT_EQ(workspace.rightSamples[i], -value) << "frame " << frame;
        }
    };
    expectMarkedFramesBelow(kFrames);

    // Cut inside the second slice, two bytes into frame 1030: what is left
    // of the block is silence.
    fs::resize_file(path, 44 + 1030 * kFrameBytes + 2);
    const std::size_t before = console.text().size();
    loadBlock(workspace);
    ASSERT_EQ(workspace.stop, RunStop::none) << console.text();
    EXPECT_NE(console.text().find(
                  "Block size read = " + std::to_string(1030 * kFrameBytes + 2) + "\n", before),
              std::string::npos)
        << console.text();
    expectMarkedFramesBelow(1030);
}

}  // namespace
}  // namespace vorelspin::testing
