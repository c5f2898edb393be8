// The --live word: which source it names, and the message for one this
// build cannot open.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "meter/capture/capture_source.h"
#include "support/memory_bytes.h"
#include "support/wav_files.h"

namespace vorelspin::meter::testing {
namespace {

// Checks how the word given for a live source is sorted: unknown words, known interfaces absent
// from this build, and a stream that is stopped while audio remains. What to expect depends on the
// build, so built() asks captureInterfaces() and the second test leaves out the interfaces that
// are present. The stop test reads from memory and needs no device.
bool built(const std::string& interface) {
    const std::vector<std::string> interfaces = captureInterfaces();
    return std::find(interfaces.begin(), interfaces.end(), interface) != interfaces.end();
}

TEST(OpenCaptureSource, AnUnknownSourceIsRefusedNamingTheKindsThereAre) {
    // Near misses count as unknown: "alsa" lacks its colon, "wasapi:" its number, "wasapi:2x" has
    // a trailing letter, and case matters.
    for (const std::string source : {"", "pulse:default", "alsa", "wasapi:", "wasapi:x",
                                     "wasapi:-1", "wasapi:2x", "WASAPI", "wasapi2", "--"}) {
        SCOPED_TRACE(source);
        const Result<std::unique_ptr<CaptureSource>> opened = openCaptureSource(source, {});
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.failure().kind, FailureKind::unreadable);
        EXPECT_EQ(opened.failure().message,
                  "unknown live source '" + source + "': use -, alsa:DEVICE or wasapi[:N]");
    }
}

TEST(OpenCaptureSource, AnInterfaceNotBuiltInSaysSo) {
    const struct {
        const char* interface;
        const char* source;
        const char* message;
    } cases[] = {
        {"ALSA", "alsa:default", "ALSA capture was not built into this vorelspin-meter"},
        {"ALSA", "alsa:", "ALSA capture was not built into this vorelspin-meter"},
        {"WASAPI", "wasapi:0", "WASAPI capture is built only into the Windows vorelspin-meter"},
        {"WASAPI", "wasapi", "WASAPI capture is built only into the Windows vorelspin-meter"},
    };
    // Counts the rows really tried, since each interface built in takes two away. Off Windows the
    // two WASAPI rows must remain.
    int checked = 0;
    for (const auto& c : cases) {
        if (built(c.interface)) {
            continue;
        }
        SCOPED_TRACE(c.source);
        const Result<std::unique_ptr<CaptureSource>> opened = openCaptureSource(c.source, {});
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.failure().message, c.message);
        ++checked;
    }
#ifndef _WIN32
    EXPECT_GE(checked, 2) << "WASAPI is Windows only";
#endif
}

// The stop cannot be taken back: this test runs last in its process (ctest
// gives each test one of its own).
TEST(CaptureStop, AStopRequestEndsAReadThatHasMoreToGive) {
    // The 200 bytes of audio far exceed the 8-byte block of the first read, so the empty second
    // read comes from the stop, not from the end of the stream.
    Bytes stream = wavFile({formatChunk(FormatFields{}), dataChunk(Bytes(200, 1))});
    Result<std::unique_ptr<CaptureSource>> opened = openMemoryStream(stream, 10);
    ASSERT_TRUE(opened) << opened.failure().message;
    std::vector<unsigned char> block(8);
    Result<std::size_t> read = opened.value()->read(block, 4);
    ASSERT_TRUE(read);
    EXPECT_GT(read.value(), 0U);
    EXPECT_FALSE(captureStopRequested());
    requestCaptureStop();
    EXPECT_TRUE(captureStopRequested());
    read = opened.value()->read(block, 4);
    // A stop is no failure: the read succeeds with 0 frames.
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), 0U);
}

}  // namespace
}  // namespace vorelspin::meter::testing
