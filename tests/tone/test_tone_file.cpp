// Whole runs that write files: the bytes on disk, the report line, and what
// happens to existing files and on failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/fifo_reader.h"
#include "support/tone_test_support.h"
#include "tone/tone_signal.h"

namespace vorelspin::tone::testing {
namespace {

std::vector<unsigned char> headerOf(const std::vector<unsigned char>& file) {
    // Clamping to the file size keeps the range valid when a run wrote less than a header; the
    // comparison then fails on a short vector.
    return {file.begin(), file.begin() + std::min<std::size_t>(44, file.size())};
}

void writeText(const std::string& path, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool looks at the file.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path) {
    const std::vector<unsigned char> bytes = readBytes(path);
    return {bytes.begin(), bytes.end()};
}

TEST(ToneFile, SixteenBitHeaderAndPayload) {
    ScratchFolder folder;
    const std::string path = folder.file("tone16.wav");
    const RunResult result =
        runCaptured({"--rate", "44100", "--bits", "16", "--seconds", "1", path});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "vorelspin-tone: wrote " + path +
                              ": 44100 Hz, 16-bit stereo, 1 s (44100 frames), 3150 Hz at -6 dBFS, "
                              "no variation\n");

    const std::vector<unsigned char> file = readBytes(path);
    // 44100 frames x 4 bytes = 176400 = 0x0002B110; RIFF size 176436 = 0x0002B134.
    const std::vector<unsigned char> expected{
        'R',  'I',  'F',  'F',  0x34, 0xB1, 0x02, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
        ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1,
        0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0x10, 0xB1, 0x02, 0x00};
    EXPECT_EQ(headerOf(file), expected);
    // Fatal, because frame 44099 is indexed below and a shorter file would put that read outside
    // the vector.
    ASSERT_EQ(file.size(), 44u + 176400u);

    const std::vector<std::int32_t> left = channelSamples(file, 16, 0);
    EXPECT_EQ(channelSamples(file, 16, 1), left);
    // The settings come from parsing alone, so x.wav is not created. The length is left at its
    // default of 30 s, as a sample is expected to depend on its frame number and not on the
    // length.
    const ToneSynthesizer synthesizer{
        parseToneArguments({"--rate", "44100", "--bits", "16", "x.wav"}).settings};
    for (const std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{44099}}) {
        EXPECT_EQ(left[n], synthesizer.sampleAt(static_cast<std::int64_t>(n))) << "frame " << n;
    }
}

TEST(ToneFile, TwentyFourBitHeaderAndPayload) {
    ScratchFolder folder;
    const std::string path = folder.file("tone24.wav");
    // --bits is left out, so this run covers the default depth of 24 bits; 0.5 s at 96000 Hz gives
    // 48000 frames.
    const RunResult result = runCaptured({"--rate", "96000", "--seconds", "0.5", "--variation",
                                          "6:0.03", "--level", "-3", "--frequency", "1000", path});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "vorelspin-tone: wrote " + path +
                              ": 96000 Hz, 24-bit stereo, 0.5 s (48000 frames), 1000 Hz at -3 "
                              "dBFS, variation 0.03 % at 6 Hz\n");

    const std::vector<unsigned char> file = readBytes(path);
    // 48000 frames x 6 bytes = 288000 = 0x00046500; byte rate 576000 = 0x0008CA00.
    const std::vector<unsigned char> expected{
        'R',  'I',  'F',  'F',  0x24, 0x65, 0x04, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
        ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x77, 0x01, 0x00, 0x00, 0xCA,
        0x08, 0x00, 0x06, 0x00, 0x18, 0x00, 'd',  'a',  't',  'a',  0x00, 0x65, 0x04, 0x00};
    EXPECT_EQ(headerOf(file), expected);
    ASSERT_EQ(file.size(), 44u + 288000u);
    EXPECT_EQ(channelSamples(file, 24, 1), channelSamples(file, 24, 0));
}

