// The channels of a sample source as the curves' summaries take them: the summaries of all drawn
// channels, built in one pass over the frames, equal a direct walk over each channel's reals (a
// complex channel's magnitudes), from loaded arrays and from a file's own encoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "files/file_wav.h"
#include "lib/zy_source_view.h"
#include "lib/zy_summary.h"
#include "tests/app/app_test.h"

namespace zy {
namespace {

// Two chunks of the summary and a part, which ends within a block.
constexpr si64 kFrames = 2 * TMinMax::SourceBlock * 512 + 3000;

// Noise from a hash of the index and the channel, a NaN now and then.
Real Noise(si64 i, int c) {
  ui64 h = (ui64(i) + ui64(c) * 0x51ED27ull) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 31;
  if (h % 997 == 0) return NAN;
  return Real(h >> 11) * 0x1p-53 - 0.5;
}

Span Direct(const std::vector<Real>& x, si64 i, si64 j) {
  Span s{HUGE_VAL, -HUGE_VAL};
  for (si64 k = i; k <= j; ++k) {
    const Real v = x[std::size_t(k)] == x[std::size_t(k)] ? x[std::size_t(k)] : HUGE_VAL;
    s = Span{Min(s.min, v), Max(s.max, v)};
  }
  return s;
}

// Every channel's summary against its reals, at random spans and as a whole.
void ExpectSummaries(const TSourceRef& src, const std::vector<int>& chans,
                     const std::vector<std::vector<Real>>& want) {
  TSummarySet set(std::make_shared<TRealView>(src, chans), 2);
  ASSERT_EQ(set.Channels(), int(chans.size()));
  set.Summary(0).Wait();
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<si64> pos(0, kFrames - 1);
  for (std::size_t c = 0; c < chans.size(); ++c) {
    SCOPED_TRACE(c);
    const std::vector<Real>& x = want[std::size_t(chans[c])];
    ASSERT_EQ(set.Summary(int(c)).Ready(), kFrames);
    EXPECT_EQ(set.Summary(int(c)).Get(0, kFrames - 1), Direct(x, 0, kFrames - 1));
    for (int t = 0; t < 100; ++t) {
      si64 i = pos(rng), j = pos(rng);
      if (j < i) std::swap(i, j);
      ASSERT_EQ(set.Summary(int(c)).Get(i, j), Direct(x, i, j)) << i << ".." << j;
    }
  }
}

// A real channel's reals and a complex channel's magnitudes, channel by channel and together,
// from any frame on; the whole of a source's real channels is the source itself.
TEST(SourceChannels, ViewsReadRealsAndMagnitudes) {
  const int n = 5000;
  RSig r(n);
  CSig c(n);
  for (int i = 0; i < n; ++i) {
    r[i] = Noise(i, 0);
    c[i] = Cplx{Noise(i, 1), Noise(i, 2)};
  }
  auto mem = std::make_shared<TMemSource>(48000);
  mem->Add(r);
  mem->Add(c);
  const TSourceRef src = mem;
  const TRealView view(src, {1, 0});
  EXPECT_FALSE(view.Complex(0));
  EXPECT_EQ(view.Direct(1), r.data());
  EXPECT_EQ(view.Direct(0), nullptr);
  std::vector<Real> one(4500), mags(4500), reals(4500);
  Real* both[] = {mags.data(), reals.data()};
  view.ReadChans({0, 1}, 317, 4500, both);
  for (int chan : {0, 1}) {
    view.Read(chan, 317, 4500, one.data());
    for (int i = 0; i < 4500; ++i) {
      const Real want = chan == 0 ? CplxAbs(c[317 + i]) : r[317 + i];
      ASSERT_EQ(std::memcmp(&one[std::size_t(i)], &want, sizeof want), 0) << chan << " " << i;
      ASSERT_EQ(std::memcmp(&both[chan][i], &want, sizeof want), 0) << chan << " " << i;
    }
  }
  auto reals2 = std::make_shared<TMemSource>(RSet{r, r}, 1);
  EXPECT_EQ(RealChannels(reals2, {0, 1}), reals2);
  EXPECT_NE(RealChannels(reals2, {1}), reals2);
  EXPECT_NE(RealChannels(src, {0, 1}), src);
}

TEST(SourceChannels, SummariesOfLoadedArraysEqualTheDirectWalk) {
  struct Case {
    const char* what;
    std::vector<bool> complex;  // per channel of the source
    std::vector<int> chans;     // summarised
  } cases[] = {
      {"one real", {false}, {0}},
      {"two real", {false, false}, {0, 1}},
      {"three real", {false, false, false}, {0, 1, 2}},
      {"the third of three alone", {false, false, false}, {2}},
      {"complex and two real", {true, false, false}, {0, 1, 2}},
      {"complex", {true}, {0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto src = std::make_shared<TMemSource>(1000);
    std::vector<std::vector<Real>> want;
    for (int c = 0; c < int(k.complex.size()); ++c) {
      std::vector<Real> x(kFrames);
      if (k.complex[std::size_t(c)]) {
        CSig z(kFrames);
        for (si64 i = 0; i < kFrames; ++i) {
          z[i] = CplxOf(Noise(i, c), Noise(i, c + 10));
          x[std::size_t(i)] = CplxAbs(z[i]);
        }
        src->Add(z);
      } else {
        RSig r(kFrames);
        for (si64 i = 0; i < kFrames; ++i) r[i] = x[std::size_t(i)] = Noise(i, c);
        src->Add(r);
      }
      want.push_back(x);
    }
    ExpectSummaries(src, k.chans, want);
  }
}

class SourceChannelsFile : public test::FileTest {};

// 16-bit words compared as they lie in the file, for both channels together and for one alone.
TEST_F(SourceChannelsFile, SummariesOfAWavEqualTheDirectWalk) {
  const auto sample = [](ui32 i, unsigned c) {
    return int(std::lround(Noise(i, int(c)) == Noise(i, int(c)) ? Noise(i, int(c)) * 60000 : 0));
  };
  TWavFile f(Write("t.wav", test::WavBytes(2, 16, 8000, ui32(kFrames), sample)), fmLoad);
  const TSourceRef src = f.Source();
  std::vector<std::vector<Real>> want;
  for (const RSig& s : f.Load(int(kFrames))) want.emplace_back(s.begin(), s.end());
  ExpectSummaries(src, {0, 1}, want);
  ExpectSummaries(src, {1}, want);
}

}  // namespace
}  // namespace zy
