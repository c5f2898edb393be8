// The one record that a run fills front to back: paths, the input header, the
// block parameters, the decoded block, the chunk series, the spectrum and the
// histograms. Stages meet only through it; a fresh instance is a fresh run.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vorelspin {

// Fixed capacities of the chunk series, the spectrum and the histograms. A run
// measures 902 chunks and 449 spectrum lines; the tails stay 0.0.
inline constexpr int kSeriesCapacity = 1000;
inline constexpr int kHistogramBins = 501;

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

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

using Series = std::array<double, kSeriesCapacity>;
using Histogram = std::array<std::int32_t, kHistogramBins>;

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

    // Block parameters.
    std::int32_t blockSize = 0;
    std::int32_t blockBytes = 0;
    double sampleInterval = 0.0;
    double blockDuration = 0.0;
    double requestedStartTime = 0.0;
    std::int32_t startByteOffset = 0;

    // Block data, sized once from the header before the block is loaded.
    std::vector<unsigned char> rawBlock;
    std::vector<double> leftSamples;
    std::vector<double> rightSamples;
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

    // Spectrum lines.
    Series spectrumFrequency = {};
    Series sineCoeffLeft = {};
    Series cosineCoeffLeft = {};
    Series sineCoeffRight = {};
    Series cosineCoeffRight = {};

    // Histograms of the raw and the weighted deviations.
    Histogram rawHistogram = {};
    Histogram weightedHistogram = {};

    // Set by any stage whose file operation failed; the run then ends with
    // exit status 1 after finishing what it still can.
    bool fileOperationFailed = false;
};

}  // namespace vorelspin
