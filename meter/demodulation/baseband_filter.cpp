#include "meter/demodulation/baseband_filter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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

#if defined(__SSE2__)

struct PackedSums {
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

#endif

}  // namespace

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

#if defined(__SSE2__)

std::complex<double> basebandOutput(const double* h, const double* xi, const double* xq,
                                    std::size_t taps) {
    PackedSums sums;
    std::size_t k = 0;
    for (; k + 4 <= taps; k += 4) {
        sums.add(_mm_loadu_pd(h + k), _mm_loadu_pd(h + k + 2), xi + k, xq + k);
    }
    return sums.finish(h, xi, xq, k, taps);
}

void basebandOutputPair(const double* h, const double* xi, const double* xq, std::size_t taps,
                        std::size_t offset, std::complex<double>& first,
                        std::complex<double>& second) {
    PackedSums a;
    PackedSums b;
    std::size_t k = 0;
    for (; k + 4 <= taps; k += 4) {
        const __m128d h01 = _mm_loadu_pd(h + k);
        const __m128d h23 = _mm_loadu_pd(h + k + 2);
        a.add(h01, h23, xi + k, xq + k);
        b.add(h01, h23, xi + offset + k, xq + offset + k);
    }
    first = a.finish(h, xi, xq, k, taps);
    second = b.finish(h, xi + offset, xq + offset, k, taps);
}

#else

std::complex<double> basebandOutput(const double* h, const double* xi, const double* xq,
                                    std::size_t taps) {
    return basebandOutputScalar(h, xi, xq, taps);
}

void basebandOutputPair(const double* h, const double* xi, const double* xq, std::size_t taps,
                        std::size_t offset, std::complex<double>& first,
                        std::complex<double>& second) {
    first = basebandOutputScalar(h, xi, xq, taps);
    second = basebandOutputScalar(h, xi + offset, xq + offset, taps);
}

#endif

}  // namespace vorelspin::meter
