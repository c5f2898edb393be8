// The demodulator is fed in pieces of whatever size the reads give; how the
// recording is cut must not change a single bit of what comes out, or the
// same audio would read differently in a file of more channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "meter/demodulation/frequency_demodulator.h"

namespace vorelspin::meter {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(FrequencyDemodulator, TheOutputDoesNotDependOnHowTheInputIsCut) {
    const double rate = 48000.0;
    const DemodulatorDesign design = designDemodulator(rate, 3150.0).value();
    // Two seconds of a tone with 0.1 % of 4 Hz flutter, interleaved with a
    // second channel that must be skipped by the stride.
    const std::size_t frames = 96000;
    std::vector<double> interleaved(2 * frames);
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double phase =
            2 * kPi * 3150.0 * (t + 0.001 * (1 - std::cos(2 * kPi * 4 * t)) / (2 * kPi * 4));
        interleaved[2 * n] = 0.5 * std::sin(phase);
        interleaved[2 * n + 1] = -1.0;
    }
    const auto demodulate = [&](const std::vector<std::size_t>& pieces) {
        FrequencyDemodulator demodulator(design);
        FrequencyDemodulator::Output out;
        std::size_t done = 0;
        for (std::size_t piece = 0; done < frames; piece = (piece + 1) % pieces.size()) {
            const std::size_t count = std::min(pieces[piece], frames - done);
            demodulator.push(interleaved.data() + 2 * done, count, 2, out);
            done += count;
        }
        return out;
    };
    const FrequencyDemodulator::Output whole = demodulate({frames});
    ASSERT_GT(whole.deviation.size(), 1000u);
    for (const std::vector<std::size_t>& pieces :
         std::vector<std::vector<std::size_t>>{{8192}, {1024}, {7, 13, 8}, {1}, {9999, 3}}) {
        SCOPED_TRACE(pieces.front());
        const FrequencyDemodulator::Output cut = demodulate(pieces);
        EXPECT_EQ(cut.raw, whole.raw);
        EXPECT_EQ(cut.deviation, whole.deviation);
    }
}

}  // namespace
}  // namespace vorelspin::meter
