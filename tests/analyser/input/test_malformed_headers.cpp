// Malformed headers made real from outside the program: the classes that no
// other suite shows, each ending in its defined answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/block_loader.h"
#include "input/wav_header.h"
#include "run/stages.h"
#include "run/start_time.h"
#include "support/fixtures.h"

namespace vorelspin::testing {
namespace {

namespace fs = std::filesystem;

// Malformed headers. The classes that other suites do not already show: each
// row is a header fault, the start answer and what the run must answer. Every
// one of them ends without an analysis (status 2): a header is never an error
// of the program, only a file it cannot analyse.

struct MalformedCase {
    const char* name;
    std::function<void(HeaderFields&)> damage;
    std::size_t fileBytes;  // the file cut, or padded with silence, to this length; 0: the header
    const char* answers;
    std::vector<std::string> answer;  // fragments, in order
};

TEST(MalformedHeader, EachClassGetsItsDefinedAnswer) {
    const MalformedCase cases[] = {
        // Zero divisors.
        {"no channels: no frame to read",
         [](HeaderFields& h) { h.numberOfChannels = 0; },
         0,
         "1\n",
         {"Number of Channels = 0\n", "Sample pairs per sec = 8000\n",
          "Start sample pair 8000 = At Byte 32000\n",
          "\nCannot analyse audio format 1 with 0 channels of 0 bytes!\n\nDone!\n"}},
        {"Block Align 0: frames of no bytes",
         [](HeaderFields& h) { h.blockAlign = 0; },
         44 + 12 * 32000,
         "5\n",
         {"Block Align = 0\n\n", "Start sample pair 40000 = At Byte 0\n",
          "\nCannot analyse audio format 1 with 2 channels of 0 bytes!\n\nDone!\n"}},
        {"Sample Rate 0: no pair rate, refused before any buffer",
         [](HeaderFields& h) { h.sampleRate = 0; },
         0,
         "1\n",
         // 1 / 0 pairs per second is infinite, and 0 pairs of it not a number.
         {"sample interval =       inf microsec\n", "block size = 0  Duration =   -nan sec\n",
          "Start sample pair 0 = At Byte 0\n"
          "\nCannot analyse 0 samples per sec with 2 bytes per sample!\n\nDone!\n"}},
        {"Byte Rate 0 without payload: a duration that is not a number bounds nothing",
         [](HeaderFields& h) {
             h.byteRate = 0;
             h.subchunk2Size = 0;
         },
         0,
         "1\n",
         {"Duration =   -nan sec\n\n", "Start sample pair 8000 = At Byte 32000\n",
          "Block size read = 0\n", "\nNo test tone found in this block!\n\nDone!\n"}},
        // Fields read as signed, and products beyond 32 bits.
        {"Sample Rate with the top bit set is negative; its offset does not fit",
         [](HeaderFields& h) { h.sampleRate = 0x80000000u; },
         0,
         "1\n",
         {"Sample Rate = -2147483648 Samples per sec\n", "Sample pairs per sec = -2147483648\n",
          // Ten times -2^31 wraps to 0 pairs.
          "block size = 0  Duration =  -0.00 sec\n",
          "\nRequested start time    1.00\n\nTime requested goes beyond end of file!\n\nDone!\n"}},
        {"Sample Rate x start x Block Align beyond 32 bits is beyond the end",
         [](HeaderFields& h) {
             h.sampleRate = 768000;
             h.blockAlign = 65535;
             h.byteRate = 1;
             h.subchunk2Size = 0x7FFFFFFFu;
         },
         0,
         // Pair 76,800,000 fits; its byte offset, 5.03e12, does not.
         "100\n",
         {"Duration = 2147483647.0000 sec\n\n",
          "\nRequested start time  100.00\n\nTime requested goes beyond end of file!\n\nDone!\n"}},
        {"Bits per sample 65535: more bits than the frame's samples hold",
         [](HeaderFields& h) {
             h.sampleRate = 44100;
             h.byteRate = 176400;
             h.subchunk2Size = 20 * 176400;
             h.bitsPerSample = 65535;
         },
         0,
         "1\n",
         {"Bits per sample = 65535\nBytes per sample = 8191\n\n",
          "Start sample pair 44100 = At Byte 176400\n"
          "\nCannot analyse audio format 1 with 2 channels of 2 bytes!\n\nDone!\n"}},
        // Sizes and identifiers that lie.
        {"identifiers and sizes before byte 36 are not checked",
         [](HeaderFields& h) {
             h.chunkID = "RIFX";
             h.chunkSize = 7;
             h.format = "AVI ";
             h.subchunk1ID = "junk";
             h.subchunk1Size = 40;
             h.audioFormat = 3;
         },
         0,
         "1\n",
         {"ChunkID = RIFX\nChunk Size = 7\nFormat = AVI \n\n", "AudioFormat = 3 ",
          "WAV data start located OK\nSample pairs per sec = 8000\nDuration = 20.0000 sec\n\n",
          "Start sample pair 8000 = At Byte 32000\n"}},
        // Cut off inside the header: the missing bytes read as 0.
        {"cut inside Subchunk2Size: the size keeps the bytes that are there",
         [](HeaderFields&) {},
         42,
         "1\n",
         // 640,000 is 00 C4 09 00; the first two bytes make 50,176.
         {"Subchunk2ID = data\nSubchunk2Size = 50176 [Number of Data payload bytes]\n\n",
          "Duration = 1.5680 sec\n\n", "\nTime requested goes beyond end of file!\n\nDone!\n"}},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderFields fields = stereoHeader(8000, 16, 20.0);
        c.damage(fields);
        Bytes file = headerBytes(fields);
        if (c.fileBytes > 0) {
            file.resize(c.fileBytes, 0);
        }
        const ProgramFolder setup(file);
        const RunResult run = setup.runInProcess(c.answers);
        EXPECT_EQ(run.exitStatus, 2);
        expectInOrder(run.console, c.answer);
        EXPECT_FALSE(fs::exists(setup.results));
    }
}

}  // namespace
}  // namespace vorelspin::testing
