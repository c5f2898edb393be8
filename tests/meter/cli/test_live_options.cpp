// The live session's options: what they set, where they may stand, and the
// message for each refusal; --list-devices; the run's refusal of a --record
// file that exists, before any source is opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "meter/cli/meter_options.h"
#include "meter/cli/meter_run.h"
#include "support/fm_tone_file.h"

namespace vorelspin::meter::testing {
namespace {

// Drives the live options at two levels: parseMeterArguments alone, for the values set and the
// exact refusals, and the whole runMeter, for exit status, output and effects on files. Both take
// a core count, fixed here so that the results do not depend on the machine. The runs use a device
// name that does not exist, so no test captures audio, and whether that name turns up in the
// errors tells how far a run got. Tests that create files remove them at their end.
constexpr unsigned kCores = 4;

TEST(LiveOptions, ASessionTakesItsSourceRateRecordAndTheFileOptions) {
    // The rate is given in the `--rate=96000` form and the other values as separate arguments, so
    // both spellings are covered.
    const ParseOutcome parsed = parseMeterArguments(
        {"--live", "alsa:hw:1,0", "--rate=96000", "--record", "take1.wav", "--rpm", "33",
         "--channel", "right", "--nominal", "3000", "--json", "take1.json", "--force"},
        kCores);
    ASSERT_EQ(parsed.status, ParseStatus::run) << parsed.error;
    const MeterOptions& options = parsed.options;
    EXPECT_EQ(options.liveSource, "alsa:hw:1,0");
    EXPECT_EQ(options.liveRate, 96000u);
    EXPECT_EQ(options.recordPath, "take1.wav");
    EXPECT_TRUE(options.files.empty());
    // Channels are counted from 0 in the settings, so the right one is 1.
    EXPECT_EQ(options.settings.channel, 1);
    EXPECT_EQ(options.settings.rpm, 33);
    EXPECT_EQ(options.settings.nominalFrequencyHz, 3000.0);
    EXPECT_EQ(options.jsonPath, "take1.json");

    // A lone `-` has to be taken as the value of --live, not as another option.
    const ParseOutcome standardInput = parseMeterArguments({"--live", "-"}, kCores);
    ASSERT_EQ(standardInput.status, ParseStatus::run) << standardInput.error;
    EXPECT_EQ(standardInput.options.liveSource, "-");
    // Record path and rate stay unset rather than taking a default, so later code can tell that
    // they were not given.
    EXPECT_FALSE(standardInput.options.recordPath);
    EXPECT_FALSE(standardInput.options.liveRate);
}

TEST(LiveOptions, RefusalsNameTheConflictOrTheValue) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // Errors are compared in full, so rewording a message means changing it here too. A number
    // outside the range (4000) and text that is no number (44.1k) share one message, while an
    // empty source and an unknown one have different messages.
    const Case cases[] = {
        {{"--live", "-", "take.wav"},
         "--live - reads its source, not files: give no FILE with it (take.wav)"},
        {{"--live", "foo"}, "unknown live source 'foo': use -, alsa:DEVICE or wasapi[:N]"},
        {{"--live", "-", "--jsonl", "done.jsonl"},
         "--live - is one recording: --files-from, --jsonl, --skip-done and --share are for "
         "many files"},
        {{"--live", "-", "--share", "1/2"},
         "--live - is one recording: --files-from, --jsonl, --skip-done and --share are for "
         "many files"},
        {{"--rate", "48000", "take.wav"},
         "--rate belongs to a live session: give --live SOURCE too"},
        {{"--record", "r.wav", "take.wav"},
         "--record belongs to a live session: give --live SOURCE too"},
        {{"--live", "-", "--rate", "4000"},
         "--rate 4000: expected a sample rate from 8000 to 768000 Hz"},
        {{"--live", "-", "--rate", "44.1k"},
         "--rate 44.1k: expected a sample rate from 8000 to 768000 Hz"},
        {{"--live", ""}, "--live '': expected -, alsa:DEVICE or wasapi[:N]"},
        {{"--live", "-", "--record", "-"}, "--record -: expected a WAV file to record to"},
        {{"--live", "-", "--record", "s.json", "--json", "s.json"},
         "--json s.json: is also given to --record"},
        {{"--list-devices=yes"}, "--list-devices takes no value"},
    };
    for (const Case& c : cases) {
        const ParseOutcome parsed = parseMeterArguments(c.arguments, kCores);
        EXPECT_EQ(parsed.status, ParseStatus::usageError) << c.error;
        EXPECT_EQ(parsed.error, "vorelspin-meter: " + c.error);
    }
}

TEST(LiveOptions, ListDevicesEndsTheCommandLineAndListsOrSaysThereAreNone) {
    // The --live that follows lacks its value, which would be an error by itself; the result shows
    // that parsing stops at --list-devices.
    EXPECT_EQ(parseMeterArguments({"--list-devices", "--live"}, kCores).status,
              ParseStatus::listDevices);
    std::ostringstream output, errors;
    EXPECT_EQ(runMeter({"--list-devices"}, output, errors, kCores), 0);
    EXPECT_EQ(errors.str(), "");
    const std::string listed = output.str();
    ASSERT_FALSE(listed.empty());
    // What is listed depends on the machine, so both outcomes pass, and finding no device still
    // exits with 0.
    if (listed != "no capture devices found\n") {
        // Each line is a source --live takes, two spaces, its description.
        std::istringstream lines(listed);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_NE(line.find("  "), std::string::npos) << line;
            EXPECT_TRUE(line.starts_with("alsa:") || line.starts_with("wasapi:")) << line;
        }
    }
}

