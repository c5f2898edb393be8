#include "meter/demodulation/baseband_filter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// AVX is compiled into its own functions only, whatever the target, and
// chosen while the program runs: the packages run on any x86-64.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define VORELSPIN_BASEBAND_AVX 1
#include <immintrin.h>
#endif

namespace vorelspin::meter {
namespace {

// The taps beyond the last whole four, into the first partial sums, and the
// partial sums joined.
std::complex<double> joinPartialSums(const double* h, const double* xi, const double* xq,
                                     std::size_t k, std::size_t taps, double (&re)[4],
                                     double (&im)[4]) {
    for (; k < taps; ++k) {
        re[0] += h[k] * xi[k];
        im[0] += h[k] * xq[k];
    }
    return {(re[0] + re[1]) + (re[2] + re[3]), (im[0] + im[1]) + (im[2] + im[3])};
}

// Width outputs offset apart, the first over xi[0, taps) and xq[0, taps),
// into out[0, Width).
using OutputsAtOnce = void (*)(const double* h, const double* xi, const double* xq,
                               std::size_t taps, std::size_t offset, std::complex<double>* out);

// Count outputs, Width side by side while as many are left (they share each
// load of the taps, and their sums are independent chains of additions),
// then one by one.
template <std::size_t Width, OutputsAtOnce Wide, OutputsAtOnce Single>
void everyOutput(const double* h, const double* xi, const double* xq, std::size_t taps,
                 std::size_t offset, std::size_t count, std::complex<double>* out) {
    std::size_t j = 0;
    for (; j + Width <= count; j += Width) {
        Wide(h, xi + j * offset, xq + j * offset, taps, offset, out + j);
    }
    for (; j < count; ++j) {
        Single(h, xi + j * offset, xq + j * offset, taps, offset, out + j);
    }
}

void scalarOutput(const double* h, const double* xi, const double* xq, std::size_t taps,
                  std::size_t, std::complex<double>* out) {
    *out = basebandOutputScalar(h, xi, xq, taps);
}

#if defined(__SSE2__)

// Partial sums 0 and 1 in one register, 2 and 3 in another.
struct Sse2Sums {
    __m128d re01 = _mm_setzero_pd();
    __m128d re23 = _mm_setzero_pd();
    __m128d im01 = _mm_setzero_pd();
    __m128d im23 = _mm_setzero_pd();

    void add(__m128d h01, __m128d h23, const double* xi, const double* xq) {
        re01 = _mm_add_pd(re01, _mm_mul_pd(h01, _mm_loadu_pd(xi)));
        re23 = _mm_add_pd(re23, _mm_mul_pd(h23, _mm_loadu_pd(xi + 2)));
        im01 = _mm_add_pd(im01, _mm_mul_pd(h01, _mm_loadu_pd(xq)));
        im23 = _mm_add_pd(im23, _mm_mul_pd(h23, _mm_loadu_pd(xq + 2)));
    }

