// Every layout the reader takes measures like the canonical 24-bit file of the
// same recording: one stereo FM tone, its 24-bit codes written again as wider
// integers, floats, extensible and RF64 files, files with other chunks around
// the data, more channels and one; then as 16-bit and 8-bit codes, which lose
// the low bits and read within what that quantisation can change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "support/wav_files.h"
#include "support/fm_tone_file.h"
#include "meter/measure/measurement.h"

namespace vorelspin::meter {
namespace {

using testing::Bytes;
using testing::Chunk;
using testing::FormatFields;
using testing::TempFile;
using testing::ToneStretch;

constexpr std::uint32_t kSampleRate = 48000;
constexpr double kSeconds = 8.0;  // one segment of over 5 s after the edges are trimmed
constexpr double kFullScale24 = 8388607.0;
constexpr double kCarrierHz = 3150.0;
const double kLevel = std::pow(10.0, -6.0 / 20.0);  // -6 dBFS, peak

// One code per frame, in 24-bit units.
using Codes = std::vector<std::int64_t>;

struct StereoCodes {
    Codes left;
    Codes right;
};

// -6 dBFS, 0.1 % of wow at 4 Hz and a 33 1/3 rpm platter's once-around of
// 0.03 %; the right track also carries 0.02 % of flutter at 20 Hz, so that
// the two channels read apart and a swap of them shows.
StereoCodes recording() {
    const std::vector<testing::Modulation> wow = {{4.0, 0.1}, {5.0 / 9.0, 0.03}};
    std::vector<testing::Modulation> wowAndFlutter = wow;
    wowAndFlutter.push_back({20.0, 0.02});
    const ToneStretch left{0.0, kSeconds, kCarrierHz, wow, 0.0, kLevel};
    const ToneStretch right{0.0, kSeconds, kCarrierHz, wowAndFlutter, 0.0, kLevel};
    const auto frames = static_cast<std::size_t>(kSeconds * kSampleRate);
    StereoCodes codes;
    codes.left.reserve(frames);
    codes.right.reserve(frames);
    const auto code = [](const ToneStretch& tone, double t) {
        const double cycles = tone.cyclesAt(t);
        return static_cast<std::int64_t>(
            std::llround(tone.level * kFullScale24 *
                         std::sin(2.0 * std::numbers::pi * (cycles - std::floor(cycles)))));
    };
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / kSampleRate;
        codes.left.push_back(code(left, t));
        codes.right.push_back(code(right, t));
    }
    return codes;
}

// Frames of `channels` samples: the tracks given first, silence after them.
Codes interleave(const std::vector<const Codes*>& tracks, int channels) {
    const std::size_t frames = tracks.front()->size();
    Codes out;
    out.reserve(frames * static_cast<std::size_t>(channels));
    for (std::size_t n = 0; n < frames; ++n) {
        for (int c = 0; c < channels; ++c) {
            const auto track = static_cast<std::size_t>(c);
            out.push_back(track < tracks.size() ? (*tracks[track])[n] : 0);
        }
    }
    return out;
}

Codes scaled(const Codes& codes, double factor) {
    Codes out;
    out.reserve(codes.size());
    for (std::int64_t code : codes) {
        out.push_back(std::llround(static_cast<double>(code) * factor));
    }
    return out;
}

// 24-bit codes as floats of the same value, code x 2^-23: a float's 24-bit
// significand holds every code exactly.
std::vector<float> asFloats(const Codes& codes) {
    std::vector<float> out;
    out.reserve(codes.size());
    for (std::int64_t code : codes) {
        out.push_back(std::ldexp(static_cast<float>(code), -23));
    }
    return out;
}

std::vector<double> asDoubles(const Codes& codes) {
    std::vector<double> out;
    out.reserve(codes.size());
    for (std::int64_t code : codes) {
        out.push_back(std::ldexp(static_cast<double>(code), -23));
    }
    return out;
}

FormatFields plainFormat(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits) {
    FormatFields fields;
    fields.tag = tag;
    fields.channels = channels;
    fields.sampleRate = kSampleRate;
    fields.bitsPerSample = bits;
    return fields;
}

FormatFields extensibleFormat(std::uint32_t subTag, std::uint16_t channels, std::uint16_t bits) {
    FormatFields fields = testing::extensible(subTag, channels, bits, bits);
    fields.sampleRate = kSampleRate;
    return fields;
}

Bytes canonical(const FormatFields& format, Bytes samples) {
    return testing::wavFile({testing::formatChunk(format), testing::dataChunk(std::move(samples))});
}

// What a broadcast recorder leaves around the audio: room for a ds64 chunk,
// a bext and a fact chunk, an odd-sized LIST (followed by its pad byte)
// before the data, and an odd-sized iXML and a cue chunk after it.
Bytes amongOtherChunks(const FormatFields& format, Bytes samples) {
    const Chunk junk{"JUNK", Bytes(28, 0)};
    const Chunk bext{"bext", Bytes(602, 0x20)};
    const Chunk fact{"fact", {0x00, 0xDC, 0x05, 0x00}};  // the frame count, 384000
    const Chunk list = testing::textChunk("LIST", "INFOICMT\x05\0\0\0twin!");
    const Chunk xml = testing::textChunk("iXML", "<BWFXML/>");
    const Chunk cue{"cue ", Bytes(28, 2)};
    return testing::wavFile({junk, testing::formatChunk(format), bext, fact, list,
                             testing::dataChunk(std::move(samples)), xml, cue});
}

// RF64 as recorders write it past 4 GiB: the 32-bit sizes all ones, the true
// ones in ds64.
Bytes rf64(const FormatFields& format, Bytes samples) {
    const std::uint64_t dataSize = samples.size();
    const std::uint64_t frames = dataSize / (format.channels * (format.bitsPerSample / 8u));
    const std::uint64_t riffSize = 4 + (8 + 28) + (8 + format.chunkSize) + (8 + dataSize);
    return testing::wavFile(
        {testing::ds64Chunk(riffSize, dataSize, frames), testing::formatChunk(format),
         Chunk{"data", std::move(samples), 0xFFFFFFFF}},
        "RF64", 0xFFFFFFFF);
}

struct Twin {
    const char* name;
    std::function<Bytes(const StereoCodes&)> write;
    int channels;  // the file's first `channels` measured ones are the twin's (at most 2)
};

Bytes stereo24(const StereoCodes& codes) {
    return canonical(plainFormat(testing::kTagPcm, 2, 24),
                     testing::pcmBytes(interleave({&codes.left, &codes.right}, 2), 3));
}

// Each of these decodes to the very doubles the 24-bit file decodes to.
std::vector<Twin> bitExactTwins() {
    return {
        {"32-bit PCM",
         [](const StereoCodes& c) {
             return canonical(
                 plainFormat(testing::kTagPcm, 2, 32),
                 testing::pcmBytes(scaled(interleave({&c.left, &c.right}, 2), 256.0), 4));
         },
         2},
        {"32-bit float",
         [](const StereoCodes& c) {
             return canonical(plainFormat(testing::kTagFloat, 2, 32),
                              testing::float32Bytes(asFloats(interleave({&c.left, &c.right}, 2))));
         },
         2},
        {"64-bit float",
         [](const StereoCodes& c) {
             return canonical(plainFormat(testing::kTagFloat, 2, 64),
                              testing::float64Bytes(asDoubles(interleave({&c.left, &c.right}, 2))));
         },
         2},
        {"extensible 24-bit PCM",
         [](const StereoCodes& c) {
             return canonical(extensibleFormat(testing::kTagPcm, 2, 24),
                              testing::pcmBytes(interleave({&c.left, &c.right}, 2), 3));
         },
         2},
        {"extensible 32-bit float",
         [](const StereoCodes& c) {
             return canonical(extensibleFormat(testing::kTagFloat, 2, 32),
                              testing::float32Bytes(asFloats(interleave({&c.left, &c.right}, 2))));
         },
         2},
        {"RF64 24-bit PCM",
         [](const StereoCodes& c) {
             return rf64(plainFormat(testing::kTagPcm, 2, 24),
                         testing::pcmBytes(interleave({&c.left, &c.right}, 2), 3));
         },
         2},
        {"24-bit PCM among other chunks",
         [](const StereoCodes& c) {
             return amongOtherChunks(plainFormat(testing::kTagPcm, 2, 24),
                                     testing::pcmBytes(interleave({&c.left, &c.right}, 2), 3));
         },
         2},
        {"6 channels, the last four silent",
         [](const StereoCodes& c) {
             return canonical(plainFormat(testing::kTagPcm, 6, 24),
                              testing::pcmBytes(interleave({&c.left, &c.right}, 6), 3));
         },
         2},
        {"mono, the left track",
         [](const StereoCodes& c) {
             return canonical(plainFormat(testing::kTagPcm, 1, 24), testing::pcmBytes(c.left, 3));
         },
         1},
    };
}

Result<RecordingMeasurement> measureFile(const std::string& name, const Bytes& contents) {
    const TempFile file(name, contents);
    return measureRecording(file.path(), MeasurementSettings{});
}

// The segments of the twin's channel against the 24-bit file's.
void expectSameFigures(const ChannelMeasurement& twin, const ChannelMeasurement& reference) {
    EXPECT_EQ(twin.channel, reference.channel);
    EXPECT_EQ(twin.shortSegments.size(), reference.shortSegments.size());
    ASSERT_EQ(twin.segments.size(), reference.segments.size());
    for (std::size_t s = 0; s < reference.segments.size(); ++s) {
        const Figures& a = twin.segments[s];
        const Figures& b = reference.segments[s];
        EXPECT_EQ(a.startSeconds, b.startSeconds);
        EXPECT_EQ(a.endSeconds, b.endSeconds);
        EXPECT_EQ(a.meanFrequencyHz, b.meanFrequencyHz);
        EXPECT_EQ(a.speedErrorPercent, b.speedErrorPercent);
        EXPECT_EQ(a.farFromNominal, b.farFromNominal);
        EXPECT_EQ(a.driftSpanPercent, b.driftSpanPercent);
        EXPECT_EQ(a.driftRmsPercent, b.driftRmsPercent);
        EXPECT_EQ(a.weightedPeak2SigmaPercent, b.weightedPeak2SigmaPercent);
        EXPECT_EQ(a.unweightedPeak2SigmaPercent, b.unweightedPeak2SigmaPercent);
        EXPECT_EQ(a.weightedRmsPercent, b.weightedRmsPercent);
        EXPECT_EQ(a.wowRmsPercent, b.wowRmsPercent);
        EXPECT_EQ(a.flutterRmsPercent, b.flutterRmsPercent);
        ASSERT_EQ(a.spectrumPeaks.size(), b.spectrumPeaks.size());
        for (std::size_t p = 0; p < b.spectrumPeaks.size(); ++p) {
            EXPECT_EQ(a.spectrumPeaks[p].frequencyHz, b.spectrumPeaks[p].frequencyHz) << p;
            EXPECT_EQ(a.spectrumPeaks[p].amplitudePercent, b.spectrumPeaks[p].amplitudePercent)
                << p;
        }
        EXPECT_EQ(a.revolutionHz, b.revolutionHz);
        EXPECT_EQ(a.oncePerRevolutionPercent, b.oncePerRevolutionPercent);
    }
}

class FormatTwins : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        codes_ = new StereoCodes(recording());
        auto measured = measureFile("twin-reference.wav", stereo24(*codes_));
        ASSERT_TRUE(measured.ok()) << measured.failure().message;
        reference_ = new RecordingMeasurement(std::move(measured.value()));
    }
    static void TearDownTestSuite() {
        delete codes_;
        delete reference_;
        codes_ = nullptr;
        reference_ = nullptr;
    }

    static StereoCodes* codes_;
    static RecordingMeasurement* reference_;
};