TEST(LiveOptions, HelpShowsASession) {
    const std::string usage = meterUsage();
    // These are fragments of the help text, checked one by one, so their order and the wording
    // around them may change.
    for (const char* text : {"--live SOURCE", "--rate HZ", "--record FILE.wav", "--list-devices",
                             "| vorelspin-meter --live -", "a second Ctrl-C ends at once"}) {
        EXPECT_NE(usage.find(text), std::string::npos) << text;
    }
}

TEST(LiveOptions, ARecordThatExistsIsRefusedBeforeTheSourceIsOpened) {
    const std::string path = testFilePath("kept.wav");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the run looks at it.
    std::ofstream(path) << "an earlier take";
    std::ostringstream output, errors;
    // A device that does not exist: the refusal must come first.
    const int status =
        runMeter({"--live", "alsa:nowhere", "--record", path}, output, errors, kCores);
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors.str().find(path), std::string::npos) << errors.str();
    // The device name would appear if the run had tried the source first, so its absence proves
    // the order of the two checks.
    EXPECT_EQ(errors.str().find("nowhere"), std::string::npos) << errors.str();
    std::ifstream kept(path);
    std::string text;
    // The text has no line end; getline still returns it, stopping at the end of the file.
    std::getline(kept, text);
    EXPECT_EQ(text, "an earlier take");
    std::filesystem::remove(path);
}

// A --record into a device or pipe asks no --force: nothing is replaced.
// The unknown device then ends the session, the pipe never opened.
TEST(LiveOptions, ARecordIntoADeviceOrPipeIsNotRefused) {
    const std::string fifo = testFilePath("record.fifo");
    // A pipe left by an interrupted run would make mkfifo fail, since it does not replace an
    // existing path.
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ostringstream output, errors;
    // Opening a pipe for writing normally blocks until a reader opens it, and there is none here.
    // If the record file were opened before the source, this call could hang instead of returning
    // 1.
    EXPECT_EQ(runMeter({"--live", "alsa:nowhere", "--record", fifo}, output, errors, kCores), 1);
    EXPECT_EQ(errors.str().find("already exists"), std::string::npos) << errors.str();
    EXPECT_NE(errors.str().find("nowhere"), std::string::npos) << errors.str();
    // The path must still be a pipe: a recorder that replaced it with a regular file would pass
    // the checks above.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    std::filesystem::remove(fifo);
}

}  // namespace
}  // namespace vorelspin::meter::testing
