// The header reader on its own: the report it prints field by field, the
// duration it stores, and what it does with files that cannot be read.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "input/wav_header.h"
#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

struct HeaderRead {
    TempDir folder;
    CapturedConsole console;
    AnalysisWorkspace workspace;
    std::string text;

    explicit HeaderRead(const Bytes& file) {
        writeFile(folder / "input.wav", file);
        readFrom(folder / "input.wav");
    }
    explicit HeaderRead(const std::function<void(const std::filesystem::path&)>& make) {
        make(folder / "input.wav");
        readFrom(folder / "input.wav");
    }
    void readFrom(const std::filesystem::path& path) {
        console.attach(workspace);
        workspace.inputPath = path.string();
        readWavHeader(workspace);
        text = console.text();
    }
};

Bytes headerWith(const std::function<void(HeaderFields&)>& change) {
    HeaderFields fields;
    change(fields);
    return headerBytes(fields);
}

TEST(WavHeader, CanonicalHeaderIsReportedFieldByField) {
    const HeaderRead read(headerBytes(HeaderFields{}));
    EXPECT_EQ(read.text, kCanonicalHeaderReport);
    EXPECT_EQ(read.workspace.fileDuration, 10.0);
    EXPECT_EQ(read.workspace.pairRate, 44100);
    EXPECT_EQ(read.workspace.header.bytesPerSample, 2);
    EXPECT_EQ(read.workspace.stop, RunStop::none);
    EXPECT_EQ(read.workspace.inputStream, nullptr) << "the reader closes the input";
}

// Each row: a header, the lines its report must hold (in order), whether it
// is identified, and the duration it stores.
TEST(WavHeader, FieldsAreReportedAsTheFileHoldsThem) {
    Bytes shifted = headerWith([](HeaderFields& f) { f.subchunk1Size = 18; });
    shifted.insert(shifted.begin() + 36, {'x', 'y'});
    const Bytes canonical = headerBytes(HeaderFields{});
    struct HeaderCase {
        const char* name;
        Bytes file;
        std::vector<std::string> lines;
        bool identified;
        double duration;  // NaN: not a number
    };
    const double nan = std::nan("");
    const HeaderCase cases[] = {
        {"mono has its own rate line",
         headerWith([](HeaderFields& f) { f.numberOfChannels = 1; }),
         {"Number of Channels = 1\n", "MONO Samples per sec = 44100\n"},
         true,
         10.0},
        {"upper-case DATA is not data",
         headerWith([](HeaderFields& f) { f.subchunk2ID = "DATA"; }),
         {"Subchunk2ID = DATA\n", "Not identified as WAV data!\n"},
         false,
         0.0},
        // The two extra bytes, then the first two letters of "data"; the size
        // field then holds "ta" and the low half of the real size.
        {"an 18-byte format chunk shifts the data chunk",
         shifted,
         {"Subchunk2ID = xyda\n"
          "Subchunk2Size = -358588044 [Number of Data payload bytes]\n\n"
          "Not identified as WAV data!\n"},
         false,
         0.0},
        {"a NUL shortens the printed identifier",
         headerWith([](HeaderFields& f) { f.chunkID = std::string("R\0FF", 4); }),
         {"ChunkID = R\nChunk Size = 1764036\n", "WAV data start located OK\n"},
         true,
         10.0},
        {"a size with its top bit set is negative",
         headerWith([](HeaderFields& f) { f.subchunk2Size = 0x80000000u; }),
         {"Subchunk2Size = -2147483648 [Number of Data payload bytes]\n",
          "Duration = -12173.9436 sec\n\n"},
         true,
         -2147483648.0 / 176400.0},
        {"Byte Rate 0 gives an infinite duration",
         headerWith([](HeaderFields& f) { f.byteRate = 0; }),
         {"Duration =    inf sec\n\n"},
         true,
         HUGE_VAL},
        {"Byte Rate 0 and no payload give not a number",
         headerWith([](HeaderFields& f) {
             f.byteRate = 0;
             f.subchunk2Size = 0;
         }),
         {"Duration =   -nan sec\n\n"},
         true,
         nan},
        // Missing bytes read as 0: the last letter of "data" never arrives.
        {"a file cut at byte 39",
         Bytes(canonical.begin(), canonical.begin() + 39),
         {"Subchunk2ID = dat\nSubchunk2Size = 0 ", "Not identified as WAV data!\n"},
         false,
         0.0},
        {"an empty file",
         {},
         {"ChunkID = \nChunk Size = 0\n", "Subchunk2ID = \n", "Not identified as WAV data!\n"},
         false,
         0.0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HeaderRead read(c.file);
        expectInOrder(read.text, c.lines);
        EXPECT_EQ(read.text.find("WAV data start located OK") != std::string::npos, c.identified);
        EXPECT_EQ(read.workspace.pairRate, c.identified ? 44100 : 0);
        if (std::isnan(c.duration)) {
            EXPECT_TRUE(std::isnan(read.workspace.fileDuration));
        } else {
            EXPECT_EQ(read.workspace.fileDuration, c.duration);
        }
        EXPECT_EQ(read.workspace.stop, RunStop::none) << "a header is reported, never refused here";
        EXPECT_FALSE(read.workspace.fileOperationFailed);
    }
}

// A file that cannot be opened or read gets one line instead of the report,
// and the run ends as failed.
TEST(WavHeader, InputThatCannotBeReadEndsTheRun) {
    const HeaderRead missing([](const std::filesystem::path&) {});
    EXPECT_EQ(missing.text,
              "Cannot open " + missing.workspace.inputPath + ": No such file or directory\n");
    const HeaderRead folder(
        [](const std::filesystem::path& path) { std::filesystem::create_directory(path); });
    EXPECT_EQ(folder.text, "Cannot read " + folder.workspace.inputPath + ": Is a directory\n");
    for (const HeaderRead* read : {&missing, &folder}) {
        EXPECT_TRUE(read->workspace.fileOperationFailed);
        EXPECT_EQ(read->workspace.stop, RunStop::noAnalysis);
        EXPECT_EQ(read->workspace.inputStream, nullptr);
    }
}

}  // namespace
}  // namespace vorelspin::testing