StereoCodes* FormatTwins::codes_ = nullptr;
RecordingMeasurement* FormatTwins::reference_ = nullptr;

// The 24-bit file reads what the tone is, so that the twins are held to
// figures worth having: one segment per track, each line of the variation at
// its rate and depth, the platter found, and the right track's flutter apart
// from the left's by its 20 Hz line. (A segment this short has no drift RMS,
// which needs 20 s; the twins are held to its absence.)
TEST_F(FormatTwins, TheTwentyFourBitFileReadsTheTone) {
    ASSERT_NE(reference_, nullptr);
    ASSERT_EQ(reference_->channels.size(), 2u);
    const double lines[][2] = {{4.0, 0.1}, {5.0 / 9.0, 0.03}, {20.0, 0.02}};
    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const ChannelMeasurement& channel = reference_->channels[c];
        EXPECT_EQ(channel.channel, static_cast<int>(c));
        ASSERT_EQ(channel.segments.size(), 1u);
        const Figures& f = channel.segments[0];
        EXPECT_GE(f.endSeconds - f.startSeconds, 5.0);
        ASSERT_EQ(f.spectrumPeaks.size(), c == 0 ? 2u : 3u);
        for (std::size_t p = 0; p < f.spectrumPeaks.size(); ++p) {
            EXPECT_NEAR(f.spectrumPeaks[p].frequencyHz, lines[p][0], 0.02) << p;
            EXPECT_NEAR(f.spectrumPeaks[p].amplitudePercent, lines[p][1], 0.03 * lines[p][1]) << p;
        }
        EXPECT_TRUE(f.driftSpanPercent);
        EXPECT_FALSE(f.driftRmsPercent);
        ASSERT_TRUE(f.revolutionHz);
        EXPECT_NEAR(*f.revolutionHz, 5.0 / 9.0, 0.02);
        ASSERT_TRUE(f.oncePerRevolutionPercent);
        EXPECT_NEAR(*f.oncePerRevolutionPercent, 0.03, 0.03 * 0.03);
    }
    // Sinusoids at other rates add in power: the 20 Hz line's RMS is the
    // difference of the squares.
    const double left = reference_->channels[0].segments.at(0).flutterRmsPercent;
    const double right = reference_->channels[1].segments.at(0).flutterRmsPercent;
    const double added = 0.02 / std::sqrt(2.0);
    EXPECT_NEAR(std::sqrt(right * right - left * left), added, 0.03 * added);
}

