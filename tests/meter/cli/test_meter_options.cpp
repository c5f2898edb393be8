// The command line: what each option sets, and the message for every kind of
// value it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "meter/cli/meter_options.h"

namespace vorelspin::meter::testing {
namespace {

// Handed to the parser as the machine's core count, so the expected default does not depend on
// where the tests run. It shows in the result only when --threads is absent: DefaultsForOneFile
// expects 12, while --threads=2 in EveryOptionInBothSpellings expects 2.
constexpr unsigned kCores = 12;

// The ending shared by the --part rows whose NAME is refused. Messages are compared whole, so this
// text has to match the parser's to the letter.
const std::string kPartNameReason =
    "NAME must be a word of at most 32 letters, digits or hyphens, starting with a letter";

TEST(MeterOptions, DefaultsForOneFile) {
    const ParseOutcome parsed = parseMeterArguments({"take.wav"}, kCores);
    // A refused command line ends the test here and prints the parser's own message, rather than a
    // run of failures about options that were never filled in.
    ASSERT_EQ(parsed.status, ParseStatus::run) << parsed.error;
    const MeterOptions& options = parsed.options;
    EXPECT_EQ(options.files, std::vector<std::string>{"take.wav"});
    EXPECT_EQ(options.settings.nominalFrequencyHz, 3150.0);
    EXPECT_FALSE(options.settings.channel);
    EXPECT_FALSE(options.settings.rpm);
    EXPECT_TRUE(options.settings.parts.empty());
    EXPECT_EQ(options.settings.windowSeconds, 5.0);
    EXPECT_EQ(options.settings.threadCount, kCores);
    EXPECT_FALSE(options.settings.wantTimeline);
    EXPECT_FALSE(options.settings.wantPlotSeries);
    // Joined into one condition, so a failure says that some export or --force was on without
    // being asked for, but not which one.
    EXPECT_FALSE(options.csvPath || options.jsonPath || options.timelinePath ||
                 options.plotDirectory || options.force);
    // A machine that cannot say how many cores it has gets one thread.
    EXPECT_EQ(parseMeterArguments({"take.wav"}, 0).options.settings.threadCount, 1u);
}

TEST(MeterOptions, EveryOptionInBothSpellings) {
    // Mixes `--name value` with `--name=value` in one call and puts files among the options.
    // --part appears once in each spelling, since it adds an entry each time instead of replacing
    // the last.
    const ParseOutcome parsed =
        parseMeterArguments({"--channel",  "3",           "--nominal=3000",
                             "--rpm",      "45",          "--window=2.5",
                             "--timeline", "t.csv",       "--csv=s.csv",
                             "--json",     "s.json",      "--plot",
                             "plots",      "--threads=2", "--force",
                             "--part",     "motor=6.66",  "--part=pinch-roller=12.5",
                             "a.wav",      "--",          "--b.wav"},
                            kCores);
    ASSERT_EQ(parsed.status, ParseStatus::run) << parsed.error;
    const MeterOptions& options = parsed.options;
    // The bare `--` ends the options, so --b.wav counts as a recording instead of being refused as
    // unknown. `--` itself is dropped and the files keep the order given.
    EXPECT_EQ(options.files, (std::vector<std::string>{"a.wav", "--b.wav"}));
    EXPECT_EQ(options.settings.channel, 2);  // 0-based inside
    EXPECT_EQ(options.settings.nominalFrequencyHz, 3000.0);
    EXPECT_EQ(options.settings.rpm, 45);
    // An ASSERT because the next lines index parts[0] and parts[1], which must exist before they
    // are read.
    ASSERT_EQ(options.settings.parts.size(), 2u);
    EXPECT_EQ(options.settings.parts[0].name, "motor");
    // Exact comparison of doubles: it holds only if the parser turns the text 6.66 into the same
    // nearest double as the literal here. A detour through float would fail it.
    EXPECT_EQ(options.settings.parts[0].rateHz, 6.66);
    EXPECT_EQ(options.settings.parts[1].name, "pinch-roller");
    EXPECT_EQ(options.settings.parts[1].rateHz, 12.5);
    EXPECT_EQ(options.settings.windowSeconds, 2.5);
    EXPECT_EQ(options.settings.threadCount, 2u);
    EXPECT_EQ(options.timelinePath, "t.csv");
    EXPECT_EQ(options.csvPath, "s.csv");
    EXPECT_EQ(options.jsonPath, "s.json");
    EXPECT_EQ(options.plotDirectory, "plots");
    EXPECT_TRUE(options.force);
    // Both --timeline and --plot were given above, so this cannot tell which of them set the flag;
    // the plotOnly call below separates the two.
    EXPECT_TRUE(options.settings.wantTimeline);
    EXPECT_TRUE(options.settings.wantPlotSeries);

    // The words are names for channels 1 and 2, stored from 0 like the numbers: left gives 0 and
    // right gives 1, just as 3 gave 2 above.
    EXPECT_EQ(parseMeterArguments({"--channel", "left", "a"}, kCores).options.settings.channel, 0);
    EXPECT_EQ(parseMeterArguments({"--channel", "right", "a"}, kCores).options.settings.channel, 1);
    // The plot shows the timeline, so it asks for it without --timeline.
    const ParseOutcome plotOnly = parseMeterArguments({"--plot", "p", "a"}, kCores);
    EXPECT_TRUE(plotOnly.options.settings.wantTimeline);
    EXPECT_TRUE(plotOnly.options.settings.wantPlotSeries);
}

TEST(MeterOptions, HelpAndVersionWinOverEverythingAfterThem) {
    // No recording is given, which would otherwise be a usage error, so help has to be settled
    // before that check.
    EXPECT_EQ(parseMeterArguments({"--help"}, kCores).status, ParseStatus::help);
    // --bogus alone would be refused; coming after --version, it must not turn the outcome into an
    // error.
    EXPECT_EQ(parseMeterArguments({"a.wav", "--version", "--bogus"}, kCores).status,
              ParseStatus::version);
    // regex_match has to cover the whole string, so the closing newline is required and nothing
    // may follow the two numbers: "1.2\n" after the name passes, "1.2.3\n" does not.
    EXPECT_TRUE(std::regex_match(meterVersion(), std::regex{"vorelspin-meter [0-9]+\\.[0-9]+\n"}))
        << meterVersion();
    EXPECT_NE(meterUsage().find("N counts from 1"), std::string::npos);
    EXPECT_NE(meterUsage().find("--part NAME=HZ"), std::string::npos);
}

TEST(MeterOptions, RefusalsNameTheOptionTheValueAndTheReason) {
    // One refused command line and its message without the leading program name, which the loop
    // below adds.
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // The trailing recording keeps a row from failing for the reason of the first two. Numbers sit
    // just past their limits (channel 0 and 65536, window 86401, a NAME of 33 letters) or break
    // the conversion: 3150Hz has text left over, 1e999 overflows a double, and the twenty-digit
    // thread count exceeds 64 bits. 1e-300 is a valid double and fails only on the range. An empty
    // value is shown as '' so that the message stays readable. Path clashes are found through
    // different spellings, such as ./dir/../a.wav for a.wav, though the test creates none of these
    // files.
    const Case cases[] = {
        {{}, "no recording given (FILE... or --files-from LIST)"},
        {{"--csv", "s.csv"}, "no recording given (FILE... or --files-from LIST)"},
        {{"--bogus", "a"}, "unknown option --bogus"},
        {{"--share", "3/2", "a"},
         "--share 3/2: expected K/N, the K-th of N shares, 1 <= K <= N <= 1000000"},
        {{"--share", "0/2", "a"},
         "--share 0/2: expected K/N, the K-th of N shares, 1 <= K <= N <= 1000000"},
        {{"--share", "2", "a"},
         "--share 2: expected K/N, the K-th of N shares, 1 <= K <= N <= 1000000"},
        {{"--skip-done", "-", "a"}, "--skip-done -: expected the --jsonl file of an earlier run"},
        {{"--files-from", "a.txt", "--files-from", "b.txt"},
         "--files-from b.txt: one list at a time"},
        {{"--jsonl", "a.wav", "a.wav"}, "--jsonl a.wav: is one of the recordings to measure"},
        {{"--jsonl", "-", "--csv", "-", "a"}, "--csv -: is also given to --jsonl"},
        {{"-x", "a"}, "unknown option -x"},
        {{"a", "--json"}, "--json: missing value"},
        {{"--force=yes", "a"}, "--force takes no value"},
        {{"--channel", "0", "a"},
         "--channel 0: expected left, right or a channel number from 1 to 65535"},
        {{"--channel", "65536", "a"},
         "--channel 65536: expected left, right or a channel number from 1 to 65535"},
        {{"--channel", "Left", "a"},
         "--channel Left: expected left, right or a channel number from 1 to 65535"},
        {{"--channel=", "a"},
         "--channel '': expected left, right or a channel number from 1 to 65535"},
        {{"--nominal", "0", "a"}, "--nominal 0: expected a tone frequency from 20 to 345600 Hz"},
        {{"--nominal", "-3150", "a"},
         "--nominal -3150: expected a tone frequency from 20 to 345600 Hz"},
        {{"--nominal", "nan", "a"},
         "--nominal nan: expected a tone frequency from 20 to 345600 Hz"},
        {{"--nominal", "3150Hz", "a"},
         "--nominal 3150Hz: expected a tone frequency from 20 to 345600 Hz"},
        {{"--nominal", "1e999", "a"},
         "--nominal 1e999: expected a tone frequency from 20 to 345600 Hz"},
        {{"--nominal", "1e-300", "a"},
         "--nominal 1e-300: expected a tone frequency from 20 to 345600 Hz"},
        {{"--nominal", "345601", "a"},
         "--nominal 345601: expected a tone frequency from 20 to 345600 Hz"},
        {{"--rpm", "33.3", "a"}, "--rpm 33.3: expected 33, 45 or 78"},
        {{"--rpm", "16", "a"}, "--rpm 16: expected 33, 45 or 78"},
        {{"--part", "motor", "a"}, "--part motor: expected NAME=HZ, as in motor=6.66"},
        {{"--part", "=6.66", "a"}, "--part =6.66: " + kPartNameReason},
        {{"--part", "2nd=6.66", "a"}, "--part 2nd=6.66: " + kPartNameReason},
        {{"--part", "pinch roller=6.66", "a"}, "--part pinch roller=6.66: " + kPartNameReason},
        {{"--part", std::string(33, 'm') + "=6.66", "a"},
         "--part " + std::string(33, 'm') + "=6.66: " + kPartNameReason},
        {{"--part", "motor=0", "a"}, "--part motor=0: HZ must be a rate above 0"},
        {{"--part", "motor=-6", "a"}, "--part motor=-6: HZ must be a rate above 0"},
        {{"--part", "motor=nan", "a"}, "--part motor=nan: HZ must be a rate above 0"},
        {{"--part", "motor=6.66Hz", "a"}, "--part motor=6.66Hz: HZ must be a rate above 0"},
        {{"--part", "motor=", "a"}, "--part motor=: HZ must be a rate above 0"},
        {{"--part", "motor=6", "--part", "motor=7", "a"},
         "--part motor=7: that NAME is given twice"},
        {{"--window", "0.5", "a"}, "--window 0.5: expected a length in seconds from 1 to 86400"},
        {{"--window", "inf", "a"}, "--window inf: expected a length in seconds from 1 to 86400"},
        {{"--window", "86401", "a"},
         "--window 86401: expected a length in seconds from 1 to 86400"},
        {{"--threads", "0", "a"}, "--threads 0: expected a whole number from 1 to 1024"},
        {{"--threads", "99999999999999999999", "a"},
         "--threads 99999999999999999999: expected a whole number from 1 to 1024"},
        {{"--csv=", "a"}, "--csv '': expected a path"},
        {{"--csv", "a.wav", "a.wav"}, "--csv a.wav: is one of the recordings to measure"},
        {{"--json", "./dir/../a.wav", "a.wav"},
         "--json ./dir/../a.wav: is one of the recordings to measure"},
        {{"--csv", "out", "--timeline", "./out", "a"}, "--csv out: is also given to --timeline"},
        {{"--csv", "-", "--json", "-", "a"}, "--csv -: is also given to --json"},
        {{"--plot", "-", "a"},
         "--plot -: expected a folder; standard output takes --csv, --json or --timeline"},
    };
    for (const Case& c : cases) {
        const ParseOutcome parsed = parseMeterArguments(c.arguments, kCores);
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the expected
        // message is printed to tell which row it was.
        EXPECT_EQ(parsed.status, ParseStatus::usageError) << c.error;
        EXPECT_EQ(parsed.error, "vorelspin-meter: " + c.error);
    }
}

// A FIFO has no file identity std::filesystem will compare, so its other
// names are asked of the system: two exports mixed into one pipe are refused
// as two into one file are.
TEST(MeterOptions, OneFifoUnderTwoNamesIsOneExport) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("meter-fifo-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string fifo = (folder / "pipe").string();
    const std::string link = (folder / "link").string();
    // mkfifo fails if the name already exists, so success also shows that the pipe is new. Without
    // it the rest would prove nothing about FIFOs.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The two paths differ as text and only the link leads from one to the other, so comparing
    // normalised spellings would not find the clash.
    std::filesystem::create_symlink(fifo, link);
    // Nothing reads from the FIFO, so a parser that opened it for writing in the usual blocking
    // way would hang here. The clash has to be found without opening it.
    const ParseOutcome parsed = parseMeterArguments({"--json", fifo, "--csv", link, "a"}, kCores);
    EXPECT_EQ(parsed.status, ParseStatus::usageError);
    // --csv is the option named although --json comes first on the command line; the message does
    // not follow the order given.
    EXPECT_EQ(parsed.error, "vorelspin-meter: --csv " + link + ": is also given to --json");
    // Removes the symbolic link itself rather than following it, along with the pipe and the
    // folder.
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vorelspin::meter::testing
