// vorelspin-meter-floor [--tone HZ] RECORDING: the work no frequency
// demodulator of the meter can skip, as a process of its own. It reads the
// whole recording, decodes every sample of every channel and mixes each
// channel's samples with a complex oscillator at the tone, and nothing else.
// Timed against the meter on the same file, process against process
// (bench/run-process-pairs meter), it shows what the meter costs beyond it,
// start-up and exit included.
//
// The mix is the cheapest correct one: the oscillator turns a group of eight
// samples at a time, each sample of the group mixed with the group's start
// times a power of the step (products that do not wait on each other), and
// its length is restored every 8192 samples. Each channel has its own
// oscillator, as the meter measures each channel at its own tone. The mixed
// samples are summed and the sums printed, so that the compiler must compute
// every one of them.
//
// It reads PCM WAV files of 16 or 24 bits (vorelspin-tone's), of any channel
// count; the header is checked only as far as the floor needs.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kGroup = 8;
constexpr std::size_t kGroupsPerNormalisation = 8192 / kGroup;
// Frames decoded per read: a few hundred KiB, as the meter's reader reads.
constexpr std::size_t kFramesPerRead = 1 << 15;
constexpr int kMaxChannels = 64;

struct PcmLayout {
    int channels = 0;
    int bytesPerSample = 0;
    double sampleRate = 0.0;
    std::uint64_t dataBytes = 0;
};

