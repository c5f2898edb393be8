// The demodulator's low-pass at one output: the real taps applied to the
// in-phase and the quadrature samples together. The sums are the figures'
// own arithmetic, fixed to the bit: tap k goes into partial sum k mod 4 in
// order of k, the taps beyond the last whole four into the first, and the
// result is (s0 + s1) + (s2 + s3). Where SSE2 is there (every x86-64), two
// partial sums share one packed instruction, which rounds each lane as the
// scalar operation would; elsewhere the same sums run one by one.
#pragma once

#include <complex>
#include <cstddef>

namespace vorelspin::meter {

// The filter's output over xi[0, taps) and xq[0, taps).
std::complex<double> basebandOutput(const double* h, const double* xi, const double* xq,
                                    std::size_t taps);

// The outputs over [0, taps) and [offset, offset + taps): the same sums as two
// calls, in half the loads of the taps and with twice the independent chains.
void basebandOutputPair(const double* h, const double* xi, const double* xq, std::size_t taps,
                        std::size_t offset, std::complex<double>& first,
                        std::complex<double>& second);

// The sums one by one, as every target computes them without SSE2: the
// reference the packed form is tested against.
std::complex<double> basebandOutputScalar(const double* h, const double* xi, const double* xq,
                                          std::size_t taps);

}  // namespace vorelspin::meter
