// The demodulator's low-pass at its outputs: the real taps applied to the
// in-phase and the quadrature samples together. The sums are the figures'
// own arithmetic, fixed to the bit: tap k goes into partial sum k mod 4 in
// order of k, the taps beyond the last whole four into the first, and the
// result is (s0 + s1) + (s2 + s3). The same sums run on the widest
// instructions the processor has, chosen once: with AVX the four partial
// sums are one register, with SSE2 (every x86-64) two share one, elsewhere
// they run one by one. A packed multiply or add rounds each lane as the
// scalar one does, and no kernel fuses them, so every kernel gives the same
// bits.
#pragma once

#include <complex>
#include <cstddef>
#include <new>
#include <span>
#include <vector>

namespace vorelspin::meter {

// Storage that starts on a 64-byte line: the kernels' 32-byte loads of the
// taps, and of the samples at a decimation of a multiple of four, then never
// straddle two lines (on a 16-byte heap start half of them do).
template <typename T>
struct LineAlignedAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};

    LineAlignedAllocator() = default;
    template <typename U>
    explicit LineAlignedAllocator(const LineAlignedAllocator<U>&) {}

    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), kAlignment));
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p, kAlignment); }
    bool operator==(const LineAlignedAllocator&) const = default;
};

using BasebandSamples = std::vector<double, LineAlignedAllocator<double>>;

// The outputs over xi and xq from j * offset to j * offset + taps, for j from
// 0 to count, into out[j], on the fastest kernel this processor has.
void basebandOutputs(const double* h, const double* xi, const double* xq, std::size_t taps,
                     std::size_t offset, std::size_t count, std::complex<double>* out);

using BasebandOutputsFunction = void (*)(const double* h, const double* xi, const double* xq,
                                         std::size_t taps, std::size_t offset, std::size_t count,
                                         std::complex<double>* out);

// The same sums on one instruction set.
struct BasebandKernel {
    const char* instructions;
    BasebandOutputsFunction outputs;
};

// Every kernel this processor runs, the scalar sums first and the one
// basebandOutputs uses last: the tests hold each to the scalar sums' bits.
std::span<const BasebandKernel> basebandKernels();

// One output's sums one by one, as every target without SSE2 computes them:
// the reference the packed kernels are tested against.
std::complex<double> basebandOutputScalar(const double* h, const double* xi, const double* xq,
                                          std::size_t taps);

}  // namespace vorelspin::meter