// Same doubles in, same figures out: every sample of these files decodes to
// the double the 24-bit file's does, and the meter's arithmetic on them is
// the same sequence of IEEE operations, so any difference at all, however
// small, is a fault of the reader (a byte, a chunk, a channel, a rounding).
TEST_F(FormatTwins, BitExactTwinsReadTheSameFigures) {
    ASSERT_NE(reference_, nullptr);
    for (const Twin& twin : bitExactTwins()) {
        SCOPED_TRACE(twin.name);
        auto measured = measureFile("twin.wav", twin.write(*codes_));
        ASSERT_TRUE(measured.ok()) << measured.failure().message;
        const std::vector<ChannelMeasurement>& channels = measured.value().channels;
        ASSERT_EQ(channels.size(), static_cast<std::size_t>(twin.channels));
        for (std::size_t c = 0; c < channels.size(); ++c) {
            SCOPED_TRACE(c);
            expectSameFigures(channels[c], reference_->channels[c]);
        }
    }
}

// The RMS, relative to the carrier and in percent, of the frequency noise
// that rounding a tone of peak `amplitude` (of full scale) to `bits` adds up
// to `bandHz`, were the rounding error white: variance q^2 / 12 spread over
// the sample rate, its quadrature part read as phase (divided by the
// amplitude), and the phase's derivative weighting its spectrum by f^2, so
// the variance in Hz^2 is 4 N / a^2 x bandHz^3 / 3, N = q^2 / (12 fs).
double quantisationNoisePercent(int bits, double amplitude, double bandHz) {
    const double step = std::ldexp(1.0, 1 - bits);
    const double density = step * step / 12.0 / kSampleRate;
    const double varianceHz2 =
        4.0 * density / (amplitude * amplitude) * bandHz * bandHz * bandHz / 3.0;
    return 100.0 * std::sqrt(varianceHz2) / kCarrierHz;
}

