#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "meter/survey/tone_survey.h"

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

// The runs of a recording, and the property its spans rely on: a finder
// started at any block decides every block from 5 s (50 blocks) later on as
// one started at the beginning, across silence, noise, a step too large to
// join (20 % and more) and one small enough to join, a run at the very start
// and one open at the very end.
TEST(ToneRunFinder, StartedAnywhereFindsTheSameRunsFiveSecondsOn) {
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
         {{Kind::tone, 6.0, 1000.0}, {Kind::tone, 6.0, 1500.0}, {Kind::tone, 6.0, 1650.0}},
         2},
        {"silence only", {{Kind::silence, 3.0, 0.0}}, 0},
    };
    constexpr std::uint64_t kReference = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> samples = signalOf(c.pieces);
        ToneSurvey survey(1, kBlockFrames, 0);
        survey.push(samples.data(), samples.size());
        const std::vector<SurveyBlock>& blocks = survey.blocks().front();
        const std::vector<ToneRun> whole = findToneRuns(blocks, kBlockFrames, kRate);
        ASSERT_EQ(whole.size(), c.segments);

        for (std::uint64_t start = 1; start < blocks.size(); start += 7) {
            SCOPED_TRACE(start);
            ToneRunFinder finder(kBlockFrames, kRate, start);
            for (std::size_t b = start; b < blocks.size(); ++b) {
                finder.add(blocks[b]);
            }
            finder.finish();
            // Every run that ends 5 s after the start or later ends where the
            // whole recording's does; those that also begin that late are
            // the same runs, to the last bit of their frequency.
            const std::uint64_t settled = (start + kReference) * kBlockFrames;
            std::vector<ToneRun> expected;
            for (const ToneRun& s : whole) {
                if (s.endFrame > settled) {
                    expected.push_back(s);
                }
            }
            std::vector<ToneRun> found;
            for (const ToneRun& s : finder.runs()) {
                if (s.endFrame > settled) {
                    found.push_back(s);
                }
            }
            ASSERT_EQ(found.size(), expected.size());
            for (std::size_t s = 0; s < expected.size(); ++s) {
                EXPECT_EQ(found[s].endFrame, expected[s].endFrame) << s;
                if (expected[s].firstFrame >= settled) {
                    EXPECT_EQ(found[s].firstFrame, expected[s].firstFrame) << s;
                    EXPECT_EQ(found[s].meanFrequencyHz, expected[s].meanFrequencyHz) << s;
                }
            }
        }
    }
}

// A loss of up to 100 ms inside a run is bridged, wherever it falls among
// the 0.1 s blocks: in one, across two, or ending or starting on an edge,
// where it shows only in the gap before the next block's first crossing. The
// run's mean frequency leaves the gap out. A longer loss ends the run.
TEST(ToneRunFinder, BridgesLossesUpToADropoutsLength) {
    using Kind = Piece::Kind;
    const struct Case {
        std::string name;
        double toneBefore;
        double loss;
        std::size_t runs;
    } cases[] = {
        {"20 ms within a block", 3.03, 0.02, 1},
        {"20 ms ending on a block's edge", 2.98, 0.02, 1},
        {"20 ms starting on a block's edge", 3.0, 0.02, 1},
        {"100 ms across two blocks", 3.05, 0.1, 1},
        {"100 ms, a whole block", 3.0, 0.1, 1},
        {"150 ms", 3.05, 0.15, 2},
        {"250 ms", 3.0, 0.25, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> samples = signalOf({{Kind::tone, c.toneBefore, 3150.0},
                                                      {Kind::silence, c.loss, 0.0},
                                                      {Kind::tone, 3.0, 3150.0}});
        ToneSurvey survey(1, kBlockFrames, 0);
        survey.push(samples.data(), samples.size());
        const std::vector<ToneRun> runs =
            findToneRuns(survey.blocks().front(), kBlockFrames, kRate);
        ASSERT_EQ(runs.size(), c.runs);
        if (c.runs == 1) {
            EXPECT_EQ(runs[0].firstFrame, 0u);
            EXPECT_EQ(runs[0].endFrame, samples.size());
            // Within a cycle over the run's 6 s (the silence's first zero
            // after a negative sample counts as a crossing); the gap kept in
            // would read it 0.3 to 1.7 % low.
            EXPECT_NEAR(runs[0].meanFrequencyHz, 3150.0, 1.0 / 6.0);
        }
    }
}

}  // namespace
}  // namespace vorelspin::meter