std::uint32_t littleEndian(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// Walks the chunks up to "data", leaving the file at its first byte.
bool readLayout(std::FILE* file, PcmLayout& layout) {
    unsigned char riff[12];
    if (std::fread(riff, 1, 12, file) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return false;
    }
    unsigned char header[8];
    while (std::fread(header, 1, 8, file) == 8) {
        const std::uint32_t size = littleEndian(header + 4, 4);
        if (std::memcmp(header, "data", 4) == 0) {
            layout.dataBytes = size;
            return layout.channels > 0;
        }
        if (std::memcmp(header, "fmt ", 4) == 0 && size >= 16 && size <= 64) {
            unsigned char fmt[64];
            if (std::fread(fmt, 1, size, file) != size) {
                return false;
            }
            const std::uint32_t bits = littleEndian(fmt + 14, 2);
            layout.channels = static_cast<int>(littleEndian(fmt + 2, 2));
            layout.sampleRate = littleEndian(fmt + 4, 4);
            layout.bytesPerSample = static_cast<int>(bits / 8);
            if (littleEndian(fmt, 2) != 1 || (bits != 16 && bits != 24) ||
                layout.channels > kMaxChannels || layout.sampleRate <= 0.0) {
                return false;
            }
            if (size % 2 == 1 && std::fgetc(file) == EOF) {
                return false;
            }
        } else if (std::fseek(file, static_cast<long>(size + size % 2), SEEK_CUR) != 0) {
            return false;
        }
    }
    return false;
}

void decode(const unsigned char* bytes, std::size_t samples, int bytesPerSample, double* out) {
    if (bytesPerSample == 2) {
        for (std::size_t i = 0; i < samples; ++i) {
            const auto value = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            out[i] = value * (1.0 / 32768.0);
        }
        return;
    }
    for (std::size_t i = 0; i < samples; ++i) {
        const unsigned char* b = bytes + 3 * i;
        // The top byte into the top of 32 bits, then an arithmetic shift back.
        const auto value = static_cast<std::int32_t>((static_cast<std::uint32_t>(b[0]) << 8) |
                                                     (static_cast<std::uint32_t>(b[1]) << 16) |
                                                     (static_cast<std::uint32_t>(b[2]) << 24));
        out[i] = (value >> 8) * (1.0 / 8388608.0);
    }
}

class Mixer {
  public:
    Mixer(double sampleRate, double toneHz) {
        const double step = -2.0 * std::numbers::pi * toneHz / sampleRate;
        for (std::size_t k = 0; k < kGroup; ++k) {
            stepRe_[k] = std::cos(step * static_cast<double>(k));
            stepIm_[k] = std::sin(step * static_cast<double>(k));
        }
        groupStepRe_ = std::cos(step * static_cast<double>(kGroup));
        groupStepIm_ = std::sin(step * static_cast<double>(kGroup));
    }

    // count is a whole number of groups except at the end of the recording,
    // where the rest of a group is mixed with the group's powers all the same.
    void mix(const double* samples, std::size_t count, std::size_t stride) {
        for (std::size_t i = 0; i < count; i += kGroup) {
            const std::size_t n = count - i < kGroup ? count - i : kGroup;
            for (std::size_t k = 0; k < n; ++k) {
                const double x = samples[(i + k) * stride];
                sumRe_[k] += x * (re_ * stepRe_[k] - im_ * stepIm_[k]);
                sumIm_[k] += x * (re_ * stepIm_[k] + im_ * stepRe_[k]);
            }
            const double nextRe = re_ * groupStepRe_ - im_ * groupStepIm_;
            im_ = re_ * groupStepIm_ + im_ * groupStepRe_;
            re_ = nextRe;
            if (++groups_ == kGroupsPerNormalisation) {
                groups_ = 0;
                const double scale = 1.0 / std::sqrt(re_ * re_ + im_ * im_);
                re_ *= scale;
                im_ *= scale;
            }
        }
    }

    double sumRe() const { return total(sumRe_); }
    double sumIm() const { return total(sumIm_); }

  private:
    static double total(const double (&sums)[kGroup]) {
        double sum = 0.0;
        for (const double s : sums) {
            sum += s;
        }
        return sum;
    }

    double re_ = 1.0;
    double im_ = 0.0;
    double stepRe_[kGroup] = {};
    double stepIm_[kGroup] = {};
    double groupStepRe_ = 1.0;
    double groupStepIm_ = 0.0;
    std::size_t groups_ = 0;
    double sumRe_[kGroup] = {};
    double sumIm_[kGroup] = {};
};

bool parseTone(const char* text, double& tone) {
    char* end = nullptr;
    tone = std::strtod(text, &end);
    return end != text && *end == '\0' && tone > 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    double tone = 3150.0;
    int first = 1;
    if (argc == 4 && std::strcmp(argv[1], "--tone") == 0 && parseTone(argv[2], tone)) {
        first = 3;
    }
    if (argc != first + 1) {
        std::fprintf(stderr, "usage: vorelspin-meter-floor [--tone HZ] RECORDING\n");
        return 2;
    }
    const char* path = argv[first];
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "vorelspin-meter-floor: cannot open %s: %s\n", path,
                     std::strerror(errno));
        return 1;
    }
    PcmLayout layout;
    if (!readLayout(file, layout)) {
        std::fprintf(stderr, "vorelspin-meter-floor: %s is not 16- or 24-bit PCM WAV\n", path);
        std::fclose(file);
        return 1;
    }
    const auto channels = static_cast<std::size_t>(layout.channels);
    const std::size_t frameBytes = channels * static_cast<std::size_t>(layout.bytesPerSample);
    std::vector<unsigned char> bytes(kFramesPerRead * frameBytes);
    std::vector<double> samples(kFramesPerRead * channels);
    std::vector<Mixer> mixers(channels, Mixer(layout.sampleRate, tone));
    std::uint64_t left = layout.dataBytes / frameBytes;
    while (left > 0) {
        const std::size_t frames = left < kFramesPerRead ? left : kFramesPerRead;
        if (std::fread(bytes.data(), frameBytes, frames, file) != frames) {
            std::fprintf(stderr, "vorelspin-meter-floor: %s ends before its data\n", path);
            std::fclose(file);
            return 1;
        }
        decode(bytes.data(), frames * channels, layout.bytesPerSample, samples.data());
        for (std::size_t c = 0; c < channels; ++c) {
            mixers[c].mix(samples.data() + c, frames, channels);
        }
        left -= frames;
    }
    std::fclose(file);
    for (std::size_t c = 0; c < channels; ++c) {
        std::printf("channel %zu: %.17g %.17g\n", c + 1, mixers[c].sumRe(), mixers[c].sumIm());
    }
    return 0;
}
