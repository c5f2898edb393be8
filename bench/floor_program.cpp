// vorelspin-floor RECORDING OFFSET BYTES: the floor as a process of its own.
// It reads BYTES of RECORDING from byte OFFSET with one fread into a fresh
// buffer and evaluates the spectrum's and the weighted series' sine and
// cosine pairs, and nothing else. Timed against a whole run of the analyser
// on the same block, process against process, it shows what the run costs
// beyond the work it cannot do without, start-up and exit included.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "floor.h"

namespace {

bool parseCount(const char* text, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    long long offset = 0;
    long long bytes = 0;
    if (argc != 4 || !parseCount(argv[2], offset) || !parseCount(argv[3], bytes) || bytes == 0) {
        std::fprintf(stderr, "usage: vorelspin-floor RECORDING OFFSET BYTES\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "vorelspin-floor: cannot open %s: %s\n", argv[1],
                     std::strerror(errno));
        return 1;
    }
    // Not zeroed: the read is the buffer's first touch, the least a block
    // can cost.
    const auto size = static_cast<std::size_t>(bytes);
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
    const bool read =
        vorelspin::bench::readBlockOnce(file, static_cast<off_t>(offset), buffer.get(), size);
    std::fclose(file);
    if (!read) {
        std::fprintf(stderr, "vorelspin-floor: cannot read %lld bytes at %lld of %s\n", bytes,
                     offset, argv[1]);
        return 1;
    }
    const std::int64_t pairs =
        vorelspin::bench::floorSpectrumPairs() + vorelspin::bench::floorSeriesPairs();
    if (pairs != 2 * vorelspin::bench::kFloorPairsPerStage) {
        std::fprintf(stderr, "vorelspin-floor: the line loop gave %lld pairs\n",
                     static_cast<long long>(pairs));
        return 1;
    }
    return 0;
}
