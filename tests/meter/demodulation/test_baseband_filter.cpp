// The packed low-pass gives the scalar sums to the bit, whatever the tap
// count's remainder by four and wherever the second output of a pair starts:
// the figures depend on the exact order of every addition.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "meter/demodulation/baseband_filter.h"

namespace vorelspin::meter {
namespace {

bool sameBits(std::complex<double> a, std::complex<double> b) {
    return std::bit_cast<std::uint64_t>(a.real()) == std::bit_cast<std::uint64_t>(b.real()) &&
           std::bit_cast<std::uint64_t>(a.imag()) == std::bit_cast<std::uint64_t>(b.imag());
}

TEST(BasebandFilter, PackedOutputsEqualTheScalarSumsBitForBit) {
    std::mt19937_64 random(24);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    const std::size_t tapCounts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 31, 313, 1001, 8191};
    const std::size_t offsets[] = {1, 2, 3, 11, 12, 48};
    for (const std::size_t taps : tapCounts) {
        for (const std::size_t offset : offsets) {
            SCOPED_TRACE("taps " + std::to_string(taps) + ", offset " + std::to_string(offset));
            std::vector<double> h(taps);
            std::vector<double> xi(taps + offset);
            std::vector<double> xq(taps + offset);
            for (double& t : h) {
                t = value(random);
            }
            for (std::size_t i = 0; i < xi.size(); ++i) {
                // Magnitudes far apart, so that a changed order of additions
                // would round differently.
                xi[i] = value(random) * (i % 3 == 0 ? 1e8 : 1e-8);
                xq[i] = value(random) * (i % 5 == 0 ? 1e-8 : 1e8);
            }
            const auto first = basebandOutputScalar(h.data(), xi.data(), xq.data(), taps);
            const auto second =
                basebandOutputScalar(h.data(), xi.data() + offset, xq.data() + offset, taps);
            EXPECT_TRUE(sameBits(basebandOutput(h.data(), xi.data(), xq.data(), taps), first));
            std::complex<double> a;
            std::complex<double> b;
            basebandOutputPair(h.data(), xi.data(), xq.data(), taps, offset, a, b);
            EXPECT_TRUE(sameBits(a, first));
            EXPECT_TRUE(sameBits(b, second));
        }
    }
}

}  // namespace
}  // namespace vorelspin::meter
