#include "chart/ch_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "chart_test.h"
#include "tests/lib/summary_fixture.h"

namespace zy {
namespace {

using test::DirectExtremes;
using test::Noise;

// ---------------------------------------------------------------------------------------------
// Clipping

// Writes a geometry's figures as "M x,y L x,y … Z" (closed) or "… O" (open), one figure after
// the other.
class TPointText : public TGeomSink {
 public:
  std::ostringstream out;
  void SetFillMode(TFillMode) override {}
  void SetSegmentFlags(TSegFlag) override {}
  void BeginFigure(TPoint p, TFigBegin) override { out << "M" << p.x << "," << p.y; }
  void AddLines(const TPoint* p, int n) override {
    for (int i = 0; i < n; ++i) out << " L" << p[i].x << "," << p[i].y;
  }
  void AddBeziers(const TB3Seg*, int) override { out << " C?"; }
  void EndFigure(TFigEnd e) override { out << (e == feClosed ? " Z " : " O "); }
  void Close() override {}
};

// The figures of a clip geometry over the plot (0, 0, 100, 100) fed with the points.
std::string Clipped(const std::vector<TPoint>& pts, fl32 margin, bool filled) {
  TClipGeom geom([&](TGeometry* g) {
    auto* c = static_cast<TClipGeom*>(g);
    c->ClipBeg(filled, margin);
    for (TPoint p : pts) c->ClipAdd(p.x, p.y);
    c->ClipEnd(false);
  });
  geom.Clip = TRectF(0, 0, 100, 100);
  TPointText sink;
  geom.Simplify(soLines, sink);
  return sink.out.str();
}

TEST(ClipGeom, PolylinesLeavingAndReentering) {
  test::EnsureApp();
  struct Case {
    const char* what;
    std::vector<TPoint> pts;
    fl32 margin;
    bool filled;
    const char* want;
  } cases[] = {
      {"inside", {{10, 10}, {50, 60}, {90, 20}}, 0, false, "M10,10 L50,60 L90,20 O "},
      {"out right and back", {{50, 50}, {150, 50}, {50, 80}}, 0, false, "M50,50 L100,50 L100,65 L50,80 O "},
      {"out top and back", {{20, 50}, {40, -50}, {60, 50}}, 0, false, "M20,50 L30,0 L50,0 L60,50 O "},
      {"through from outside", {{-50, 50}, {150, 50}}, 0, false, "M0,50 L100,50 O "},
      {"starts and ends outside", {{-10, -10}, {50, 50}, {110, -10}}, 0, false, "M0,0 L50,50 L100,0 O "},
      {"all outside", {{-10, -10}, {-20, 50}, {-5, 120}}, 0, false, ""},
      {"round a corner outside", {{50, 50}, {150, 50}, {150, 150}, {50, 150}, {50, 90}}, 0, false,
       "M50,50 L100,50 L100,100 L50,100 L50,90 O "},
      {"margin widens the rectangle", {{50, 50}, {150, 50}}, 2, false, "M50,50 L102,50 O "},
      {"on the border is inside", {{0, 0}, {100, 100}}, 0, false, "M0,0 L100,100 O "},
      {"filled figures close", {{10, 10}, {50, 60}}, 0, true, "M10,10 L50,60 Z "},
  };
  for (const Case& c : cases) EXPECT_EQ(Clipped(c.pts, c.margin, c.filled), c.want) << c.what;
}

TEST(ClipGeom, FixClampsOutsidePointsOnly) {
  test::EnsureApp();
  TClipGeom geom([](TGeometry* g) {
    auto* c = static_cast<TClipGeom*>(g);
    c->ClipBeg(false, 1);
    c->ClipFix(50, 50);    // inside: nothing
    c->ClipFix(-30, 40);   // left of the rectangle: onto its left edge
    c->ClipAdd(50, 50);
    c->ClipFix(200, 300);  // outside the corner: into the corner
    c->ClipEnd(true);
  });
  geom.Clip = TRectF(0, 0, 100, 100);
  TPointText sink;
  geom.Simplify(soLines, sink);
  EXPECT_EQ(sink.out.str(), "M-1,40 L50,50 L101,101 Z ");
}

TEST(ClipGeom, HugeCoordinatesClipWithoutOverflow) {
  test::EnsureApp();
  // Samples that map outside the float range arrive clamped to ±3.4e38: steep spikes to the
  // border.
  EXPECT_EQ(Clipped({{10, 50}, {20, -3.4e38f}, {30, 3.4e38f}, {40, 50}}, 0, false),
            "M10,50 L10,0 L25,0 L25,100 L40,100 L40,50 O ");
}

// ---------------------------------------------------------------------------------------------
// Envelope

TEST(Envelope, MillionSamplesOver500Dips) {
  const si64 n = 999999;  // highest index of 1,000,000 samples
  std::mt19937_64 rng(3);
  RSig x = Noise(n + 1, rng, 0.0001);
  TMinMax sum(x);
  TBinPlan plan = PlanBins(0, n, 500.0 / Real(n));
  EXPECT_EQ(plan.k, 125);
  EXPECT_EQ(plan.nb + 1, 8000);
  EXPECT_NEAR(plan.binw, 1.0 / 16, 1e-4);
  std::vector<Span> bins;
  BinExtremes(sum, plan, n, bins);
  ASSERT_EQ(bins.size(), 8000u);
  for (si64 j = 0; j < 8000; ++j) ASSERT_EQ(bins[j], DirectExtremes(x, 125 * j, 125 * j + 124)) << j;
}

TEST(Envelope, BinsOfAnyPlanMatchTheDirectWalk) {
  std::mt19937_64 rng(11);
  RSig x = Noise(200000, rng, 0.01);
  TMinMax sum(x);
  std::uniform_int_distribution<si64> pos(0, 199999);
  std::uniform_real_distribution<double> logStep(-6, 2);
  for (int t = 0; t < 200; ++t) {
    si64 i0 = pos(rng), i1 = pos(rng);
    if (i1 < i0) std::swap(i0, i1);
    TBinPlan plan = PlanBins(i0, i1, std::pow(10.0, logStep(rng)));
    ASSERT_GE(plan.k, 1);
    // The bins cover i0..i1, aligned to multiples of k.
    ASSERT_LE(plan.k * plan.b0, i0);
    ASSERT_GE(plan.k * (plan.b0 + plan.nb + 1) - 1, i1);
    std::vector<Span> bins;
    BinExtremes(sum, plan, i1, bins);
    for (si64 j = 0; j <= plan.nb; ++j) {
      si64 g = plan.k * (plan.b0 + j);
      ASSERT_EQ(bins[j], DirectExtremes(x, g, Min(g + plan.k - 1, i1)));
    }
  }
}

TEST(Envelope, DegeneratePlans) {
  // One sample, or no distance between samples: one bin over the whole range.
  for (Real nx1 : {0.0, 1e-300, 1e300}) {
    TBinPlan p = PlanBins(5, 5, nx1);
    EXPECT_EQ(p.k, 1) << nx1;
    EXPECT_EQ(p.nb, 0) << nx1;
  }
  TBinPlan p = PlanBins(0, 1000, 0);
  EXPECT_EQ(p.k, 1001);
  EXPECT_EQ(p.nb, 0);
}

// ---------------------------------------------------------------------------------------------
// Outline simplification

// Device y of the outline through the kept bins at bin k.
double OutlineAt(const std::vector<fl32>& arr, const std::vector<ui08>& mask, si64 k) {
  si64 a = k, b = k;
  while (!mask[a]) --a;
  while (!mask[b]) ++b;
  if (a == b) return arr[a];
  return arr[a] + (double(arr[b]) - arr[a]) * double(k - a) / double(b - a);
}

// Device y of an envelope of n + 1 bins.
struct TEnvelopeCase {
  const char* what;
  std::function<fl32(si64 i, fl32 prev, std::mt19937_64& rng)> y;
};

const TEnvelopeCase EnvelopeCases[] = {
    {"noise", [](si64, fl32, std::mt19937_64& r) { return fl32(std::normal_distribution<double>(200, 40)(r)); }},
    {"random walk",
     [](si64 i, fl32 prev, std::mt19937_64& r) {
       return fl32((i ? prev : 200) + std::normal_distribution<double>(0, 3)(r));
     }},
    {"steps", [](si64 i, fl32, std::mt19937_64&) { return fl32((i / 37) % 3 * 90 + 10); }},
    {"spikes",
     [](si64 i, fl32, std::mt19937_64& r) {
       return fl32(i % 53 == 0 ? 5 : 300 + std::uniform_real_distribution<double>(0, 0.1)(r));
     }},
    {"sine", [](si64 i, fl32, std::mt19937_64&) { return fl32(200 + 150 * std::sin(i * 0.01)); }},
    {"clamped",
     [](si64 i, fl32, std::mt19937_64&) { return fl32(i % 17 == 0 ? -3.4e38 : i % 29 == 0 ? 3.4e38 : 100); }},
};

TEST(Simplify, OutlineNeverCutsIntoTheData) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit;
  for (const TEnvelopeCase& c : EnvelopeCases) {
    for (int t = 0; t < 40; ++t) {
      const si64 n = si64(unit(rng) * 3000);
      const Real binw = 1.0 / 16 * (0.5 + unit(rng)), simpLen = t % 5 == 0 ? 0 : 0.5 + unit(rng) * 4;
      const Real tol = t % 2 ? 0 : 0.125;
      for (bool negate : {false, true}) {
        std::vector<fl32> orig(n + 1);
        for (si64 i = 0; i <= n; ++i) orig[i] = c.y(i, i ? orig[i - 1] : 0, rng);
        std::vector<fl32> arr = orig;
        std::vector<ui08> mask;
        Simplify(arr, negate, mask, binw, simpLen, tol);
        ASSERT_EQ(mask.size(), arr.size());
        ASSERT_TRUE(mask[0] && mask[n]) << c.what;
        // The lower envelope (larger device y) stays at or below every sample, the upper one at
        // or above; the reduction may move it inward by less than tol.
        const double side = negate ? -1 : 1, slack = tol + 1e-3 + 1e-6 * std::fabs(orig[0]);
        for (si64 k = 0; k <= n; ++k) {
          double gap = side * (OutlineAt(arr, mask, k) - orig[k]);
          ASSERT_GE(gap, -slack - 1e-6 * std::fabs(orig[k]))
              << c.what << " n " << n << " bin " << k << " negate " << negate << " simpLen " << simpLen;
        }
      }
    }
  }
}

TEST(Simplify, KeepsFewVerticesAndAllWithoutLength) {
  std::mt19937_64 rng(9);
  const si64 n = 16000;  // a thousand DIPs of bins
  std::vector<fl32> noise(n + 1), flat(n + 1, 42.f);
  for (fl32& v : noise) v = fl32(std::normal_distribution<double>(200, 40)(rng));
  std::vector<ui08> mask;
  std::vector<fl32> arr = noise;
  Simplify(arr, false, mask, 1.0 / 16, 2, 0.125);
  si64 kept = std::count_if(mask.begin(), mask.end(), [](ui08 m) { return m != 0; });
  EXPECT_LT(kept, n / 4);
  EXPECT_GT(kept, 1000 / 2);  // about one vertex per simplification length at least
  arr = flat;
  Simplify(arr, true, mask, 1.0 / 16, 2, 0.125);
  EXPECT_EQ(std::count_if(mask.begin(), mask.end(), [](ui08 m) { return m != 0; }), 2);
  EXPECT_EQ(arr, flat);
  arr = noise;
  Simplify(arr, false, mask, 1.0 / 16, 0, 0);
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 3), n + 1);
  EXPECT_EQ(arr, noise);
}

TEST(Simplify, EmptyAndSingleBins) {
  std::vector<fl32> arr;
  std::vector<ui08> mask{1, 2};
  Simplify(arr, false, mask, 0.0625, 2, 0.125);
  EXPECT_TRUE(mask.empty());
  arr = {5};
  Simplify(arr, true, mask, 0.0625, 2, 0.125);
  EXPECT_EQ(mask, std::vector<ui08>{3});
  EXPECT_EQ(arr, std::vector<fl32>{5});
}

}  // namespace
}  // namespace zy
