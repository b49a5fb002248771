/*
 * Basic signal operations: cutting windowed segments, converting between real and complex, decibel
 * scales, and a one-call FFT. The segment functions all go through the Segment template, and the
 * functions reducing complex values to reals through MapReal. Results are mostly allocated
 * uninitialised, so each loop has to write every element.
 */
#include "dsp/zy_dsp.h"

#include <algorithm>

namespace zy {

namespace {

// 10/ln 10 and 20/ln 10; ln(10)/10 and ln(10)/20.
constexpr Real Db10PerNeper = 4.3429448190325182765;
constexpr Real Db20PerNeper = 8.6858896380650365545;
constexpr Real NeperPerDb10 = 0.230258509299404568402;
constexpr Real NeperPerDb20 = 0.115129254649702284195;

// The two overloads let Segment serve real and complex signals with the same loop.
Real Weigh(Real v, Real w, Real k) { return w * v * k; }
Cplx Weigh(const Cplx& v, Real w, Real k) { return CplxScale(CplxScale(v, w), k); }

// The windowed signal where the window lies over it, zeros elsewhere; out has the window's
// length.
template <class T, class R>
void Segment(const DynArray<T>& s, const RSig& w, int off, Real k, R* out) {
  // The window's value i meets sample i + off. With 8 window values, 5 samples and off = -2, a is
  // 2 and b is 7: two zeros, five products, one zero. Since b is never below a, the three steps
  // fill out exactly, and without any overlap a equals b and all is zero. Working in si64 keeps
  // the negation and subtraction of extreme offsets from overflowing.
  const si64 n = w.Length();
  const si64 a = Clamp<si64>(-static_cast<si64>(off), 0, n);
  const si64 b = Clamp<si64>(s.Length() - static_cast<si64>(off), 0, n);
  std::fill(out, out + a, R{});
  for (si64 i = a; i < b; ++i) out[i] = R{Weigh(s[i + off], w[i], k)};
  std::fill(out + b, out + n, R{});
}

template <class T, class F>
RSig MapReal(const DynArray<T>& x, F f) {
  RSig r = RSig::Uninit(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) r[i] = f(x[i]);
  return r;
}

}  // namespace

RSig WndSeg(const RSig& s, const RSig& w, int off, Real k) {
  RSig r = RSig::Uninit(w.size());
  Segment(s, w, off, k, r.data());
  return r;
}

CSig WndSegC(const CSig& s, const RSig& w, int off, Real k) {
  CSig r = CSig::Uninit(w.size());
  Segment(s, w, off, k, r.data());
  return r;
}

void WndSegTo(const RSig& s, const RSig& w, int off, Real k, Cplx* out) { Segment(s, w, off, k, out); }
void WndSegTo(const CSig& s, const RSig& w, int off, Real k, Cplx* out) { Segment(s, w, off, k, out); }
void WndSegTo(const RSig& s, const RSig& w, int off, Real k, Real* out) { Segment(s, w, off, k, out); }

CSig ToCplx(const RSig& r) {
  CSig c = CSig::Uninit(r.size());
  for (std::size_t i = 0; i < r.size(); ++i) c[i] = Cplx{r[i], 0};
  return c;
}

RSig RealPart(const CSig& c) {
  return MapReal(c, [](const Cplx& z) { return z.re; });
}

RSig Magn(const CSig& c) {
  return MapReal(c, [](const Cplx& z) { return CplxAbs(z); });
}

RSig PowDb(const CSig& c, Real floor) { return PowDb(c.data(), c.size(), floor); }

RSig PowDb(const Cplx* c, std::size_t n, Real floor) {
  // The floor as a power, applied before the logarithm so that a zero bin gives the floor and not
  // minus infinity: -200 dB is 1e-20.
  const Real least = std::exp(floor * NeperPerDb10);
  RSig r = RSig::Uninit(n);
  for (std::size_t i = 0; i < n; ++i) r[i] = std::log(Max(least, CplxPow(c[i]))) * Db10PerNeper;
  return r;
}

// Expects powers, not amplitudes, and overwrites them in place.
void PowerDb(RSig& r, Real floor) {
  const Real least = std::exp(floor * NeperPerDb10);
  for (Real& v : r) v = std::log(Max(least, v)) * Db10PerNeper;
}

void AmpDb(RSig& r, Real floor) {
  // Amplitudes use the factor 20, so 0.1 becomes -20 dB here but would be -10 dB as a power. The
  // sign is lost.
  const Real least = std::exp(floor * NeperPerDb20);
  for (Real& v : r) v = std::log(Max(least, std::fabs(v))) * Db20PerNeper;
}

// Recomputes the limit on each call; for whole arrays AmpDb does so once.
Real dB20(Real floor, Real v) {
  return std::log(Max(std::exp(floor * NeperPerDb20), std::fabs(v))) * Db20PerNeper;
}

RSig Fill(int n, Real v) {
  RSig r = RSig::Uninit(n);
  std::fill(r.begin(), r.end(), v);
  return r;
}

Real Sum(const RSig& r) {
  Real s = 0;
  for (Real v : r) s += v;
  return s;
}

void Scale(RSig& r, Real k) {
  for (Real& v : r) v *= k;
}

CSig CFFT(const CSig& c, TFFTForm f, Span* span) {
  TFFT fft(c.Length(), false);
  CSig x = CSig::Uninit(c.size());
  fft.exec(c.data(), x.data());
  // TFFT::form both rearranges x and yields the frequency range, so it also runs for ffNop when
  // the caller wants the span.
  if (f != ffNop || span) {
    Span s = TFFT::form(x, f);
    if (span) *span = s;
  }
  return x;
}

}  // namespace zy
