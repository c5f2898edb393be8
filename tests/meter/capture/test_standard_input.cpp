// "-" through the real standard input: a pipe put in place of descriptor 0,
// written by a thread as a recorder writes it, read with read(2); and a stop
// that ends a wait while no bytes come.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <chrono>
#include <thread>

#include "meter/capture/capture_source.h"
#include "support/memory_bytes.h"
#include "support/wav_files.h"

namespace vorelspin::meter::testing {
namespace {

// Descriptor 0 replaced by a pipe's reading end for the fixture's life.
class PipedStandardInput : public ::testing::Test {
  protected:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        savedInput_ = ::dup(0);
        ASSERT_GE(savedInput_, 0);
        ASSERT_EQ(::dup2(ends[0], 0), 0);
        ::close(ends[0]);
        writer_ = ends[1];
    }
    void TearDown() override {
        closeWriter();
        ::dup2(savedInput_, 0);
        ::close(savedInput_);
    }
    void write(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(writer_, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(wrote, 0);
            done += static_cast<std::size_t>(wrote);
        }
    }
    void closeWriter() {
        if (writer_ >= 0) {
            ::close(writer_);
            writer_ = -1;
        }
    }

  private:
    int savedInput_ = -1;
    int writer_ = -1;
};

Bytes stereoStream(const Bytes& audio) {
    FormatFields fields;
    fields.channels = 2;
    Chunk data = dataChunk(audio);
    data.sizeField = 0xFFFFFFFF;
    return wavFile({formatChunk(fields), data}, "RIFF", 0xFFFFFFFF);
}

TEST_F(PipedStandardInput, AStreamWrittenInBurstsIsReadWhole) {
    Bytes audio(4 * 20000);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        audio[i] = static_cast<std::uint8_t>(i * 31 % 256);
    }
    const Bytes stream = stereoStream(audio);
    // More than a pipe holds, in bursts that split the header and frames.
    std::thread writer([&] {
        for (std::size_t done = 0; done < stream.size();) {
            const std::size_t count = std::min<std::size_t>(4099, stream.size() - done);
            write(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(done),
                        stream.begin() + static_cast<std::ptrdiff_t>(done + count)));
            done += count;
        }
        closeWriter();
    });
    Result<std::unique_ptr<CaptureSource>> opened = openCaptureSource("-", {});
    ASSERT_TRUE(opened) << opened.failure().message;
    EXPECT_EQ(opened.value()->name(), "standard input");
    const CapturedBytes captured = readWholeSource(*opened.value(), 1000);
    writer.join();
    EXPECT_FALSE(captured.failure);
    EXPECT_EQ(captured.data, audio);
}

// The stop cannot be taken back: this test needs a process of its own, as
// ctest gives it.
TEST_F(PipedStandardInput, AStopEndsAWaitForBytesThatDoNotCome) {
    write(stereoStream({}));
    Result<std::unique_ptr<CaptureSource>> opened = openCaptureSource("-", {});
    ASSERT_TRUE(opened) << opened.failure().message;
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        requestCaptureStop();
    });
    const auto start = std::chrono::steady_clock::now();
    std::vector<unsigned char> block(400);
    const Result<std::size_t> read = opened.value()->read(block, 100);
    const auto waited = std::chrono::steady_clock::now() - start;
    stopper.join();
    ASSERT_TRUE(read) << read.failure().message;
    EXPECT_EQ(read.value(), 0U);
    // 200 ms until the stop, then at most one wait of 100 ms, with room for
    // a loaded machine.
    EXPECT_LT(waited, std::chrono::milliseconds(1200));
}

}  // namespace
}  // namespace vorelspin::meter::testing
#endif