void printDifferences(const char* name, std::size_t channel, const Figures& a, const Figures& b) {
    std::printf(
        "%s, channel %zu against 24-bit: mean %+.2e Hz, drift span %+.2e %%, weighted two-sigma "
        "%+.2e %%, unweighted %+.2e %%, weighted RMS %+.2e %%, wow %+.2e %%, flutter %+.2e %%, "
        "strongest line %+.2e Hz %+.2e %%, once-around %+.2e %%\n",
        name, channel, a.meanFrequencyHz - b.meanFrequencyHz,
        a.driftSpanPercent.value_or(0.0) - b.driftSpanPercent.value_or(0.0),
        a.weightedPeak2SigmaPercent - b.weightedPeak2SigmaPercent,
        a.unweightedPeak2SigmaPercent - b.unweightedPeak2SigmaPercent,
        a.weightedRmsPercent - b.weightedRmsPercent, a.wowRmsPercent - b.wowRmsPercent,
        a.flutterRmsPercent - b.flutterRmsPercent,
        a.spectrumPeaks.at(0).frequencyHz - b.spectrumPeaks.at(0).frequencyHz,
        a.spectrumPeaks.at(0).amplitudePercent - b.spectrumPeaks.at(0).amplitudePercent,
        a.oncePerRevolutionPercent.value_or(0.0) - b.oncePerRevolutionPercent.value_or(0.0));
}

