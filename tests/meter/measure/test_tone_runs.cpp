#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "meter/segments/tone_segments.h"

namespace vorelspin::meter {
namespace {

constexpr double kRate = 8000.0;
constexpr std::size_t kBlockFrames = 800;

struct Piece {
    enum class Kind { tone, silence, noise } kind;
    double seconds;
    double frequencyHz = 0.0;
};

// A mono signal of tone, silence and noise pieces, the tone's phase running
// on across pieces.
std::vector<double> signalOf(const std::vector<Piece>& pieces) {
    std::vector<double> samples;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    double cycles = 0.25;
    for (const Piece& piece : pieces) {
        const auto frames = static_cast<std::size_t>(std::llround(piece.seconds * kRate));
        for (std::size_t i = 0; i < frames; ++i) {
            switch (piece.kind) {
                case Piece::Kind::tone:
                    samples.push_back(0.5 * std::sin(2.0 * std::numbers::pi * cycles));
                    cycles += piece.frequencyHz / kRate;
                    break;
                case Piece::Kind::silence:
                    samples.push_back(0.0);
                    break;
                case Piece::Kind::noise:
                    samples.push_back(noise(random));
                    break;
            }
        }
    }
    return samples;
}

// The runs found block by block are the segment finder's from all blocks at
// once, to the last bit: across silence, noise, a step too large to join
// (20 % and more) and one small enough to join, a run at the very start and
// one open at the very end.
TEST(ToneRunFinder, FindsTheSegmentsOfTheWholeBlockList) {
    using Kind = Piece::Kind;
    const struct Case {
        std::string name;
        std::vector<Piece> pieces;
        std::size_t segments;
    } cases[] = {
        {"steady tone", {{Kind::tone, 12.0, 3150.0}}, 1},
        {"tone, silence, tone",
         {{Kind::silence, 1.05, 0.0},
          {Kind::tone, 6.0, 1000.0},
          {Kind::silence, 2.0, 0.0},
          {Kind::tone, 3.33, 3000.0}},
         2},
        {"noise between tones",
         {{Kind::tone, 4.0, 3150.0}, {Kind::noise, 1.5, 0.0}, {Kind::tone, 4.0, 3150.0}},
         2},
        {"a step too large and one that joins",
         {{Kind::tone, 3.0, 1000.0}, {Kind::tone, 3.0, 1500.0}, {Kind::tone, 3.0, 1650.0}},
         2},
        {"silence only", {{Kind::silence, 3.0, 0.0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> samples = signalOf(c.pieces);
        ToneSurvey survey(1, kBlockFrames, 0);
        survey.push(samples.data(), samples.size());
        const std::vector<SurveyBlock>& blocks = survey.blocks().front();
        const std::vector<ToneSegment> expected = findToneSegments(blocks, kBlockFrames, kRate);
        ASSERT_EQ(expected.size(), c.segments);

        ToneRunFinder finder(kBlockFrames, kRate);
        for (const SurveyBlock& block : blocks) {
            finder.add(block);
        }
        finder.finish();
        const std::vector<ToneSegment>& found = finder.segments();
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t s = 0; s < expected.size(); ++s) {
            EXPECT_EQ(found[s].firstFrame, expected[s].firstFrame) << s;
            EXPECT_EQ(found[s].endFrame, expected[s].endFrame) << s;
            EXPECT_EQ(found[s].meanFrequencyHz, expected[s].meanFrequencyHz) << s;
        }
    }
}

}  // namespace
}  // namespace vorelspin::meter
