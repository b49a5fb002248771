// The min/max summary of samples in memory and of a source read in the background: exact against
// a direct walk, NaN as +infinity.
#include "lib/zy_summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "tests/lib/summary_fixture.h"

namespace zy {
namespace {

using test::Chunk;
using test::Direct;
using test::DirectExtremes;
using test::Noise;
using test::TFormula;

TEST(MinMax, SameAsTheDirectWalk) {
  std::mt19937_64 rng(7);
  for (si64 n : {0, 1, 63, 64, 65, 511, 512, 4096 * 8 + 13, 300001}) {
    for (double odd : {0.0, 0.001, 0.5}) {
      RSig x = Noise(n, rng, odd);
      TMinMax sum(x);
      std::uniform_int_distribution<si64> pos(-3, n + 3);
      for (int t = 0; t < 400; ++t) {
        si64 i = pos(rng), j = t % 4 == 0 ? i + t : pos(rng);
        ASSERT_EQ(sum.Get(i, j), DirectExtremes(x, i, j)) << n << " " << i << ".." << j;
      }
      ASSERT_EQ(sum.Get(0, n - 1), DirectExtremes(x, 0, n - 1)) << n;
    }
  }
}

TEST(MinMax, NaNCountsAsPlusInfinity) {
  RSig x{1, NAN, -2};
  TMinMax sum(x);
  EXPECT_EQ(sum.Get(0, 2), SpanOf(-2, HUGE_VAL));
  EXPECT_EQ(sum.Get(1, 1), SpanOf(HUGE_VAL, HUGE_VAL));
  EXPECT_EQ(sum.Get(2, 1), SpanVoid);
}

TEST(SourceSummary, SameAsTheDirectWalk) {
  struct Case {
    si64 n;
    bool odd;
  } cases[] = {
      {0, false},      {1, false},       {255, true},       {256, false},           {257, true},
      {Chunk, false},  {Chunk + 1, true}, {5 * Chunk + 77, true}, {3000017, false}, {(si64(1) << 31) + 77, false},
  };
  std::mt19937_64 rng(5);
  for (const Case& k : cases) {
    auto src = std::make_shared<TFormula>(k.n, k.odd);
    TMinMax sum;
    // More builders than cores: chunks end out of order.
    sum.Start(src, {}, 3);
    sum.Wait();
    ASSERT_EQ(sum.Ready(), k.n);
    ASSERT_EQ(sum.Progress(), 1);
    ASSERT_TRUE(sum.Done());
    ASSERT_EQ(sum.Error(), u"");
    std::uniform_int_distribution<si64> pos(-3, k.n + 3);
    std::uniform_real_distribution<double> logLen(0, std::log(Min<double>(Real(k.n) + 2, 1 << 24)));
    for (int t = 0; t < 200; ++t) {
      const si64 i = pos(rng), j = t % 3 ? i + si64(std::exp(logLen(rng))) : pos(rng);
      if (j - i > (1 << 24)) continue;
      ASSERT_EQ(sum.Get(i, j), Direct(i, j, k.n, k.odd, false)) << k.n << " " << i << ".." << j;
      ASSERT_EQ(sum.GetFinite(i, j), Direct(i, j, k.n, k.odd, true)) << k.n << " " << i << ".." << j;
    }
    // Past 2^31 the spans above are the check: a walk over all would take seconds.
    if (k.n <= (1 << 24)) {
      ASSERT_EQ(sum.Get(0, k.n - 1), Direct(0, k.n - 1, k.n, k.odd, false)) << k.n;
    }
  }
}

}  // namespace
}  // namespace zy
