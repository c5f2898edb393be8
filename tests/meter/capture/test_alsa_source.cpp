// ALSA capture through the real library: ALSA's `file` plugin, defined in an
// asoundrc of the test's own (found through HOME, as ALSA looks for
// ~/.asoundrc), plays a file of samples as a capture device over the `null`
// device. The frames the meter captures must be the file's, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "meter/capture/capture_source.h"
#include "support/memory_bytes.h"

namespace vorelspin::meter::testing {
namespace {

// Plays a known tone through an ALSA device defined in a private configuration and checks what the
// meter captures from it, what it refuses and what it lists. SetUp writes the configuration and
// points HOME at it before a test calls the capture functions, and it ends the test early when
// captureInterfaces() does not name ALSA. The tone test fills the samples file first, then opens
// the device and reads until it holds as many bytes as it wrote. The mono device in the same
// configuration serves the refusals and one successful open.
bool alsaBuiltIn() {
    for (const std::string& interface : captureInterfaces()) {
        if (interface == "ALSA") {
            return true;
        }
    }
    return false;
}

// Holds only when CI is exactly "true"; "1" or "TRUE" counts as a developer's machine. The null
// check comes first because a std::string cannot be built from a null pointer.
bool underCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// 997 Hz at 48000 Hz, stereo, the right channel a quarter period behind, as
// S32_LE codes of 0.5 full scale: the exact sines, rounded once.
std::vector<unsigned char> toneS32(std::size_t frames) {
    std::vector<unsigned char> bytes;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < 2; ++channel) {
            // Taken from the frame index, not added up, so rounding does not build up over the
            // tone. At frame 0 the left channel's phase is 0 and its code 0; the right's is -pi/2,
            // so -1073741823.5 rounds away from zero to -1073741824.
            const double phase =
                2.0 * std::numbers::pi * 997.0 * static_cast<double>(frame) / 48000.0 -
                channel * std::numbers::pi / 2.0;
            const auto code =
                static_cast<std::int32_t>(std::lround(0.5 * std::sin(phase) * 2147483647.0));
            // Shifted as unsigned, lowest byte first: -1073741824 is the pattern 0xC0000000 and
            // goes out as 00 00 00 C0.
            const auto pattern = static_cast<std::uint32_t>(code);
            for (int shift = 0; shift < 32; shift += 8) {
                bytes.push_back(static_cast<unsigned char>((pattern >> shift) & 0xFF));
            }
        }
    }
    return bytes;
}

