// Every kernel of the low-pass this processor runs gives the scalar sums to
// the bit, whatever the tap count's remainder by four, however many outputs
// a call asks for (whole groups side by side and the ones left over), and at
// every offset the demodulator's decimations make: the figures depend on the
// exact order of every addition.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "meter/demodulation/baseband_filter.h"

namespace vorelspin::meter {
namespace {

bool sameBits(std::complex<double> a, std::complex<double> b) {
    return std::bit_cast<std::uint64_t>(a.real()) == std::bit_cast<std::uint64_t>(b.real()) &&
           std::bit_cast<std::uint64_t>(a.imag()) == std::bit_cast<std::uint64_t>(b.imag());
}

// Taps and samples with magnitudes sixteen decades apart, so that any other
// order of the additions would round otherwise.
struct FilterInput {
    std::vector<double> h;
    std::vector<double> xi;
    std::vector<double> xq;

    FilterInput(std::size_t taps, std::size_t samples) : h(taps), xi(samples), xq(samples) {
        std::mt19937_64 random(24);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        for (double& t : h) {
            t = value(random);
        }
        for (std::size_t i = 0; i < samples; ++i) {
            xi[i] = value(random) * (i % 3 == 0 ? 1e8 : 1e-8);
            xq[i] = value(random) * (i % 5 == 0 ? 1e-8 : 1e8);
        }
    }
};

// Each kernel's outputs for every count up to maxCount, against one scalar
// sum per output; the name of the first kernel and case that differ.
std::string firstDifference(const FilterInput& input, std::size_t taps, std::size_t offset,
                            std::size_t maxCount) {
    std::vector<std::complex<double>> expected(maxCount);
    for (std::size_t j = 0; j < maxCount; ++j) {
        expected[j] = basebandOutputScalar(input.h.data(), input.xi.data() + j * offset,
                                           input.xq.data() + j * offset, taps);
    }
    std::vector<std::complex<double>> out(maxCount);
    for (const BasebandKernel& kernel : basebandKernels()) {
        for (std::size_t count = 1; count <= maxCount; ++count) {
            kernel.outputs(input.h.data(), input.xi.data(), input.xq.data(), taps, offset, count,
                           out.data());
            for (std::size_t j = 0; j < count; ++j) {
                if (!sameBits(out[j], expected[j])) {
                    return std::string(kernel.instructions) + ": taps " + std::to_string(taps) +
                           ", offset " + std::to_string(offset) + ", count " +
                           std::to_string(count) + ", output " + std::to_string(j);
                }
            }
        }
    }
    return {};
}

// The decimations the demodulator uses: 8, 44.1, 48, 96 and 192 kHz, and the
// undecimated and odd offsets of other rates.
constexpr std::size_t kOffsets[] = {1, 2, 3, 11, 12, 24, 48};

TEST(BasebandFilter, EveryKernelGivesTheScalarSumsBitForBit) {
    constexpr std::size_t kMostTaps = 400;
    constexpr std::size_t kMostOutputs = 9;  // two groups of four and one left over
    const FilterInput input(kMostTaps, kMostTaps + (kMostOutputs - 1) * 48);
    for (std::size_t taps = 1; taps <= kMostTaps; ++taps) {
        for (const std::size_t offset : kOffsets) {
            ASSERT_EQ(firstDifference(input, taps, offset, kMostOutputs), "");
        }
    }
}

TEST(BasebandFilter, TheLongestFilterAndADemodulatorsCallGiveTheScalarSums) {
    // The longest filter the design allows, and the 48 kHz one over the
    // demodulator's calls of 64 outputs.
    const FilterInput input(8191, 8191 + 63 * 12);
    EXPECT_EQ(firstDifference(input, 8191, 11, 6), "");
    EXPECT_EQ(firstDifference(input, 313, 12, 64), "");
}

TEST(BasebandFilter, TheDemodulatorsKernelIsTheWidestThisProcessorRuns) {
    std::string listed;
    for (const BasebandKernel& kernel : basebandKernels()) {
        listed += std::string(" ") + kernel.instructions;
    }
    RecordProperty("kernels", listed);
#if defined(__x86_64__) || defined(__i386__)
    // Were the processor's AVX missed, the bits would still agree and only
    // the speed would tell.
    const char* widest = __builtin_cpu_supports("avx") ? " avx" : " sse2";
    EXPECT_TRUE(listed.ends_with(widest)) << listed;
#endif
    const FilterInput input(313, 313 + 4 * 12);
    std::complex<double> chosen[5];
    basebandOutputs(input.h.data(), input.xi.data(), input.xq.data(), 313, 12, 5, chosen);
    for (std::size_t j = 0; j < 5; ++j) {
        EXPECT_TRUE(
            sameBits(chosen[j], basebandOutputScalar(input.h.data(), input.xi.data() + j * 12,
                                                     input.xq.data() + j * 12, 313)))
            << "output " << j;
    }
}

}  // namespace
}  // namespace vorelspin::meter
