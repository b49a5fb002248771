// The cache of decoded blocks over a dear source: what it reads equals the source's samples, short
// reads of one block decode it once for all channels, the least recently used block goes first,
// long reads pass by, and readers on several threads see the same samples.
#include "lib/zy_source_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace zy {
namespace {

Real Value(int chan, si64 i) { return Real(chan * 1000003 + i) * 0.25; }

// Channel 1 complex, 0 and 2 real; counts the reads that reach it.
class TCounting : public TSampleSource {
 public:
  explicit TCounting(si64 n) : FN(n) {}
  int Chan() const override { return 3; }
  si64 Frames() const override { return FN; }
  Real Rate() const override { return 1; }
  bool Complex(int chan) const override { return chan == 1; }
  void Read(int chan, si64 first, si64 n, Real* out) const override {
    CheckRange(chan, first, n);
    ++reads;
    for (si64 i = 0; i < n; ++i)
      if (chan == 1) {
        out[2 * i] = Value(1, first + i);
        out[2 * i + 1] = -Value(1, first + i);
      } else {
        out[i] = Value(chan, first + i);
      }
  }
  void ReadChans(const std::vector<int>& chans, si64 first, si64 n, Real* const* out) const override {
    ++frameReads;
    for (std::size_t i = 0; i < chans.size(); ++i) Read(chans[i], first, n, out[i]);
    reads -= si64(chans.size());
  }
  mutable std::atomic<si64> reads{0}, frameReads{0};

 private:
  si64 FN;
};

bool ReadsRight(const TSampleSource& s, int chan, si64 first, si64 n) {
  std::vector<Real> got(std::size_t(2 * n));
  s.Read(chan, first, n, got.data());
  for (si64 i = 0; i < n; ++i) {
    const Real v = Value(chan, first + i);
    if (chan == 1 ? got[std::size_t(2 * i)] != v || got[std::size_t(2 * i + 1)] != -v : got[std::size_t(i)] != v)
      return false;
  }
  return true;
}

TEST(SourceCache, ReadsEqualTheSource) {
  const si64 n = 10 * 100 + 37;
  auto src = std::make_shared<TCounting>(n);
  const TCachedSource cache(src, 100, 4);
  struct Case {
    int chan;
    si64 first, n;
  } cases[] = {{0, 0, 1}, {1, 99, 2}, {2, 150, 99}, {1, 1000, 37}, {0, 1036, 1}, {2, 0, n}, {1, 5, 300}, {0, 10, 0}};
  for (const Case& k : cases) EXPECT_TRUE(ReadsRight(cache, k.chan, k.first, k.n)) << k.chan << " " << k.first;
  std::mt19937_64 rng(4);
  std::uniform_int_distribution<si64> pos(0, n - 1);
  for (int t = 0; t < 300; ++t) {
    const si64 a = pos(rng), len = Min<si64>(n - a, 1 + t % 150);
    ASSERT_TRUE(ReadsRight(cache, int(t % 3), a, len)) << a << " " << len;
  }
  EXPECT_THROW(cache.Read(0, n - 2, 3, std::vector<Real>(3).data()), Exception);
}

TEST(SourceCache, ShortReadsDecodeABlockOnceAndTheOldestGoes) {
  auto src = std::make_shared<TCounting>(1000);
  const TCachedSource cache(src, 100, 2);
  Real buf[400];
  cache.Read(0, 10, 20, buf);
  cache.Read(1, 50, 20, buf);
  cache.Read(2, 90, 10, buf);
  EXPECT_EQ(src->frameReads, 1);  // block 0, every channel at once
  cache.Read(0, 150, 100, buf);   // a block long: straight through
  EXPECT_EQ(src->frameReads, 1);
  EXPECT_EQ(src->reads, 1);
  cache.Read(0, 195, 10, buf);  // blocks 1 and 2: block 0 goes
  EXPECT_EQ(src->frameReads, 3);
  cache.Read(0, 250, 10, buf);  // block 2, kept
  EXPECT_EQ(src->frameReads, 3);
  cache.Read(0, 5, 10, buf);  // block 0 again
  EXPECT_EQ(src->frameReads, 4);
}

TEST(SourceCache, ReadersOnSeveralThreads) {
  auto src = std::make_shared<TCounting>(100000);
  const TCachedSource cache(src, 256, 8);
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      std::mt19937_64 rng(t);
      std::uniform_int_distribution<si64> pos(0, 99000);
      for (int i = 0; i < 2000; ++i)
        if (!ReadsRight(cache, i % 3, pos(rng), 1 + i % 300)) ++wrong;
    });
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace zy
