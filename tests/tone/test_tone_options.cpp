// Command-line handling: what is accepted, and what each rejection says.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tone/tone_settings.h"
#include "support/tone_test_support.h"

namespace vorelspin::tone::testing {
namespace {

// One row of the table: a command line and the exact first line it must produce on standard error.
// An "@" may occur in both and is replaced once the test has its folder.
struct BadArguments {
    std::vector<std::string> arguments;
    std::string message;
};

// "@" stands for the scratch folder, so a faulty run cannot litter elsewhere.
std::string inFolder(const std::string& text, const ScratchFolder& folder) {
    std::string result = text;
    for (std::size_t at = result.find('@'); at != std::string::npos; at = result.find('@', at)) {
        result.replace(at, 1, folder.path().string());
        // Moving past the inserted path ends the loop even if that path contains an "@" itself,
        // and a text with two marks, such as "(@/a.wav, @/b.wav)", gets both replaced.
        at += folder.path().string().size();
    }
    return result;
}

// GoogleTest finds PrintTo through the namespace of its argument type, so it has to stay beside
// BadArguments. The brackets make a blank visible: the value " 12" prints as [ 12].
void PrintTo(const BadArguments& bad, std::ostream* out) {
    for (const std::string& argument : bad.arguments) {
        *out << '[' << argument << ']';
    }
}

class ToneOptionErrors : public ::testing::TestWithParam<BadArguments> {};

// A row runs the whole tool rather than the parser alone, so the exit status, both streams and the
// folder are covered together.
TEST_P(ToneOptionErrors, NamesOptionValueAndReasonAndWritesNothing) {
    ScratchFolder folder;
    std::vector<std::string> arguments;
    for (const std::string& argument : GetParam().arguments) {
        // Replaced here and not in the table, because the folder gets its random name when the
        // test starts.
        arguments.push_back(inFolder(argument, folder));
    }
    const RunResult result = runCaptured(arguments);
    // 2 is the usage-error status; a row that got as far as the output file would end with 0 or 1.
    EXPECT_EQ(result.status, 2);
    // Just the first line is compared, which leaves room for further text after the message.
    EXPECT_EQ(firstLine(result.err), inFolder(GetParam().message, folder));
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(folder.entries().empty());
}

// parseWhole gives no reason of its own, so a malformed number, one that overflows and one out of
// range share this message. 48000.0 counts as malformed because parsing stops at the point.
const std::string kRateRange = "sample rate must be 8000 to 768000 Hz";
// Comes from parseDouble, which reads the words nan and inf as numbers and then rejects them; the
// variation row has "rate: " in front of it.
const std::string kFinite = "must be a finite number";

// Some rows traced: 0.00001 s x 48000 Hz = 0.48 frames, which rounds to 0 and is too short.
// 7456.5403334 s gives 357913936 frames against a limit of 357913935. 60 + 40 reaches 100, and the
// error names the second variation because the sum is tested as each one is added. A tone of 4000
// Hz equals half of 8000 Hz, and the limit excludes equality. A trailing --rate has no word left
// to be its value.
INSTANTIATE_TEST_SUITE_P(
    Table, ToneOptionErrors,
    ::testing::Values(
        BadArguments{{"--rate", "5000", "@/o.wav"}, "vorelspin-tone: --rate 5000: " + kRateRange},
        BadArguments{{"--rate", "768001", "@/o.wav"},
                     "vorelspin-tone: --rate 768001: " + kRateRange},
        BadArguments{{"--rate", "48000.0", "@/o.wav"},
                     "vorelspin-tone: --rate 48000.0: " + kRateRange},
        BadArguments{{"--rate=12abc", "@/o.wav"}, "vorelspin-tone: --rate 12abc: " + kRateRange},
        BadArguments{{"--rate", "99999999999999999999", "@/o.wav"},
                     "vorelspin-tone: --rate 99999999999999999999: " + kRateRange},
        BadArguments{{"--bits", "20", "@/o.wav"},
                     "vorelspin-tone: --bits 20: bits per sample must be 16 or 24"},
        BadArguments{{"--frequency", "0", "@/o.wav"},
                     "vorelspin-tone: --frequency 0: tone frequency must be above 0 Hz"},
        // Given before --rate: the limit must use the final rate.
        BadArguments{{"--frequency", "4000", "--rate", "8000", "@/o.wav"},
                     "vorelspin-tone: --frequency 4000: tone frequency must be below half the "
                     "sample rate (4000 Hz)"},
        BadArguments{{"--frequency", "nan", "@/o.wav"},
                     "vorelspin-tone: --frequency nan: " + kFinite},
        BadArguments{{"--seconds", "inf", "@/o.wav"}, "vorelspin-tone: --seconds inf: " + kFinite},
        BadArguments{{"--seconds", "12abc", "@/o.wav"},
                     "vorelspin-tone: --seconds 12abc: not a number"},
        BadArguments{{"--seconds", " 12", "@/o.wav"},
                     "vorelspin-tone: --seconds  12: not a number"},
        BadArguments{{"--seconds", "1e999", "@/o.wav"},
                     "vorelspin-tone: --seconds 1e999: number out of range"},
        BadArguments{{"--seconds", "-1", "@/o.wav"},
                     "vorelspin-tone: --seconds -1: length must be above 0 s"},
        BadArguments{{"--seconds", "0.00001", "@/o.wav"},
                     "vorelspin-tone: --seconds 0.00001: length is shorter than one sample frame "
                     "at 48000 Hz"},
        // One frame past the longest 24-bit file at 48000 Hz.
        BadArguments{{"--seconds", "7456.5403334", "@/o.wav"},
                     "vorelspin-tone: --seconds 7456.5403334: length must be at most 7456.5403125 "
                     "s at 48000 Hz, 24-bit (the data size must fit a signed 32-bit value)"},
        BadArguments{{"--level", "0.5", "@/o.wav"},
                     "vorelspin-tone: --level 0.5: level must be 0 dBFS or below"},
        BadArguments{{"--level=", "@/o.wav"}, "vorelspin-tone: --level '': not a number"},
        BadArguments{{"--variation", "6", "@/o.wav"},
                     "vorelspin-tone: --variation 6: expected RATE_HZ:PERCENT"},
        BadArguments{{"--variation", "0:0.1", "@/o.wav"},
                     "vorelspin-tone: --variation 0:0.1: variation rate must be above 0 Hz"},
        BadArguments{{"--variation", "6:-1", "@/o.wav"},
                     "vorelspin-tone: --variation 6:-1: peak deviation must be 0 % or more"},
        BadArguments{{"--variation", "6:0.1x", "@/o.wav"},
                     "vorelspin-tone: --variation 6:0.1x: percent: not a number"},
        BadArguments{{"--variation", "inf:1", "@/o.wav"},
                     "vorelspin-tone: --variation inf:1: rate: " + kFinite},
        BadArguments{{"--variation", "0.5:60", "--variation", "2:40", "@/o.wav"},
                     "vorelspin-tone: --variation 2:40: peak deviations add up to 100 %, must be "
                     "below 100 %"},
        BadArguments{{"--bogus", "@/o.wav"}, "vorelspin-tone: unknown option --bogus"},
        BadArguments{{"@/o.wav", "--rate"}, "vorelspin-tone: --rate: missing value"},
        BadArguments{{"--force=yes", "@/o.wav"}, "vorelspin-tone: --force takes no value"},
        BadArguments{{"--rate", "44100"}, "vorelspin-tone: missing OUTPUT.wav"},
        BadArguments{{"@/a.wav", "@/b.wav"},
                     "vorelspin-tone: more than one output file given (@/a.wav, @/b.wav)"}));

TEST(ToneOptions, DefaultsAndEveryOptionReachTheSettings) {
    const ParseOutcome defaults = parseToneArguments({"out.wav"});
    ASSERT_EQ(defaults.status, ParseStatus::run);
    EXPECT_EQ(defaults.settings.sampleRate, 48000);
    EXPECT_EQ(defaults.settings.bitsPerSample, 24);
    EXPECT_EQ(defaults.settings.frequency, 3150.0);
    EXPECT_EQ(defaults.settings.seconds, 30.0);
    EXPECT_EQ(defaults.settings.levelDbfs, -6.0);
    EXPECT_TRUE(defaults.settings.variations.empty());
    EXPECT_FALSE(defaults.settings.force);
    EXPECT_EQ(defaults.settings.outputPath, "out.wav");

    // Mixes both ways of giving a value, after "=" and as the next word, and includes a negative
    // level. After "--" the word -odd.wav is a file name despite its dash.
    const ParseOutcome given = parseToneArguments(
        {"--rate=44100", "--bits", "16", "--frequency", "1000.5", "--seconds", "2.5", "--level=-10",
         "--variation", "0.55:0.08", "--variation=6:0.03", "--force", "--", "-odd.wav"});
    ASSERT_EQ(given.status, ParseStatus::run) << given.error;
    EXPECT_EQ(given.settings.sampleRate, 44100);
    EXPECT_EQ(given.settings.bitsPerSample, 16);
    // No tolerance is needed: the parser and the literal both turn the same decimal into the
    // nearest double, also for 0.55 or 0.08, which have no exact binary form.
    EXPECT_EQ(given.settings.frequency, 1000.5);
    EXPECT_EQ(given.settings.seconds, 2.5);
    EXPECT_EQ(given.settings.levelDbfs, -10.0);
    // Fatal because both elements are indexed below. They are expected in the order given on the
    // command line.
    ASSERT_EQ(given.settings.variations.size(), 2u);
    EXPECT_EQ(given.settings.variations[0].rateHz, 0.55);
    EXPECT_EQ(given.settings.variations[0].percent, 0.08);
    EXPECT_EQ(given.settings.variations[1].rateHz, 6.0);
    EXPECT_EQ(given.settings.variations[1].percent, 0.03);
    EXPECT_TRUE(given.settings.force);
    EXPECT_EQ(given.settings.outputPath, "-odd.wav");
}

TEST(ToneOptions, LongestLengthIsAcceptedAndItsSizesFitSigned32Bit) {
    // 357913935 frames x 6 bytes = 2147483610, the last whole frame under the
    // 2147483611 data bytes that leave the RIFF size (data + 36) signed 32-bit.
    const ParseOutcome longest = parseToneArguments({"--seconds", "7456.5403125", "x.wav"});
    ASSERT_EQ(longest.status, ParseStatus::run) << longest.error;
    EXPECT_EQ(frameCount(longest.settings), 357913935);

    // At 16 bits a frame is 4 bytes: 2147483611 / 4 leaves 536870902 whole frames, and 536870902 /
    // 8000 Hz = 67108.86275 s.
    const ParseOutcome longest16 =
        parseToneArguments({"--bits", "16", "--rate", "8000", "--seconds", "67108.86275", "x.wav"});
    ASSERT_EQ(longest16.status, ParseStatus::run) << longest16.error;
    EXPECT_EQ(frameCount(longest16.settings), 536870902);
}

TEST(ToneOptions, HelpListsEveryOptionAndExitsZero) {
    // --help stands between a valid option and a file name. The parser returns as soon as it meets
    // it, so out.wav is not written although no scratch folder is used here.
    const RunResult result = runCaptured({"--rate", "44100", "--help", "out.wav"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Fragments are searched for instead of the full text, so the wording around them can change
    // while options, defaults and examples stay covered.
    for (const char* expected :
         {"Usage: vorelspin-tone [options] OUTPUT.wav", "--rate HZ", "(default 48000)",
          "--bits 16|24", "(default 24)", "--frequency HZ", "(default 3150)", "--seconds S",
          "(default 30)", "--level DBFS", "(default -6)", "--variation RATE_HZ:PERCENT", "--force",
          "--help", "tape deck", "lacquer",
          "vorelspin-tone --variation 0.55:0.08 --variation 6:0.03 example.wav"}) {
        EXPECT_NE(result.out.find(expected), std::string::npos) << expected;
    }
}

}  // namespace
}  // namespace vorelspin::tone::testing
