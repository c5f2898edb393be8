// The live display's texts, from readings made up by the test: the bar's
// place at and beyond the ends of its scale, the no-tone and settling lines,
// figures not yet read, and the redraw's clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include "meter/live/live_display.h"

namespace vorelspin::meter::testing {
namespace {

// The scale has 21 cells, one per 0.1 %, with zero in the middle. The expected marks fit rounding
// ten times the percentage to whole cells from the centre: 0.37 gives 3.7, so the star stands four
// cells right. -0.04 rounds to none, and the star takes the place of the centre stroke.
TEST(LiveDisplay, TheBarMarksTheSpeedErrorInTenthsOfAPercent) {
    struct Case {
        std::optional<double> percent;
        const char* bar;
    };
    // The ends are decided after rounding: 1.04 still lands on the tenth cell and keeps its star,
    // while 1.06 rounds to an eleventh and turns the end cell into an arrow. 1e300 guards the step
    // from a double to a cell number, which no integer could hold. NaN must draw the same empty
    // scale as a missing reading.
    const Case cases[] = {
        {-1.0, "-1% [*---------|----------] +1%"},
        {-0.5, "-1% [-----*----|----------] +1%"},
        {0.0, "-1% [----------*----------] +1%"},
        {0.37, "-1% [----------|---*------] +1%"},
        {-0.04, "-1% [----------*----------] +1%"},
        {1.0, "-1% [----------|---------*] +1%"},
        {1.04, "-1% [----------|---------*] +1%"},
        {1.06, "-1% [----------|--------->] +1%"},
        {-3.5, "-1% [<---------|----------] +1%"},
        {1e300, "-1% [----------|--------->] +1%"},
        {std::nullopt, "-1% [          |          ] +1%"},
        {std::numeric_limits<double>::quiet_NaN(), "-1% [          |          ] +1%"},
    };
    for (const Case& c : cases) {
        // The -999 appears only in a failure's message, in place of a percentage that is absent.
        EXPECT_EQ(speedBar(c.percent), c.bar) << (c.percent ? *c.percent : -999.0);
    }
}

// A channel with its figures present except the rpm, for tests to copy and then alter. Several
// values carry more decimals than the display prints, so the expected texts check rounding as
// well: 3161.6556 Hz must read 3161.656 and 0.0997 % must read 0.100.
LiveChannelReading measuring() {
    LiveChannelReading channel;
    // Channels count from zero here and from one on the display, so this one prints as channel 1.
    channel.channel = 0;
    channel.state = LiveChannelReading::State::measuring;
    channel.levelDbfs = -6.02;
    channel.meanFrequencyHz = 3161.6556;
    channel.speedErrorPercent = 0.3700;
    channel.weightedRecentPercent = 0.0997;
    channel.unweightedRecentPercent = 0.1023;
    channel.weightedRmsRecentPercent = 0.0707;
    channel.weightedSinceStartPercent = 0.0996;
    channel.unweightedSinceStartPercent = 0.1021;
    channel.driftSpanPercent = 0.0123;
    // The empty braces leave the line without a part's name, so its text ends at the percent sign;
    // the log test relies on that.
    channel.strongestLine = SpectrumPeak{4.0012, 0.1, {}};
    return channel;
}

// States with a single line to say still return three strings, the last two empty, so a channel
// keeps its height on the screen when its state changes.
TEST(LiveDisplay, AChannelReadsAsThreeLinesWhateverItShows) {
    LiveChannelReading full = measuring();
    full.rpm = 33.456;
    full.strongestLine->part = "motor x1";
    LiveChannelReading early = measuring();
    early.channel = 1;
    // Only the recent figures can be missing; those since the start remain. A missing one prints
    // as two dashes beside its partner, as in "-- / 0.100 %".
    early.weightedRecentPercent.reset();
    early.unweightedRecentPercent.reset();
    early.weightedRmsRecentPercent.reset();
    early.driftSpanPercent.reset();
    early.strongestLine.reset();
    // The state is left at its default, which the expected text shows to be no tone.
    LiveChannelReading quiet;
    quiet.channel = 2;
    quiet.levelDbfs = -66.04;
    // With no level set either, the text must say digital silence instead of printing a number.
    LiveChannelReading silent;
    silent.channel = 3;
    LiveChannelReading settling;
    settling.channel = 0;
    settling.state = LiveChannelReading::State::settling;
    settling.levelDbfs = -12.0;
    LiveChannelReading refused;
    refused.channel = 0;
    refused.state = LiveChannelReading::State::unmeasurable;
    refused.reason = "a 3500 Hz tone is too close to half the 8000 Hz sample rate to measure";

    struct Case {
        const LiveChannelReading* reading;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {&full,
         {"channel 1  3161.656 Hz  +0.370 % (33.456 rpm)  -1% [----------|---*------] +1%",
          "  2-sigma 5 s / all: weighted 0.100 / 0.100 %  unweighted 0.102 / 0.102 %",
          "  WRMS 0.071 %  drift (60 s) 0.012 %  line 4.00 Hz 0.100 % motor x1"}},
        {&early,
         {"channel 2  3161.656 Hz  +0.370 %  -1% [----------|---*------] +1%",
          "  2-sigma 5 s / all: weighted -- / 0.100 %  unweighted -- / 0.102 %",
          "  WRMS --  drift (60 s) --  line --"}},
        {&quiet, {"channel 3  no tone, level -66.0 dBFS", "", ""}},
        {&silent, {"channel 4  no tone, digital silence", "", ""}},
        {&settling, {"channel 1  tone found, settling (level -12.0 dBFS)", "", ""}},
        {&refused,
         {"channel 1  cannot measure: a 3500 Hz tone is too close to half the 8000 Hz sample "
          "rate to measure",
          "", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(channelLines(*c.reading), c.lines);
    }
}

TEST(LiveDisplay, EveryLineOfTheScreenFitsEightyColumns) {
    // The widest figures a channel can show, and a source of a long name
    // in more than one byte per character: a wrapped line would break the
    // redraw, which goes up one row per line.
    LiveChannelReading wide = measuring();
    wide.channel = 65534;
    wide.meanFrequencyHz = 345599.999;
    wide.speedErrorPercent = -99.999;
    wide.rpm = 78.999;
    wide.weightedRecentPercent = wide.unweightedRecentPercent = 99.999;
    wide.weightedSinceStartPercent = wide.unweightedSinceStartPercent = 99.999;
    wide.weightedRmsRecentPercent = wide.driftSpanPercent = 99.999;
    wide.strongestLine = SpectrumPeak{199.99, 99.999, {}};
    LiveChannelReading refused;
    // Longer than a whole row by itself, so the reason has to be cut to fit.
    refused.state = LiveChannelReading::State::unmeasurable;
    refused.reason = std::string(100, 'x');
    LiveReading reading;
    reading.audioSeconds = 86400.0;
    reading.channels = {wide, refused};
    std::string source = "wasapi:12 (";
    for (int i = 0; i < 40; ++i) {
        source += "\xc3\xa9";  // an e with its accent, two bytes
    }
    const std::vector<std::string> lines = screenLines(source + ")", reading);
    // One heading and three lines for each of the two channels.
    ASSERT_EQ(lines.size(), 7u);
    for (const std::string& line : lines) {
        // This counts bytes, which is at least the number of columns the accented letters take, so
        // passing it is enough for the row not to wrap.
        EXPECT_LE(line.size(), kScreenColumns) << line;
    }
    // The source starts with 11 single-byte characters, and whole two-byte letters after them keep
    // the length odd, as in 11 + 2 x 30 = 71. An even length would mean half a letter at the end.
    EXPECT_EQ(lines[0].size() % 2, 1u) << "cut between characters, not inside one";
}

TEST(LiveDisplay, TheLogHasOneLineOfEveryChannel) {
    LiveReading reading;
    reading.audioSeconds = 12.0;
    reading.channels.push_back(measuring());
    LiveChannelReading quiet;
    quiet.channel = 1;
    quiet.levelDbfs = -80.0;
    reading.channels.push_back(quiet);
    const std::string line = logLine(reading);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_TRUE(line.starts_with("12.0 s  channel 1  3161.656 Hz")) << line;
    // The first channel's last text runs straight into the second channel's first, two spaces
    // apart, which shows that the rows are joined in order.
    EXPECT_NE(line.find("line 4.00 Hz 0.100 %  channel 2  no tone, level -80.0 dBFS"),
              std::string::npos)
        << line;
}

TEST(LiveDisplay, ATerminalIsRedrawnInPlaceTwiceASecondAndALogOncePerSecondOfAudio) {
    using Clock = LiveDisplay::Clock;
    // The test supplies the times itself, so nothing sleeps and the counts do not depend on the
    // machine's speed.
    const Clock::time_point start{};
    LiveReading reading;
    reading.channels.push_back(measuring());
    {
        std::ostringstream log;
        LiveDisplay display(log, false, false);
        int lines = 0;
        for (int block = 1; block <= 100; ++block) {  // 5 s in blocks of 50 ms, at once
            reading.audioSeconds = 0.05 * block;
            // The wall clock stands still at the start throughout this loop, so only the audio's
            // own time can bring a line: 5 s of it gives five.
            if (display.due(reading.audioSeconds, start)) {
                display.show("standard input", reading);
                ++lines;
            }
        }
        EXPECT_EQ(lines, 5);
        EXPECT_EQ(log.str().find("\x1b"), std::string::npos);
    }
    // Declared outside the block because the display writes its last sequence when it is
    // destroyed, and the text is read after that.
    std::ostringstream screen;
    {
        LiveDisplay display(screen, true, false);
        int draws = 0;
        for (int block = 1; block <= 100; ++block) {  // 5 s in real time
            reading.audioSeconds = 0.05 * block;
            const auto now = start + std::chrono::milliseconds(50 * block);
            if (display.due(reading.audioSeconds, now)) {
                display.show("standard input", reading);
                ++draws;
            }
        }
        // Two redraws a second over 5 s.
        EXPECT_EQ(draws, 10);
        // At full speed the wall clock holds the redraws back.
        int fast = 0;
        for (int block = 101; block <= 200; ++block) {
            reading.audioSeconds = 0.05 * block;
            // The time stays at that of block 100, 50 x 100 ms, while another 5 s of audio goes
            // by.
            if (display.due(reading.audioSeconds, start + std::chrono::seconds(5))) {
                ++fast;
            }
        }
        EXPECT_EQ(fast, 0);
    }
    {
        // Paced audio whose every other tick arrives 3 ms early still gets
        // its redraw, one block later, rather than a whole tick later.
        std::ostringstream paced;
        LiveDisplay display(paced, true, false);
        int draws = 0;
        for (int block = 1; block <= 100; ++block) {
            reading.audioSeconds = 0.05 * block;
            const auto now =
                start + std::chrono::milliseconds(50 * block - (block % 20 == 0 ? 3 : 0));
            // Nothing is shown here, yet the count must still be ten, so due() itself has to
            // record that a redraw was granted. Asking it twice for one block could therefore give
            // different answers.
            if (display.due(reading.audioSeconds, now)) {
                ++draws;
            }
        }
        EXPECT_EQ(draws, 10);
    }
    const std::string drawn = screen.str();
    EXPECT_TRUE(drawn.starts_with("\x1b[?25l")) << "the cursor is hidden while it redraws";
    EXPECT_TRUE(drawn.ends_with("\x1b[?25h")) << "and shown again at the end";
    // Each redraw after the first goes up over the four lines it replaces.
    std::size_t ups = 0;
    for (std::size_t at = drawn.find("\x1b[1A"); at != std::string::npos;
         at = drawn.find("\x1b[1A", at + 1)) {
        ++ups;
    }
    // Ten redraws were made and the first has nothing above it. The other nine each climb one
    // heading and three channel lines, one row per sequence, which makes 36.
    EXPECT_EQ(ups, 9u * 4u);
}

}  // namespace
}  // namespace vorelspin::meter::testing