// Every figure of the deviation within `bound` percent of the 24-bit file's.
// A line's frequency is read from the shape of its peak over neighbouring
// bins, which the noise moves by bound / amplitude of a bin at most; the bins
// are under 2 / T wide for a segment of T seconds.
void expectFiguresWithin(const Figures& a, const Figures& b, double bound) {
    EXPECT_EQ(a.startSeconds, b.startSeconds);
    EXPECT_EQ(a.endSeconds, b.endSeconds);
    EXPECT_NEAR(a.meanFrequencyHz, b.meanFrequencyHz, bound / 100.0 * kCarrierHz);
    EXPECT_NEAR(a.speedErrorPercent, b.speedErrorPercent, bound);
    ASSERT_EQ(a.driftSpanPercent.has_value(), b.driftSpanPercent.has_value());
    if (b.driftSpanPercent) {
        EXPECT_NEAR(*a.driftSpanPercent, *b.driftSpanPercent, bound);
    }
    EXPECT_EQ(a.driftRmsPercent.has_value(), b.driftRmsPercent.has_value());
    EXPECT_NEAR(a.weightedPeak2SigmaPercent, b.weightedPeak2SigmaPercent, bound);
    EXPECT_NEAR(a.unweightedPeak2SigmaPercent, b.unweightedPeak2SigmaPercent, bound);
    EXPECT_NEAR(a.weightedRmsPercent, b.weightedRmsPercent, bound);
    EXPECT_NEAR(a.wowRmsPercent, b.wowRmsPercent, bound);
    EXPECT_NEAR(a.flutterRmsPercent, b.flutterRmsPercent, bound);
    const double binHz = 2.0 / (b.endSeconds - b.startSeconds);
    ASSERT_EQ(a.spectrumPeaks.size(), b.spectrumPeaks.size());
    for (std::size_t p = 0; p < b.spectrumPeaks.size(); ++p) {
        const SpectrumPeak& line = b.spectrumPeaks[p];
        EXPECT_NEAR(a.spectrumPeaks[p].frequencyHz, line.frequencyHz,
                    bound / line.amplitudePercent * binHz)
            << p;
        EXPECT_NEAR(a.spectrumPeaks[p].amplitudePercent, line.amplitudePercent, bound) << p;
    }
    ASSERT_TRUE(a.revolutionHz && b.revolutionHz && b.oncePerRevolutionPercent);
    EXPECT_NEAR(*a.revolutionHz, *b.revolutionHz, bound / *b.oncePerRevolutionPercent * binHz);
    ASSERT_TRUE(a.oncePerRevolutionPercent);
    EXPECT_NEAR(*a.oncePerRevolutionPercent, *b.oncePerRevolutionPercent, bound);
}

struct LossyTwin {
    const char* name;
    int bits;
};

// The 24-bit codes rounded to 16 and 8 bits. No figure may move by more than
// five times the white-noise estimate of what the rounding adds up to the
// 200 Hz top of the unweighted band: a two-sigma figure is a percentile near
// the crest of the variation, which noise of RMS s moves by up to about 2 s,
// and an RMS figure by s^2 / (2 x the figure) and a cross term under s; and
// the rounding error of a tone is not quite white (the 8-bit tone's harmonics
// alias back next to the carrier: its flutter band holds about 3.6 times the
// estimate). An 8-bit file read as signed, by contrast, has its waveform
// jump by full scale at every zero crossing.
TEST_F(FormatTwins, LossyTwinsReadWithinTheirQuantisation) {
    ASSERT_NE(reference_, nullptr);
    const LossyTwin twins[] = {{"16-bit PCM", 16}, {"8-bit PCM", 8}};
    for (const LossyTwin& twin : twins) {
        SCOPED_TRACE(twin.name);
        const int bytes = twin.bits / 8;
        const Codes frames =
            scaled(interleave({&codes_->left, &codes_->right}, 2), std::ldexp(1.0, twin.bits - 24));
        auto measured = measureFile(
            "twin.wav",
            canonical(plainFormat(testing::kTagPcm, 2, static_cast<std::uint16_t>(twin.bits)),
                      testing::pcmBytes(frames, bytes)));
        ASSERT_TRUE(measured.ok()) << measured.failure().message;
        const std::vector<ChannelMeasurement>& channels = measured.value().channels;
        ASSERT_EQ(channels.size(), 2u);
        const double bound = 5.0 * quantisationNoisePercent(twin.bits, kLevel, 200.0);
        std::printf("%s: bound %.2e %%\n", twin.name, bound);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            SCOPED_TRACE(c);
            ASSERT_EQ(channels[c].segments.size(), 1u);
            const Figures& a = channels[c].segments[0];
            const Figures& b = reference_->channels[c].segments.at(0);
            printDifferences(twin.name, c, a, b);
            expectFiguresWithin(a, b, bound);
        }
    }
}

}  // namespace
}  // namespace vorelspin::meter