    std::complex<double> finish(const double* h, const double* xi, const double* xq, std::size_t k,
                                std::size_t taps) const {
        double re[4];
        double im[4];
        _mm_storeu_pd(re, re01);
        _mm_storeu_pd(re + 2, re23);
        _mm_storeu_pd(im, im01);
        _mm_storeu_pd(im + 2, im23);
        return joinPartialSums(h, xi, xq, k, taps, re, im);
    }
};

// Two outputs' sums fill the sixteen registers SSE2 has.
template <std::size_t Width>
void sse2Outputs(const double* h, const double* xi, const double* xq, std::size_t taps,
                 std::size_t offset, std::complex<double>* out) {
    Sse2Sums sums[Width];
    std::size_t k = 0;
    for (; k + 4 <= taps; k += 4) {
        const __m128d h01 = _mm_loadu_pd(h + k);
        const __m128d h23 = _mm_loadu_pd(h + k + 2);
#pragma GCC unroll 8
        for (std::size_t j = 0; j < Width; ++j) {
            sums[j].add(h01, h23, xi + j * offset + k, xq + j * offset + k);
        }
    }
#pragma GCC unroll 8
    for (std::size_t j = 0; j < Width; ++j) {
        out[j] = sums[j].finish(h, xi + j * offset, xq + j * offset, k, taps);
    }
}

#endif

#if defined(VORELSPIN_BASEBAND_AVX)

// The four partial sums of I in one register and those of Q in another, for
// each of Width outputs. Four outputs side by side (eight chains of
// additions, nine loads per four taps) measured faster than two, three, six
// or eight. Nothing of AVX leaves these functions, so the rest
// of the program keeps the baseline's calling convention.
template <std::size_t Width>
__attribute__((target("avx"))) void avxOutputs(const double* h, const double* xi, const double* xq,
                                               std::size_t taps, std::size_t offset,
                                               std::complex<double>* out) {
    __m256d re[Width];
    __m256d im[Width];
#pragma GCC unroll 8
    for (std::size_t j = 0; j < Width; ++j) {
        re[j] = _mm256_setzero_pd();
        im[j] = _mm256_setzero_pd();
    }
    std::size_t k = 0;
    for (; k + 4 <= taps; k += 4) {
        const __m256d h0123 = _mm256_loadu_pd(h + k);
#pragma GCC unroll 8
        for (std::size_t j = 0; j < Width; ++j) {
            re[j] =
                _mm256_add_pd(re[j], _mm256_mul_pd(h0123, _mm256_loadu_pd(xi + j * offset + k)));
            im[j] =
                _mm256_add_pd(im[j], _mm256_mul_pd(h0123, _mm256_loadu_pd(xq + j * offset + k)));
        }
    }
#pragma GCC unroll 8
    for (std::size_t j = 0; j < Width; ++j) {
        double reLanes[4];
        double imLanes[4];
        _mm256_storeu_pd(reLanes, re[j]);
        _mm256_storeu_pd(imLanes, im[j]);
        out[j] = joinPartialSums(h, xi + j * offset, xq + j * offset, k, taps, reLanes, imLanes);
    }
}

// Asked of the processor and the system both: AVX's registers must be saved
// on a switch of threads, or they are not to be used.
bool processorRunsAvx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

#endif

}  // namespace

std::span<const BasebandKernel> basebandKernels() {
    static BasebandKernel kernels[3];
    static const std::size_t count = [] {
        std::size_t n = 0;
        kernels[n++] = {"scalar", everyOutput<1, scalarOutput, scalarOutput>};
#if defined(__SSE2__)
        kernels[n++] = {"sse2", everyOutput<2, sse2Outputs<2>, sse2Outputs<1>>};
#endif
#if defined(VORELSPIN_BASEBAND_AVX)
        if (processorRunsAvx()) {
            kernels[n++] = {"avx", everyOutput<4, avxOutputs<4>, avxOutputs<1>>};
        }
#endif
        return n;
    }();
    return {kernels, count};
}

std::complex<double> basebandOutputScalar(const double* h, const double* xi, const double* xq,
                                          std::size_t taps) {
    double re[4] = {0.0, 0.0, 0.0, 0.0};
    double im[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t k = 0;
    for (; k + 4 <= taps; k += 4) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            re[lane] += h[k + lane] * xi[k + lane];
            im[lane] += h[k + lane] * xq[k + lane];
        }
    }
    return joinPartialSums(h, xi, xq, k, taps, re, im);
}

void basebandOutputs(const double* h, const double* xi, const double* xq, std::size_t taps,
                     std::size_t offset, std::size_t count, std::complex<double>* out) {
    static const BasebandOutputsFunction fastest = basebandKernels().back().outputs;
    fastest(h, xi, xq, taps, offset, count, out);
}

}  // namespace vorelspin::meter
