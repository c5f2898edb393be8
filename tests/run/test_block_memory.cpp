// The block buffers must start as zeros even though sizing them writes
// nothing: a short read leaves the bytes it did not deliver as they are, and
// the decoder reads them. Reused memory is the way that would break.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "run/block_memory.h"

namespace vorelspin {
namespace {

// Below, at and above one huge page, and the block sizes of a 96 kHz 24-bit
// run (rawBlock, then each sample array).
constexpr std::size_t kSizes[] = {1,         4095,     kHugePageBytes - 1, kHugePageBytes,
                                  5'760'000, 7'680'000};

TEST(BlockMemory, FreshBuffersHoldZerosAfterMemoryOfTheSameSizeWasFilled) {
    for (const std::size_t bytes : kSizes) {
        SCOPED_TRACE(bytes);
        {
            BlockBuffer<unsigned char> used(bytes);
            std::fill(used.begin(), used.end(), static_cast<unsigned char>(0xA5));
        }
        const BlockBuffer<unsigned char> fresh(bytes);
        ASSERT_EQ(fresh.size(), bytes);
        EXPECT_EQ(std::count(fresh.begin(), fresh.end(), 0), static_cast<std::ptrdiff_t>(bytes));

        const BlockBuffer<double> samples(bytes / sizeof(double) + 1);
        EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](double v) { return v == 0.0; }));
    }
}

// Only a buffer that starts on a 2 MiB boundary can have its first whole
// 2 MiB in one huge page.
TEST(BlockMemory, LargeBuffersStartOnAHugePageWhereTheyAreAdvised) {
    if (!kBlockMemoryAdvisesHugePages) {
        GTEST_SKIP() << "this build takes block memory from the heap";
    }
    for (const std::size_t bytes : kSizes) {
        if (bytes < kHugePageBytes) {
            continue;
        }
        BlockBuffer<unsigned char> buffer(bytes);
        buffer.back() = 1;  // the last byte is mapped
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % kHugePageBytes, 0u) << bytes;
    }
}

}  // namespace
}  // namespace vorelspin
