// Shared helpers for the vorelspin-tone tests: a scratch folder, a captured
// run, and an independent reading of the files the tool writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tone/tone_writer.h"

namespace vorelspin::tone::testing {

namespace fs = std::filesystem;

// A fresh folder per test, removed with everything in it afterwards.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::random_device entropy;
        // Two random values are joined in the name because create_directories also succeeds on a
        // folder that is already there, so a fresh folder depends on the name being new.
        path_ = fs::temp_directory_path() /
                ("vorelspin-tone-test-" + std::to_string(entropy()) + std::to_string(entropy()));
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        // The error_code overload reports a failed removal instead of throwing; an exception
        // leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would share the path, and the first of the two to be destroyed would remove the
    // folder under the other.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Directory order is unspecified, so callers compare at most one name or just the count.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

  private:
    fs::path path_;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline RunResult runCaptured(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    RunResult result;
    result.status = runTone(arguments, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

inline std::string firstLine(const std::string& text) {
    // Without a newline find gives npos and the whole text is returned.
    return text.substr(0, text.find('\n'));
}

inline std::vector<unsigned char> readBytes(const std::string& path) {
    // A file that cannot be opened reads as an empty vector, so callers see a wrong size and not
    // an exception.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes one channel of the payload after a 44-byte header.
inline std::vector<std::int32_t> channelSamples(const std::vector<unsigned char>& file, int bits,
                                                int channel) {
    const std::size_t width = static_cast<std::size_t>(bits / 8);
    std::vector<std::int32_t> samples;
    // In a 24-bit file channel 1 starts at byte 47 and moves on by 6, past the other channel's
    // sample. A cut-off last sample is left out.
    for (std::size_t at = 44 + static_cast<std::size_t>(channel) * width; at + width <= file.size();
         at += 2 * width) {
        std::int64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value |= static_cast<std::int64_t>(file[at + i]) << (8 * i);
        }
        // Two's complement by arithmetic: the 16-bit bytes 01 80 give 32769, which is at or above
        // 32768, so the sample is 32769 - 65536 = -32767.
        const std::int64_t signBit = std::int64_t{1} << (8 * width - 1);
        samples.push_back(
            static_cast<std::int32_t>(value >= signBit ? value - 2 * signBit : value));
    }
    return samples;
}

// Times in seconds of the rising zero crossings, linearly interpolated.
inline std::vector<double> risingCrossings(const std::vector<std::int32_t>& samples, double rate) {
    std::vector<double> times;
    for (std::size_t n = 1; n < samples.size(); ++n) {
        const double before = samples[n - 1];
        const double after = samples[n];
        // A sample of exactly 0 after a negative one counts as the crossing and, as the next pair
        // starts at 0, is not counted again.
        if (before < 0.0 && after >= 0.0) {
            // From -3 to 1 the fraction is -3 / -4 = 0.75 of the step after sample n - 1.
            times.push_back((static_cast<double>(n - 1) + before / (before - after)) / rate);
        }
    }
    return times;
}

}  // namespace vorelspin::tone::testing