TEST(ToneFile, LongestFileHeaderKeepsBothSizesPositiveSigned32Bit) {
    const ToneSettings settings =
        parseToneArguments({"--seconds", "7456.5403125", "x.wav"}).settings;
    // Only the header is built from the settings, so the limit is tested without writing 2 GB to
    // disk.
    const auto header = waveHeader(settings);
    const auto read32 = [&header](std::size_t at) {
        // The bytes are widened to unsigned 32 bits before shifting, so a high byte of 0x80 or
        // more would not shift into the sign of an int.
        return static_cast<std::uint32_t>(header[at]) |
               static_cast<std::uint32_t>(header[at + 1]) << 8 |
               static_cast<std::uint32_t>(header[at + 2]) << 16 |
               static_cast<std::uint32_t>(header[at + 3]) << 24;
    };
    // 357913935 frames x 6 bytes = 2147483610. The RIFF size adds 36 and gives 2147483646, one
    // below the largest signed 32-bit value.
    EXPECT_EQ(read32(40), 2147483610u);
    EXPECT_EQ(read32(4), 2147483646u);
}

TEST(ToneFile, ExistingFileIsKeptUnlessForced) {
    ScratchFolder folder;
    const std::string path = folder.file("taken.wav");
    writeText(path, "earlier file");

    const RunResult refused = runCaptured({"--seconds", "0.1", path});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "vorelspin-tone: " + path + " already exists; use --force to overwrite it\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(readText(path), "earlier file");
    // A single entry also shows that the refused run left no temporary file behind.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"taken.wav"});

    const RunResult forced = runCaptured({"--force", "--seconds", "0.1", path});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // 0.1 s at 48000 Hz is 4800 frames of 6 bytes. The exact size of 28844 bytes also shows that
    // the earlier text was replaced and not added to.
    EXPECT_EQ(readBytes(path).size(), 44u + 4800u * 6u);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"taken.wav"});
}

// A player's FIFO gets the very bytes of the file, without --force, and the
// line that describes the tone stays out of it, on standard error.
TEST(ToneFile, AFifoGetsTheBytesOfTheFileWithoutForce) {
    ScratchFolder folder;
    // Both runs share these options, so the file written first serves as the reference for the
    // FIFO.
    const std::vector<std::string> tone = {"--seconds", "0.5", "--variation", "4:0.1"};
    std::vector<std::string> toFile = tone;
    toFile.push_back(folder.file("tone.wav"));
    ASSERT_EQ(runCaptured(toFile).status, 0);

    const std::string fifo = folder.file("player");
    // The reader is set up before the run because opening a FIFO for writing normally waits until
    // some reader has it open.
    vorelspin::testing::FifoReader player(fifo);
    std::vector<std::string> toFifo = tone;
    toFifo.push_back(fifo);
    const RunResult piped = runCaptured(toFifo);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "");
    // rfind with start position 0 matches at the beginning or not at all, so this is a prefix
    // test.
    EXPECT_EQ(piped.err.rfind("vorelspin-tone: wrote " + fifo + ": 48000 Hz", 0), 0u)
        << piped.err;
    EXPECT_EQ(player.take(), readText(folder.file("tone.wav")));
    // A rename onto the path would have put a regular file in place of the FIFO. The two entries
    // counted next are tone.wav and player, so no temporary is left.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(folder.entries().size(), 2u);
}

TEST(ToneFile, UncreatableFileIsAnIoErrorNamingFileAndCause) {
    ScratchFolder folder;
    // The folder named missing does not exist, and the empty listing at the end shows that the run
    // did not create it.
    const std::string path = folder.file("missing/tone.wav");
    const RunResult result = runCaptured({"--seconds", "0.1", path});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(path), std::string::npos) << result.err;
    // The expected text is taken from strerror at run time because its wording depends on the
    // platform.
    EXPECT_NE(result.err.find(std::strerror(ENOENT)), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(folder.entries().empty());
}

TEST(ToneFile, FailedRenameLeavesNoTemporaryAndTheTargetUntouched) {
    // A non-empty folder cannot be replaced by a file even with --force, which
    // fails the run after the whole temporary file has been written.
    ScratchFolder folder;
    const std::string path = folder.file("occupied.wav");
    fs::create_directory(path);
    writeText(path + "/inside", "still here");

    const RunResult result = runCaptured({"--force", "--seconds", "0.1", path});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(path), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"occupied.wav"});
    EXPECT_EQ(readText(path + "/inside"), "still here");
}

}  // namespace
}  // namespace vorelspin::tone::testing
