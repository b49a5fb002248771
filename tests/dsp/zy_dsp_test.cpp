/*
 * Compares window generation, segment extraction, array helpers, decibel conversion and the
 * one-call transform with values worked out by hand or taken from the standard library's Bessel
 * function. Tables of small cases feed many of the tests, and sample arrays go through
 * ExpectSamples, where a tolerance of 0 demands equality. The last test looks at the libraries
 * loaded into the process instead of at numbers.
 */
#include "dsp/zy_dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/zy_fft.h"
#include "zy_test.h"

namespace zy {
namespace {

using test::Msg;

// The length is asserted first, so the loop can't index past a short result. A failed ASSERT
// leaves only this helper: the calling test goes on with its next case, which is why the label is
// printed.
void ExpectSamples(const RSig& got, const std::vector<Real>& want, Real tol, const char* what) {
  ASSERT_EQ(got.Length(), static_cast<int>(want.size())) << what;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

// ---------------------------------------------------------------------------------------------
// Window functions

TEST(Window, KnownSamples) {
  // This is (1 + cos 45°) / 2, about 0.854.
  const Real r = (1 + std::sqrt(0.5)) / 2;
  // Worked values: five Hann points sum to 0.5 + 1 + 0.5 = 2, so the unit-sum row is halved. The
  // Gaussian's edge lies at distance 1 from the centre, giving exp(-(1 / 0.5)² / 2) = exp(-2).
  struct {
    const char* what;
    int n;
    TWnd typ;
    bool norm;
    Real x;
    std::vector<Real> want;
    // The Chebyshev row overrides this, because its expected values are given to at most four
    // decimals.
    Real tol = 1e-12;
  } cases[] = {
      {"hann", 5, wHann, false, 0, {0, 0.5, 1, 0.5, 0}},
      {"hann unit sum", 5, wHann, true, 0, {0, 0.25, 0.5, 0.25, 0}},
      {"rect unit sum", 4, wRect, true, 0, {0.25, 0.25, 0.25, 0.25}},
      {"raised cosine 0.5", 5, wRCos, false, 0.5, {0, r, 1, r, 0}},
      {"raised cosine 1", 5, wRCos, false, 1, {0, 0.5, 1, 0.5, 0}},
      {"raised cosine 0", 6, wRCos, false, 0, {1, 1, 1, 1, 1, 1}},
      {"sinc", 5, wSinc, false, 1, {0, 2 / std::numbers::pi, 1, 2 / std::numbers::pi, 0}},
      {"gaussian", 3, wGaus, false, 0.5, {std::exp(-2.0), 1, std::exp(-2.0)}},
      {"poisson", 3, wPois, false, 0.25, {std::exp(-2.0), 1, std::exp(-2.0)}},
      {"hann-poisson", 3, wHaPo, false, 0.25, {0, 1, 0}},
      {"flat top", 3, wFlat, false, 0, {0.004 / 4.64, 1, 0.004 / 4.64}},
      {"chebyshev", 7, wCheb, false, 3, {0.0871, 0.38, 0.7947, 1, 0.7947, 0.38, 0.0871}, 5e-4},
  };
  for (const auto& c : cases) ExpectSamples(Window(c.n, c.typ, c.norm, c.x), c.want, c.tol, c.what);
}

TEST(Window, KaiserMatchesBesselRatio) {
  const int n = 9;
  const Real x = 3;
  RSig w = Window(n, wKais, false, x);
  for (int i = 0; i < n; ++i) {
    // Maps the index to -1..1: with n = 9, i = 0 gives -1, i = 4 gives 0 and i = 8 gives 1. The
    // square root is then 0 at the ends and 1 in the centre, where the ratio is 1.
    const Real c = 2.0 * i / (n - 1) - 1;
    EXPECT_NEAR(w[i],
                std::cyl_bessel_i(0.0, std::numbers::pi * x * std::sqrt(1 - c * c)) /
                    std::cyl_bessel_i(0.0, std::numbers::pi * x),
                1e-14)
        << i;
  }
}

// Every window is symmetric and, normalised, sums to one.
TEST(Window, SymmetricAndUnitSum) {
  // Needs the enumerators from wRect to wPois to be consecutive and WndInfo to be in the same
  // order.
  for (int t = wRect; t <= wPois; ++t) {
    const TWnd typ = static_cast<TWnd>(t);
    const int n = WndInfo[t].par == pOdd ? 101 : 100;
    RSig w = Window(n, typ, true, WndInfo[t].dflt);
    Real sum = 0;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(w[i], w[n - 1 - i], 1e-12) << WndInfo[t].name << " " << i;
      sum += w[i];
    }
    EXPECT_NEAR(sum, 1, 1e-12) << WndInfo[t].name;
  }
  // A unit sum says nothing about peak height, so the unnormalised centre sample, index 50 of 101,
  // is checked apart.
  RSig cheb = Window(101, wCheb, false, 5);
  EXPECT_NEAR(cheb[50], 1, 1e-12);
}

TEST(Window, UnknownTypeRaises) {
  try {
    Window(8, static_cast<TWnd>(12), false, 0);
    // Reached only when nothing was thrown.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(Msg(e), "wnd: unknown window type (12)");
  }
}

TEST(Window, Names) {
  EXPECT_EQ(WndName(wHann, 0), u"Hann");
  EXPECT_EQ(WndName(wGaus, 0.32), u"Gaussian (σ = 0.32)");
  EXPECT_EQ(WndName(wKais, 3), u"Kaiser (α = 3)");
  EXPECT_EQ(WndName(wPois, 0.01), u"Poisson (τ = 10m)");
}

TEST(Window, BesselAndChebyshevPolynomials) {
  for (Real x : {0.0, 0.5, -3.0, 7.9, 8.0, 8.1, 20.0, 31.4}) {
    // I0 is even, and the standard function takes no negative argument, hence the absolute value.
    const Real want = std::cyl_bessel_i(0.0, std::fabs(x));
    // The tolerance is relative, since I0 grows almost like exp(x) and exceeds 1e12 at 31.4.
    EXPECT_NEAR(BesselI0(x), want, want * 4e-15) << x;
  }
  // From T2 = 2x² - 1 and T3 = 4x³ - 3x: T3(2) = 32 - 6 = 26. Arguments beyond ±1 are included,
  // and negative ones must flip the sign for odd n only.
  struct {
    int n;
    Real x, want;
  } cases[] = {
      {0, 0.3, 1}, {2, 0.5, -0.5}, {3, 0.5, -1}, {2, 2, 7}, {3, 2, 26}, {3, -2, -26}, {2, -2, 7}, {4, -1, 1},
  };
  for (const auto& c : cases) EXPECT_NEAR(ChebT(c.n, c.x), c.want, 1e-12) << c.n << " " << c.x;
}

// ---------------------------------------------------------------------------------------------
// Array operations

TEST(Dsp, WindowedSegments) {
  RSig s(10), w{1, 2, 3, 4, 5};
  for (int i = 0; i < 10; ++i) s[i] = i + 1;
  // The offset is the source index under the first window sample, and places outside the source
  // give 0. Offset 7 yields 8·1, 9·2, 10·3 and two zeros; offset -9 covers indices -9 to -5 and
  // meets no sample.
  struct {
    int off;
    std::vector<Real> want;
  } cases[] = {
      {-2, {0, 0, 3 * 1, 4 * 2, 5 * 3}},
      {0, {1, 4, 9, 16, 25}},
      {7, {8, 18, 30, 0, 0}},
      {10, {0, 0, 0, 0, 0}},
      {-9, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) ExpectSamples(WndSeg(s, w, c.off, 1), c.want, 0, "WndSeg");
  ExpectSamples(WndSeg(s, w, 0, 0.5), {0.5, 2, 4.5, 8, 12.5}, 0, "scaled");

  CSig cs{{1, -1}, {2, -2}};
  // Window sample 1 falls on source sample 0: (1, -1) · 4 · 2 = (8, -8).
  CSig seg = WndSegC(cs, RSig{3, 4, 5}, -1, 2);
  ASSERT_EQ(seg.Length(), 3);
  EXPECT_EQ(seg[0], (Cplx{0, 0}));
  EXPECT_EQ(seg[1], (Cplx{8, -8}));
  EXPECT_EQ(seg[2], (Cplx{20, -20}));
}

TEST(Dsp, Conversions) {
  CSig c = ToCplx(RSig{1, -2});
  EXPECT_EQ(c[1], (Cplx{-2, 0}));
  CSig z{{3, 4}, {0, -2}};
  ExpectSamples(RealPart(z), {3, 0}, 0, "RealPart");
  ExpectSamples(Magn(z), {5, 2}, 0, "Magn");
  ExpectSamples(Fill(3, 1.5), {1.5, 1.5, 1.5}, 0, "Fill");
  EXPECT_EQ(Sum(RSig{}), 0);
  RSig r{1, 2, 3};
  Scale(r, 2);
  ExpectSamples(r, {2, 4, 6}, 0, "Scale");
}

TEST(Dsp, DecibelsWithFloor) {
  EXPECT_NEAR(dB20(-200, 0), -200, 1e-12);
  EXPECT_EQ(dB20(-200, -1), 0);
  EXPECT_NEAR(dB20(-200, 0.1), -20, 1e-12);
  ExpectSamples(PowDb(CSig{{3, 4}, {0, 0}, {1, 0}}, -200), {10 * std::log10(25.0), -200, 0}, 1e-12, "PowDb");
  // AmpDb works in place and ignores the sign. 1e-12 would be -240 dB, so it is held at the floor
  // of -200.
  RSig a{0, -10, 1e-12};
  AmpDb(a, -200);
  ExpectSamples(a, {-200, 20, -200}, 1e-9, "AmpDb");
}

TEST(Dsp, OneCallTransformWithLayout) {
  CSig x(8);
  // An impulse delayed by one sample turns bin k by -k/8 of a circle, so bin 2 is -i.
  x[1] = {1, 0};
  Span span{};
  CSig X = CFFT(x, ffPos, &span);
  EXPECT_EQ(span, (Span{0, 0.5}));
  ASSERT_EQ(X.Length(), 5);
  EXPECT_NEAR(X[2].re, 0, 1e-15);
  EXPECT_NEAR(X[2].im, -1, 1e-15);
  EXPECT_EQ(CFFT(x, ffNop).Length(), 8);
  EXPECT_EQ(x[1], (Cplx{1, 0}));
}

// The core links no display stack, so that readers, fuzzers and a headless --info start
// without one.
TEST(DspProgram, LoadsNoGuiLibrary) {
  // An empty list would let the next check pass without having looked at anything.
  EXPECT_FALSE(test::LoadedLibraries().empty());
  EXPECT_EQ(test::GuiLibraries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zy
