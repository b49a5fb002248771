// The sample model's passes and its summary: statistics of several sources in the background,
// stopped or failing, and the summary a source's curves share.
#include "lib/zy_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "lib/zy_summary.h"

namespace zy {
namespace {

using namespace std::chrono_literals;

RSig Ramp(si64 n, Real k) {
  RSig x(n);
  for (si64 i = 0; i < n; ++i) x[i] = k * Real(i % 1000) - 1;
  return x;
}

// A real channel of n frames that raises from frame `from` on, optionally slowly.
class TFailing : public TSampleSource {
 public:
  TFailing(si64 n, si64 from, bool slow = false) : FN(n), FFrom(from), FSlow(slow) {}
  int Chan() const override { return 1; }
  si64 Frames() const override { return FN; }
  Real Rate() const override { return 1; }
  bool Complex(int) const override { return false; }
  void Read(int, si64 first, si64 n, Real* out) const override {
    if (FSlow) std::this_thread::sleep_for(1ms);
    if (first + n > FFrom) throw NewError("the disk went away");
    std::fill_n(out, n, 0.5);
  }

 private:
  si64 FN, FFrom;
  bool FSlow;
};

struct TEnd {
  std::promise<std::pair<std::vector<TSourceStats>, std::exception_ptr>> got;
  TOnMeasured Tell() {
    return [this](std::vector<TSourceStats> s, std::exception_ptr e) { got.set_value({std::move(s), e}); };
  }
};

// The statistics of each source, as WholeStats gives them one by one, and progress up to 1.
TEST(WholeMeasure, SourcesInTurnAsWholeStatsGivesThem) {
  const si64 n = 3 * (si64(1) << 20) + 77;
  const std::vector<TSourceRef> srcs{std::make_shared<TMemSource>(RSet{Ramp(n, 1e-3), Ramp(n, 2e-3)}, 1),
                                     InMemory(Ramp(5000, -1e-3)), InMemory(RSig())};
  TEnd end;
  std::atomic<Real> last{0};
  TWholeMeasure m(srcs, [&](Real done) { last = Max<Real>(last, done); }, end.Tell());
  auto f = end.got.get_future();
  ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
  const auto [stats, error] = f.get();
  EXPECT_FALSE(error);
  ASSERT_EQ(stats.size(), 3u);
  EXPECT_EQ(last, 1);
  for (std::size_t s = 0; s < 3; ++s) {
    const TSourceStats want = WholeStats(*srcs[s]);
    ASSERT_EQ(stats[s].chans.size(), want.chans.size()) << s;
    for (std::size_t c = 0; c < want.chans.size(); ++c) {
      EXPECT_EQ(stats[s].chans[c].span, want.chans[c].span) << s << " " << c;
      EXPECT_EQ(stats[s].chans[c].sum2, want.chans[c].sum2) << s << " " << c;
      EXPECT_EQ(stats[s].chans[c].count, want.chans[c].count) << s << " " << c;
    }
  }
  EXPECT_EQ(stats[0].chans[1].count, n);
}

// A read error ends the pass with it; a stopped pass tells nothing once Stop returned.
TEST(WholeMeasure, ErrorsEndThePassAndAStoppedOneIsSilent) {
  {
    TEnd end;
    TWholeMeasure m({std::make_shared<TFailing>(si64(8) << 20, si64(5) << 20)}, {}, end.Tell());
    auto f = end.got.get_future();
    ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
    const auto [stats, error] = f.get();
    ASSERT_TRUE(error);
    try {
      std::rethrow_exception(error);
    } catch (const Exception& x) {
      EXPECT_EQ(x.Message(), u"the disk went away");
    }
  }
  std::atomic<int> told{0};
  {
    TWholeMeasure m({std::make_shared<TFailing>(si64(1) << 34, si64(1) << 40, true)}, {},
                    [&](std::vector<TSourceStats>, std::exception_ptr) { ++told; });
    std::this_thread::sleep_for(5ms);
    m.Stop();
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(told, 0);
}

// The curves of a source share its summary while any holds it; a change of the samples makes a
// new one.
TEST(SummaryOf, SharedWhileHeldAndRemadeAfterAChange) {
  auto mem = std::make_shared<TMemSource>(RSet{Ramp(1000, 1e-3)}, 1);
  const std::shared_ptr<TSummarySet> a = SummaryOf(mem), b = SummaryOf(mem);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->Summary(0).Get(0, 999), SpanOf(-1, 1e-3 * 999 - 1));
  const std::weak_ptr<TSummarySet> held = a;
  mem->Add(Ramp(1000, 2e-3));
  std::shared_ptr<TSummarySet> c = SummaryOf(mem);
  EXPECT_NE(c, a);
  ASSERT_EQ(c->Channels(), 2);
  EXPECT_EQ(c->Summary(1).Get(0, 999), SpanOf(-1, 2e-3 * 999 - 1));
  EXPECT_EQ(SummaryOf(mem), c);
  // Held by no curve, a summary goes with its last holder.
  const std::weak_ptr<TSummarySet> last = c;
  c.reset();
  EXPECT_TRUE(last.expired());
  EXPECT_FALSE(held.expired());
}

}  // namespace
}  // namespace zy