class AlsaFilePlugin : public ::testing::Test {
  protected:
    void SetUp() override {
        // A missing ALSA fails under CI and skips elsewhere. Both macros return from SetUp, so the
        // test body does not run, but TearDown still does, with home_ empty.
        if (!alsaBuiltIn()) {
            if (underCi()) {
                FAIL() << "ALSA capture was not built in (install libasound2-dev)";
            }
            GTEST_SKIP() << "ALSA capture was not built in: libasound2-dev was not found";
        }
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        home_ = std::filesystem::temp_directory_path() /
                ("vorelspin-alsa-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_);
        samples_ = home_ / "tone.raw";
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before HOME points to it.
        std::ofstream(home_ / ".asoundrc")
            << "pcm.vorelspin_tone {\n"
               "    type file\n"
               "    slave.pcm \"null\"\n"
               "    file \"/dev/null\"\n"
               "    infile \""
            << samples_.string()
            << "\"\n"
               "    format \"raw\"\n"
               "    hint { show on description \"Vorelspin test tone\" }\n"
               "}\n"
               // One channel only: a device that cannot give what is asked.
               "pcm.vorelspin_mono {\n"
               "    type multi\n"
               "    slaves.a.pcm \"null\"\n"
               "    slaves.a.channels 1\n"
               "    bindings.0 { slave a channel 0 }\n"
               "}\n";
        // Read by ALSA when it first loads its configuration.
        ::setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        // With an error code remove_all reports instead of throwing, so a failed cleanup does not
        // fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    void writeSamples(const std::vector<unsigned char>& bytes) {
        // Replaces what the file held and closes it within the statement, so the bytes are on disk
        // when the device is opened next.
        std::ofstream(samples_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path home_;
    std::filesystem::path samples_;
};

TEST_F(AlsaFilePlugin, TheCapturedFramesAreTheDevicesSamples) {
    constexpr std::size_t kFrames = 48000;
    const std::vector<unsigned char> tone = toneS32(kFrames);
    writeSamples(tone);
    Result<std::unique_ptr<CaptureSource>> opened = openCaptureSource("alsa:vorelspin_tone", {});
    ASSERT_TRUE(opened) << opened.failure().message;
    CaptureSource& source = *opened.value();
    EXPECT_EQ(source.name(), "alsa:vorelspin_tone");
    EXPECT_EQ(source.format().format.description, "PCM 32-bit, 2 channels, 48000 Hz (extensible)");
    std::vector<unsigned char> captured;
    // Room for 2400 frames of 8 bytes (two channels of 4 bytes), 50 ms at 48000 Hz; twenty full
    // blocks make up the tone's 384000 bytes.
    std::vector<unsigned char> block(2400 * 8);
    while (captured.size() < tone.size()) {
        Result<std::size_t> read = source.read(block, 2400);
        ASSERT_TRUE(read) << read.failure().message;
        // A read of 0 frames would leave the loop running for ever, so it ends the test.
        ASSERT_GT(read.value(), 0U);
        // read() counts frames, not bytes, and may fill less than the block; what lies beyond the
        // count is not copied.
        captured.insert(captured.end(), block.begin(),
                        block.begin() + static_cast<std::ptrdiff_t>(read.value() * 8));
    }
    // The last read may run past the tone. The loop ends with at least tone.size() bytes, so this
    // can only cut, not pad out missing audio.
    captured.resize(tone.size());
    EXPECT_EQ(captured, tone);
}

TEST_F(AlsaFilePlugin, ADeviceThatCannotBeHadIsRefusedSayingWhy) {
    // The two mono rows differ in the request alone: an empty one is refused for 2 channels, so
    // stereo is what is asked for when no count is given.
    const struct {
        const char* source;
        CaptureRequest request;
        std::string message;
    } cases[] = {
        {"alsa:vorelspin_nosuch",
         {},
         "alsa:vorelspin_nosuch: cannot be opened for capture: No such file or directory "
         "(--list-devices lists the devices there are)"},
        {"alsa:vorelspin_mono", {}, "alsa:vorelspin_mono: cannot capture 2 channels: it offers 1"},
        {"alsa:vorelspin_mono",
         {std::nullopt, 6},
         "alsa:vorelspin_mono: cannot capture 6 channels: it offers 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Result<std::unique_ptr<CaptureSource>> opened =
            openCaptureSource(c.source, c.request);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.failure().kind, FailureKind::unreadable);
        EXPECT_EQ(opened.failure().message, c.message);
    }
    // What the device can give is taken: one channel at the rate asked.
    writeSamples(std::vector<unsigned char>(4096));
    Result<std::unique_ptr<CaptureSource>> mono =
        openCaptureSource("alsa:vorelspin_mono", {96000, 1});
    ASSERT_TRUE(mono) << mono.failure().message;
    EXPECT_EQ(mono.value()->format().format.sampleRate, 96000U);
    EXPECT_EQ(mono.value()->format().format.channelCount, 1);
}

TEST_F(AlsaFilePlugin, TheDeviceListNamesTheConfiguredDeviceWithItsDescription) {
    const Result<std::vector<CaptureDevice>> devices = listCaptureDevices();
    ASSERT_TRUE(devices) << devices.failure().message;
    // Other devices may be listed too, so the description is checked on the match and the flag
    // afterwards; without the flag, a list lacking the device would pass.
    bool listed = false;
    for (const CaptureDevice& device : devices.value()) {
        if (device.source == "alsa:vorelspin_tone") {
            listed = true;
            EXPECT_EQ(device.description, "Vorelspin test tone");
        }
    }
    EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace vorelspin::meter::testing
