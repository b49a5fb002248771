// Reference transform for accuracy checks: a plain recursive mixed-radix DFT in long double with
// twiddles from long double sines, its own error some thousand times below a double FFT's.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "lib/zy_lib.h"

namespace zy::test {

using LCplx = std::complex<long double>;

// n values from in (stride apart) transformed into out; w[j] = exp(-2 pi i j / total).
inline void ReferenceDftStep(const LCplx* in, std::size_t stride, std::size_t n, LCplx* out,
                             const std::vector<LCplx>& w) {
  if (n == 1) {
    out[0] = in[0];
    return;
  }
  std::size_t p = 2;
  while (n % p != 0) ++p;
  const std::size_t m = n / p, step = w.size() / n;
  std::vector<LCplx> sub(n);
  for (std::size_t d = 0; d < p; ++d) ReferenceDftStep(in + d * stride, stride * p, m, sub.data() + d * m, w);
  for (std::size_t k = 0; k < n; ++k) {
    LCplx acc = 0;
    for (std::size_t d = 0; d < p; ++d) acc += sub[d * m + k % m] * w[(d * k) % n * step];
    out[k] = acc;
  }
}

// Forward transform of x.
inline std::vector<LCplx> ReferenceDft(const std::vector<Cplx>& x) {
  const std::size_t n = x.size();
  std::vector<LCplx> in(n), out(n), w(n);
  for (std::size_t i = 0; i < n; ++i) in[i] = {x[i].re, x[i].im};
  for (std::size_t j = 0; j < n; ++j)
    w[j] = std::polar(1.0L, -2 * std::numbers::pi_v<long double> * static_cast<long double>(j) / n);
  ReferenceDftStep(in.data(), 1, n, out.data(), w);
  return out;
}

// RMS of the error of y, relative to the RMS of the reference.
inline double RelativeRmsError(const Cplx* y, const std::vector<LCplx>& ref) {
  long double err = 0, norm = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    err += std::norm(LCplx(y[i].re, y[i].im) - ref[i]);
    norm += std::norm(ref[i]);
  }
  return static_cast<double>(std::sqrt(err / norm));
}

}  // namespace zy::test
