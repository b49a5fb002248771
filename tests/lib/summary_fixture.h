// Samples for tests of the min/max summary and what is built on it: noise in memory with a share
// of NaN and infinities, a source computing its samples from their index, and the extremes that a
// direct walk over them finds.
#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <random>

#include "lib/zy_lib.h"
#include "lib/zy_source.h"
#include "lib/zy_summary.h"

namespace zy::test {

// Frames of a source that one builder summarises at a time.
inline constexpr si64 Chunk = TMinMax::SourceBlock * 512;

// The extremes of x[i] … x[j] (clamped to x) walked one by one.
inline Span DirectExtremes(const RSig& x, si64 i, si64 j) {
  i = Max<si64>(i, 0);
  j = Min<si64>(j, x.Length() - 1);
  if (j < i) return SpanVoid;
  Span s{HUGE_VAL, -HUGE_VAL};
  for (si64 k = i; k <= j; ++k) MinMaxInc(s, x[k]);
  return s;
}

// Noise with a share of NaN and infinite samples.
inline RSig Noise(si64 n, std::mt19937_64& rng, double oddShare) {
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> unit;
  RSig x(n);
  for (si64 i = 0; i < n; ++i) {
    double u = unit(rng);
    x[i] = u < oddShare / 3 ? NAN : u < oddShare * 2 / 3 ? HUGE_VAL : u < oddShare ? -HUGE_VAL : normal(rng);
  }
  return x;
}

// Noise from a hash of the index over a slow ramp; with `odd`, a share of NaN and infinities.
inline Real Formula(si64 i, bool odd) {
  ui64 h = ui64(i) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  if (odd && h % 331 == 0) return h % 3 == 0 ? NAN : h % 3 == 1 ? HUGE_VAL : -HUGE_VAL;
  return Real(h >> 11) * 0x1p-53 - 0.5 + Real(i % 1000003) * 1e-6;
}

// Samples computed from their index, without memory, of any count. OnRead runs before each read
// (to stall, slow or fail it); reads counts them.
class TFormula : public TSampleSource {
 public:
  TFormula(si64 n, bool odd = false) : FCount(n), FOdd(odd) {}
  int Chan() const override { return 1; }
  si64 Frames() const override { return FCount; }
  Real Rate() const override { return 1; }
  bool Complex(int) const override { return false; }
  // Computed as cheaply as a mapped file converts; a test may make it dear.
  TAccess Access() const override { return access; }
  void Read(int chan, si64 first, si64 n, Real* out) const override {
    ++reads;
    if (chan != 0 || first < 0 || n < 0 || first + n > FCount) throw NewError("read beyond the samples");
    if (OnRead) OnRead(first);
    for (si64 k = 0; k < n; ++k) out[k] = Formula(first + k, FOdd);
  }
  RSig InMemory() const {
    RSig x(FCount);
    Read(0, 0, FCount, x.data());
    return x;
  }
  std::function<void(si64 first)> OnRead;
  mutable std::atomic<si64> reads{0};
  TAccess access = acMapped;

 private:
  si64 FCount;
  bool FOdd;
};

// The extremes of Formula over i … j of n samples (clamped), of the finite ones only with finite.
inline Span Direct(si64 i, si64 j, si64 n, bool odd, bool finite) {
  i = Max<si64>(i, 0);
  j = Min<si64>(j, n - 1);
  Span s{HUGE_VAL, -HUGE_VAL};
  for (si64 k = i; k <= j; ++k) {
    const Real v = Formula(k, odd);
    if (!finite || std::isfinite(v)) MinMaxInc(s, v);
  }
  return s.min > s.max ? SpanVoid : s;
}

}  // namespace zy::test
