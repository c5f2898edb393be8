// The block buffers must start as zeros even though sizing them writes
// nothing: a short read leaves the bytes it did not deliver as they are, and
// the decoder reads them. Reused memory is the way that would break.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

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

// A run's three buffers from one shared mapping: each starts where the one
// before it ends (on a cache line), none overlaps another, all start as
// zeros, and a buffer that grows past its piece moves to memory of its own
// with its values.
TEST(BlockMemory, BuffersOfOneMappingFollowEachOtherWithoutOverlap) {
    constexpr std::size_t kRawBytes = 5'760'001;  // not a whole cache line
    constexpr std::size_t kFrames = 960'000;
    const auto memory = std::make_shared<SharedBlockMemory>(
        SharedBlockMemory::pieceBytes(kRawBytes) +
        2 * SharedBlockMemory::pieceBytes(kFrames * sizeof(double)));
    BlockBuffer<unsigned char> raw(kRawBytes, BlockAllocator<unsigned char>(memory));
    BlockBuffer<double> left(kFrames, BlockAllocator<double>(memory));
    BlockBuffer<double> right(kFrames, BlockAllocator<double>(memory));
    std::fill(raw.begin(), raw.end(), static_cast<unsigned char>(0xA5));
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](double v) { return v == 0.0; }));
    std::fill(left.begin(), left.end(), 1.5);
    EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](double v) { return v == 0.0; }));
    std::fill(right.begin(), right.end(), -2.5);
    EXPECT_EQ(std::count(raw.begin(), raw.end(), 0xA5), static_cast<std::ptrdiff_t>(kRawBytes));
    EXPECT_EQ(std::count(left.begin(), left.end(), 1.5), static_cast<std::ptrdiff_t>(kFrames));

    if (kBlockMemoryAdvisesHugePages) {
        const auto rawStart = reinterpret_cast<std::uintptr_t>(raw.data());
        EXPECT_EQ(rawStart % kHugePageBytes, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(left.data()),
                  rawStart + SharedBlockMemory::pieceBytes(kRawBytes));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(right.data()),
                  reinterpret_cast<std::uintptr_t>(left.data()) + kFrames * sizeof(double));
        EXPECT_TRUE(memory->holds(right.data() + kFrames - 1));
    }
    right.push_back(3.0);
    EXPECT_FALSE(memory->holds(right.data()));
    EXPECT_EQ(std::count(right.begin(), right.end(), -2.5), static_cast<std::ptrdiff_t>(kFrames));
    EXPECT_EQ(right.back(), 3.0);
}

}  // namespace
}  // namespace vorelspin
