// The console report: the exact text of a recording with every kind of line,
// and how the revolution line says where its rate came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "meter/report/console_report.h"
#include "support/sample_measurements.h"

namespace vorelspin::meter::testing {
namespace {

// Takes a ready-made sample recording, changes the part under test and compares the text
// consoleReport makes of it. The first test pins the whole text with its order and spacing; those
// after it work on a fresh copy per case and look for single lines, so cases cannot affect one
// another. The settings count as much as the record: the rpm changes how the revolution line is
// worded, and a channel asked for silences the line on channels without a tone. The last test
// checks the channel names by themselves.
MeasurementSettings settingsWithRpm(std::optional<int> rpm) {
    MeasurementSettings settings;
    settings.rpm = rpm;
    return settings;
}

TEST(ConsoleReport, EveryFigureWithItsConvention) {
    // Several figures can be checked by hand. 3150.25 Hz is 0.25 Hz over 3150, or +0.008 %, and
    // 2990.5 Hz is 159.5 Hz under, or -5.064 %, which is past 3 % and so brings the note. Signs
    // stand left of the column, so that the first digits of all figures line up.
    const std::string expected =
        "tapes/take_1.wav\n"
        "  PCM 24-bit, 2 channels, 48000 Hz, 30.000 s\n"
        "  channel 1 (left): 0.500-29.500 s (29.000 s)\n"
        "    mean tone frequency                                     3150.250 Hz\n"
        "    speed error against 3150 Hz (+ is fast)                +0.008 %\n"
        "    weighted peak, 2 sigma (AES6/IEC 60386/DIN 45507)     \u00B1 0.100 %\n"
        "    unweighted peak, 2 sigma (0.5-200 Hz)                 \u00B1 0.451 %\n"
        "    WRMS (JIS/NAB)                                          0.071 %\n"
        "    wow RMS (0.5-6 Hz)                                      0.071 %\n"
        "    flutter RMS (6-200 Hz)                                  0.001 %\n"
        "    drift, span of the mean speed over 1 s steps            0.012 %\n"
        "    drift RMS (0.05-0.5 Hz)                                 0.003 %\n"
        "    strongest lines                                         4.00 Hz 0.100 % motor x1, "
        "0.56 Hz 0.002 % platter x1, 8.00 Hz 0.000 %\n"
        "    once per revolution (0.556 Hz, 33 1/3 rpm)              0.002 %\n"
        "    dropouts                                                2 (31 ms) at 7.10, 15.55 s\n"
        "  channel 1 (left): tone too short to measure (under 5 s) at 29.750-30.000 s\n"
        "  channel 2 (right): 2.000-9.000 s (7.000 s)\n"
        "    mean tone frequency                                     2990.500 Hz\n"
        "    speed error against 3150 Hz (+ is fast)                -5.064 %\n"
        "    note: the tone is far (over 3 %) from the nominal 3150 Hz; if the test tone was "
        "another, give it with --nominal HZ\n"
        "    weighted peak, 2 sigma (AES6/IEC 60386/DIN 45507)     \u00B1 1.250 %\n"
        "    unweighted peak, 2 sigma (0.5-200 Hz)                 \u00B1 2.500 %\n"
        "    WRMS (JIS/NAB)                                          0.875 %\n"
        "    wow RMS (0.5-6 Hz)                                      0.500 %\n"
        "    flutter RMS (6-200 Hz)                                  0.250 %\n"
        "    drift, span of the mean speed over 1 s steps            n/a (segment too short)\n"
        "    drift RMS (0.05-0.5 Hz)                                 n/a (segment too short)\n"
        "    strongest lines                                         12.50 Hz 1.500 %\n"
        "    once per revolution                                     n/a\n";
    // The rpm of 33 has to be given here: without it the revolution line of channel 1 would read
    // "found in the spectrum" instead of "33 1/3 rpm".
    EXPECT_EQ(consoleReport(sampleRecording(), settingsWithRpm(33)), expected);
}

// A noisy file breaks into many short runs of tone: the line lists the first
// nine and counts the rest, so that it stays one line a reader can take in.
TEST(ConsoleReport, AListOfManyShortStretchesIsCapped) {
    struct Case {
        std::size_t stretches;
        std::string tail;  // how the line ends
    };
    // Nine is the longest list shown whole and ten the first one cut. With 50 stretches, nine are
    // named and 50 - 9 = 41 counted.
    const Case cases[] = {
        {1, " at 0.000-1.000 s\n"},
        {9, ", 8.000-9.000 s\n"},
        {10, ", 8.000-9.000 s ... and 1 more\n"},
        {50, ", 8.000-9.000 s ... and 41 more\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stretches);
        RecordingMeasurement recording = sampleRecording();
        // With one channel left, the search below can only meet the line of the stretches made
        // here.
        recording.channels.resize(1);
        recording.channels[0].shortSegments.clear();
        // Stretch i runs from i to i + 1 seconds, so the ninth is 8.000-9.000 s, the last one
        // named in each case of nine or more.
        for (std::size_t i = 0; i < c.stretches; ++i) {
            recording.channels[0].shortSegments.push_back(
                {static_cast<double>(i), static_cast<double>(i) + 1.0});
        }
        const std::string report = consoleReport(recording, MeasurementSettings{});
        const std::size_t start = report.find("tone too short to measure");
        ASSERT_NE(start, std::string::npos) << report;
        // The + 1 keeps the line end, which the expected tails include.
        const std::string line = report.substr(start, report.find('\n', start) + 1 - start);
        EXPECT_TRUE(line.ends_with(c.tail)) << line;
        // Commas stand only between stretches, so nine named give eight commas and a single one
        // gives none. This catches a list that ends correctly but has lost entries in the middle.
        EXPECT_EQ(std::count(line.begin(), line.end(), ','),
                  static_cast<std::ptrdiff_t>(std::min<std::size_t>(c.stretches, 9) - 1))
            << line;
    }
}

TEST(ConsoleReport, SegmentsAreNumberedOnlyWhenThereAreSeveral) {
    RecordingMeasurement recording = sampleRecording();
    // Only channel 1 gets a second segment. Channel 2 keeps its single one, so the same report
    // shows both forms.
    recording.channels[0].segments.push_back(sparseFigures(40.0, 52.5));
    const std::string report = consoleReport(recording, MeasurementSettings{});
    EXPECT_NE(report.find("  channel 1 (left), segment 1 of 2: 0.500-29.500 s (29.000 s)\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("  channel 1 (left), segment 2 of 2: 40.000-52.500 s (12.500 s)\n"),
              std::string::npos)
        << report;
    // The colon right after the channel's name shows that no segment number was put in.
    EXPECT_NE(report.find("  channel 2 (right): 2.000-9.000 s"), std::string::npos) << report;
}

TEST(ConsoleReport, RevolutionLineNamesWhereItsRateCameFrom) {
    struct Case {
        std::optional<int> rpm;
        bool found;
        std::string line;
    };
    // The rate comes from the record and the words after it from the settings. The 45 rpm row
    // therefore still expects 0.556 Hz, the sample's rate, although 45 rpm would be 0.75 Hz.
    const Case cases[] = {
        {33, true, "    once per revolution (0.556 Hz, 33 1/3 rpm)              0.002 %\n"},
        {45, true, "    once per revolution (0.556 Hz, 45 rpm)                  0.002 %\n"},
        {std::nullopt, true,
         "    once per revolution (0.556 Hz, found in the spectrum)   0.002 %\n"},
        {std::nullopt, false,
         "    once per revolution                                     none found (--rpm "
         "33|45|78 names it)\n"},
    };
    for (const Case& c : cases) {
        RecordingMeasurement recording = sampleRecording();
        recording.channels.resize(1);
        // The rate and the figure at that rate are cleared together, so that the record is one in
        // which no revolution was found.
        if (!c.found) {
            recording.channels[0].segments[0].revolutionHz.reset();
            recording.channels[0].segments[0].oncePerRevolutionPercent.reset();
        }
        const std::string report = consoleReport(recording, settingsWithRpm(c.rpm));
        EXPECT_NE(report.find(c.line), std::string::npos) << report;
    }
}

// One line for a segment's dropouts, the first five of them named; none for
// a segment without.
TEST(ConsoleReport, DropoutsAreCountedAndTheFirstFiveNamed) {
    struct Case {
        std::size_t count;
        std::string line;  // empty: no dropouts line
    };
    // Dropout i starts at i + 1 seconds and lasts 4 ms. Seven of them add up to 28 ms, and 7 - 5 =
    // 2 are left for the count at the end.
    const Case cases[] = {
        {0, ""},
        {1, "    dropouts                                                1 (4 ms) at 1.00 s\n"},
        {7, "    dropouts                                                7 (28 ms) at 1.00, 2.00, "
            "3.00, 4.00, 5.00 s and 2 more\n"},
    };
    for (const Case& c : cases) {
        RecordingMeasurement recording = sampleRecording();
        recording.channels.resize(1);
        // A reference, so that the edits below reach the recording that is reported.
        std::vector<Dropout>& dropouts = recording.channels[0].segments[0].dropouts;
        dropouts.clear();
        for (std::size_t i = 0; i < c.count; ++i) {
            dropouts.push_back({static_cast<double>(i + 1), 0.004});
        }
        const std::string report = consoleReport(recording, settingsWithRpm(33));
        // An empty string is found in every text, so the case without dropouts has to look for the
        // word's absence instead.
        if (c.line.empty()) {
            EXPECT_EQ(report.find("dropouts"), std::string::npos) << report;
        } else {
            EXPECT_NE(report.find(c.line), std::string::npos) << report;
        }
    }
}

TEST(ConsoleReport, ChannelsWithoutAToneAreNamedUnlessOneWasAskedFor) {
    // Both measured and asked hold channel numbers from zero, while the expected lines count from
    // one.
    struct Case {
        int channelCount;
        std::vector<int> measured;
        std::optional<int> asked;
        std::string line;  // empty: none
    };
    // Neighbouring channels join into a range: with only index 2 measured of eight, channel 3 is
    // missing from the list and 1-2 and 4-8 remain. Where every second channel has a tone, the
    // others are listed singly. The row that asks for channel 0 expects silence about channel 2,
    // which was not asked for.
    const Case cases[] = {
        {2, {0}, std::nullopt, "  no steady tone in channel 2 (right)\n"},
        {2, {1}, std::nullopt, "  no steady tone in channel 1 (left)\n"},
        {2, {0, 1}, std::nullopt, ""},
        {2, {0}, 0, ""},
        {1, {0}, std::nullopt, ""},
        {8, {2}, std::nullopt, "  no steady tone in channels 1-2, 4-8\n"},
        {6, {0, 2, 4}, std::nullopt, "  no steady tone in channels 2, 4, 6\n"},
    };
    for (const Case& c : cases) {
        RecordingMeasurement recording = sampleRecording();
        // The report can only tell which channels lack a tone by setting this count against the
        // channels in the list, so both are set for each case.
        recording.format.channelCount = c.channelCount;
        // This has to be a copy, made before clear() destroys the element it comes from.
        const ChannelMeasurement template_ = recording.channels[0];
        recording.channels.clear();
        for (const int channel : c.measured) {
            recording.channels.push_back(template_);
            recording.channels.back().channel = channel;
        }
        MeasurementSettings settings;
        settings.channel = c.asked;
        const std::string report = consoleReport(recording, settings);
        const std::size_t at = report.find("no steady tone");
        if (c.line.empty()) {
            EXPECT_EQ(at, std::string::npos) << report;
        } else {
            // The last line of the report.
            EXPECT_TRUE(report.ends_with(c.line)) << report;
            // Searching on from just past the first match shows that the line is not repeated.
            EXPECT_EQ(report.find("no steady tone", at + 1), std::string::npos);
        }
    }
}

// The first argument is the index from zero, the second the recording's channel count. Left and
// right are expected with two channels, but not with one or eight.
TEST(ConsoleReport, ChannelNamesCountFromOne) {
    EXPECT_EQ(channelName(0, 1), "channel 1");
    EXPECT_EQ(channelName(0, 2), "channel 1 (left)");
    EXPECT_EQ(channelName(1, 2), "channel 2 (right)");
    EXPECT_EQ(channelName(5, 8), "channel 6");
}

}  // namespace
}  // namespace vorelspin::meter::testing
