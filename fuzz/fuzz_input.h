// How a fuzzer-made input becomes one run: the first two bytes choose the two
// console answers, the rest is the WAV file. Shared by both fuzz targets.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vorelspin::fuzz {

inline constexpr std::size_t kPrefixBytes = 2;

// Bit 4 of the first byte: put a PolarFooter beside the program.
inline constexpr std::uint8_t kFooterFlag = 0x10;

// Answers a user could type: numbers in and around every range the run
// checks, infinities and not-a-number, text, and the end of input (empty entry).
inline const char* const kAnswers[16] = {
    "",   "0",   "0.000125", "0.5",  "1",     "5",      "10.05", "67000",
    "-1", "nan", "inf",      "-inf", "1e300", "-1e300", "abc",   "4294967296",
};

struct FuzzInput {
    std::string answers;  // both answers, each on its own line, up to the first end of input
    bool footerPresent = false;
    const std::uint8_t* wav = nullptr;
    std::size_t wavSize = 0;
};

inline FuzzInput splitFuzzInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input;
    const std::uint8_t first = size > 0 ? data[0] : 0;
    const std::uint8_t second = size > 1 ? data[1] : 0;
    input.footerPresent = (first & kFooterFlag) != 0;
    for (const std::uint8_t selector : {first, second}) {
        const std::string answer = kAnswers[selector & 0x0F];
        if (answer.empty()) {
            break;
        }
        input.answers += answer + "\n";
    }
    input.wav = size > kPrefixBytes ? data + kPrefixBytes : data;
    input.wavSize = size > kPrefixBytes ? size - kPrefixBytes : 0;
    return input;
}

// A console input stream that yields `answers` and then the end of input.
// fmemopen cannot open an empty buffer on every libc, so no answers at all
// read from /dev/null.
inline std::FILE* openAnswers(std::string& answers) {
    if (answers.empty()) {
        return std::fopen("/dev/null", "r");
    }
    return fmemopen(answers.data(), answers.size(), "r");
}

// A broken invariant is a finding: abort so that libFuzzer keeps the input.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// A file of this process's own in the run's temporary folder, for a target
// that hands its input to a reader of files.
inline std::string scratchFilePath(const std::string& stem) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/" + stem + "-" +
           std::to_string(getpid()) + ".wav";
}

inline bool writeWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace vorelspin::fuzz
