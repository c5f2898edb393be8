// Measurement records made by hand for the report's tests: the report only
// formats what it is given, so its text is checked against records whose
// every figure is known.
#pragma once

#include <cstdint>
#include <string>

#include "meter/measure/measurement.h"

namespace vorelspin::meter::testing {

inline WavFormat stereo24BitFormat(std::uint64_t frameCount) {
    WavFormat format;
    format.encoding = SampleEncoding::pcmInteger;
    format.channelCount = 2;
    format.bytesPerSample = 3;
    format.validBitsPerSample = 24;
    format.sampleRate = 48000;
    format.frameCount = frameCount;
    format.description = "PCM 24-bit, 2 channels, 48000 Hz";
    return format;
}

// A segment with every figure present and three lines.
inline Figures fullFigures(double start, double end) {
    Figures figures;
    figures.startSeconds = start;
    figures.endSeconds = end;
    figures.meanFrequencyHz = 3150.25;
    figures.nominalFrequencyHz = 3150.0;
    figures.speedErrorPercent = 0.0079;
    figures.driftSpanPercent = 0.012;
    figures.driftRmsPercent = 0.0031;
    figures.weightedPeak2SigmaPercent = 0.0997;
    figures.unweightedPeak2SigmaPercent = 0.4507;
    figures.weightedRmsPercent = 0.0706;
    figures.wowRmsPercent = 0.0707;
    figures.flutterRmsPercent = 0.0012;
    // Two lines named by a part, one by none.
    figures.spectrumPeaks = {
        {4.0, 0.1, "motor x1"}, {0.5555, 0.0021, "platter x1"}, {8.0, 0.0004, ""}};
    figures.revolutionHz = 0.5555555555555556;
    figures.oncePerRevolutionPercent = 0.0021;
    // Binary fractions of a second, so that their sum is exact.
    figures.dropouts = {{7.1, 0.0078125}, {15.55, 0.0234375}};
    return figures;
}

// A segment far below its nominal tone, without drift (too short for its
// steps), one line and no revolution.
inline Figures sparseFigures(double start, double end) {
    Figures figures;
    figures.startSeconds = start;
    figures.endSeconds = end;
    figures.meanFrequencyHz = 2990.5;
    figures.nominalFrequencyHz = 3150.0;
    figures.speedErrorPercent = -5.0637;
    figures.farFromNominal = true;
    figures.weightedPeak2SigmaPercent = 1.25;
    figures.unweightedPeak2SigmaPercent = 2.5;
    figures.weightedRmsPercent = 0.875;
    figures.wowRmsPercent = 0.5;
    figures.flutterRmsPercent = 0.25;
    figures.spectrumPeaks = {{12.5, 1.5, ""}};
    return figures;
}

// take_1.wav: the left channel with a whole segment and a short one, the
// right with a sparse segment.
inline RecordingMeasurement sampleRecording() {
    RecordingMeasurement recording;
    recording.path = "tapes/take_1.wav";
    recording.format = stereo24BitFormat(1440000);  // 30 s
    ChannelMeasurement left;
    left.channel = 0;
    left.segments = {fullFigures(0.5, 29.5)};
    left.shortSegments = {{29.75, 30.0}};
    ChannelMeasurement right;
    right.channel = 1;
    right.segments = {sparseFigures(2.0, 9.0)};
    recording.channels = {left, right};
    return recording;
}

}  // namespace vorelspin::meter::testing
