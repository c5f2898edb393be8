// The one record that a run fills front to back: paths, the input header, the
// block parameters, the decoded block, the chunk series, the spectrum and the
// histograms. Stages meet only through it; a fresh instance is a fresh run.
// It is the only header of run/ that a stage includes, and it includes no
// stage: with it come the measurement grid and the file handle it holds.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "files/replacing_file.h"
#include "run/block_memory.h"
#include "run/measurement_grid.h"

namespace vorelspin {

// The fields of the canonical 44-byte header, in file order. Identifiers keep
// their four bytes as read plus a NUL, so an embedded NUL shortens the printed
// form but not the identification test.
struct WavHeader {
    char chunkID[5] = {};
    std::int32_t chunkSize = 0;
    char format[5] = {};
    char subchunk1ID[5] = {};
    std::int32_t subchunk1Size = 0;
    std::int32_t audioFormat = 0;
    std::int32_t numberOfChannels = 0;
    std::int32_t sampleRate = 0;
    std::int32_t byteRate = 0;
    std::int32_t blockAlign = 0;
    std::int32_t bitsPerSample = 0;
    std::int32_t bytesPerSample = 0;
    char subchunk2ID[5] = {};
    std::int32_t subchunk2Size = 0;
};

// How one frame of the payload becomes a left and a right sample: chosen
// from the header once its format is accepted, before the block is loaded.
enum class SampleEncoding {
    none,       // not (yet) accepted
    unsigned8,  // offset 128
    signed16,
    signed24,
    signed32,
    float32,
    float64,
};

struct FrameLayout {
    SampleEncoding encoding = SampleEncoding::none;
    std::int32_t frameBytes = 0;   // Block Align
    std::int32_t sampleBytes = 0;  // Block Align / Number of Channels
    // Where the right sample starts in the frame: the second sample, or the
    // first again in a one-channel file.
    std::int32_t rightOffset = 0;
};

using files::FileHandle;

using Series = std::array<double, kSeriesCapacity>;
using Histogram = std::array<std::int32_t, kHistogramBins>;

// Why a run ended before its last stage. The stage that ends it says why on
// the console; the run sequence only stops.
enum class RunStop {
    none,
    noAnalysis,  // no input, a header or start that was refused, a block not loaded
    noTone,      // the block holds no test tone to measure against
};

struct AnalysisWorkspace {
    // Console streams of the run: every message goes to consoleOut, both
    // answers are read from consoleIn.
    std::FILE* consoleIn = nullptr;
    std::FILE* consoleOut = nullptr;

    // Paths.
    std::string applicationDirectory;
    std::string outputDirectory;
    std::string inputPath;
    std::string leafname;
    std::string outputFilePath;

    // Input description.
    WavHeader header;
    std::int32_t pairRate = 0;
    double fileDuration = 0.0;
    FileHandle inputStream;
    FrameLayout frameLayout;

    // Block parameters.
    std::int32_t blockSize = 0;
    std::int64_t blockBytes = 0;  // blockSize frames of Block Align bytes
    double sampleInterval = 0.0;
    double blockDuration = 0.0;
    double requestedStartTime = 0.0;
    std::int32_t startByteOffset = 0;  // from the payload's first byte, set on an accepted start

    // Block data, sized once from the header before the block is loaded.
    BlockBuffer<unsigned char> rawBlock;
    BlockBuffer<double> leftSamples;
    BlockBuffer<double> rightSamples;
    double dcLeft = 0.0;
    double dcRight = 0.0;
    double rmsLeft = 0.0;
    double rmsRight = 0.0;

    // Reference and chunk series.
    double f0_counter = 0.0;
    std::int32_t chunkIndex = 0;
    double chunkStart = 0.0;
    Series rateLeft = {};
    Series rateRight = {};
    Series weightedLeft = {};
    Series weightedRight = {};

    // Spectrum lines: spectrumLineCount of them, each with its frequency, its
    // coefficients and its amplitudes, plain and weighted.
    std::int32_t spectrumLineCount = 0;
    Series spectrumFrequency = {};
    Series sineCoeffLeft = {};
    Series cosineCoeffLeft = {};
    Series sineCoeffRight = {};
    Series cosineCoeffRight = {};
    Series amplitudeLeft = {};
    Series amplitudeRight = {};
    Series weightedAmplitudeLeft = {};
    Series weightedAmplitudeRight = {};

    // Histograms of the raw and the weighted deviations.
    Histogram rawHistogram = {};
    Histogram weightedHistogram = {};

    // Set by any stage whose file operation failed; the run then ends with
    // exit status 1 after finishing what it still can.
    bool fileOperationFailed = false;
    // Set by the stage after which nothing more can be done.
    RunStop stop = RunStop::none;
};

}  // namespace vorelspin
