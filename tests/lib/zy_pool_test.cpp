// The shared pool of background passes: priorities, fair turns, widths, the end told once and
// cancelling that waits for the units under way.
#include "lib/zy_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/zy_sys_thread.h"

namespace zy {
namespace {

using namespace std::chrono_literals;

// A pass of n units, each running f(unit); ends counted.
class TCounted : public TPass {
 public:
  TCounted(int n, std::function<void(int)> f) : FUnits(n), FDo(std::move(f)) {}
  bool Step() override {
    const int u = FNext++;
    if (u >= FUnits) return false;
    FDo(u);
    return true;
  }
  void Ended() override { ++ended; }
  std::atomic<int> ended{0};

 private:
  const int FUnits;
  std::atomic<int> FNext{0};
  std::function<void(int)> FDo;
};

// Holds a pool thread in a unit until opened.
struct TGate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::promise<void> entered;
};

std::shared_ptr<TCounted> Blocker(TGate& g) {
  return std::make_shared<TCounted>(1, [&g](int) {
    g.entered.set_value();
    g.opened.wait();
  });
}

// On one thread, queued behind a held unit: the visible pass goes first, and passes of one
// priority take turns a unit at a time.
TEST(Pool, VisibleFirstThenTurnsWithinAPriority) {
  struct Case {
    const char* what;
    TPassPriority a, b, c;
    std::string want;
  } cases[] = {
      {"visible before background", ppBackground, ppVisible, ppBackground, "bbbacacac"},
      {"equal passes take turns", ppVisible, ppVisible, ppVisible, "abcabcabc"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TWorkPool pool(1);
    TGate gate;
    pool.Add(Blocker(gate), ppVisible);
    gate.entered.get_future().wait();
    std::string order;
    std::mutex lock;
    auto pass = [&](char name) {
      return std::make_shared<TCounted>(3, [&, name](int) {
        std::lock_guard<std::mutex> g(lock);
        order += name;
      });
    };
    auto a = pass('a'), b = pass('b'), c = pass('c');
    pool.Add(a, k.a);
    pool.Add(b, k.b);
    pool.Add(c, k.c);
    gate.open.set_value();
    for (auto* p : {&a, &b, &c}) {
      const auto end = std::chrono::steady_clock::now() + 10s;
      while ((*p)->ended == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
      EXPECT_EQ((*p)->ended, 1);
    }
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(order, k.want);
  }
}

// No more units of a pass run at once than its width, and its end is told once, after all.
TEST(Pool, WidthBoundsTheUnitsAtOnce) {
  for (int width : {1, 2, 0}) {
    SCOPED_TRACE(width);
    TWorkPool pool(4);
    std::atomic<int> now{0}, most{0}, units{0};
    std::promise<void> ended;
    struct TEnds : TCounted {
      using TCounted::TCounted;
      std::promise<void>* end = nullptr;
      void Ended() override {
        TCounted::Ended();
        end->set_value();
      }
    };
    auto p = std::make_shared<TEnds>(40, [&](int) {
      const int n = ++now;
      for (int m = most; n > m && !most.compare_exchange_weak(m, n);) {
      }
      std::this_thread::sleep_for(200us);
      ++units;
      --now;
    });
    p->end = &ended;
    pool.Add(p, ppVisible, width);
    ASSERT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(units, 40);
    EXPECT_EQ(p->ended, 1);
    EXPECT_LE(most, width ? width : 4);
    EXPECT_GE(most, 1);
  }
}

// Cancel returns once the unit under way has ended; no unit starts after, and no end is told.
TEST(Pool, CancelWaitsForTheUnitUnderWay) {
  TWorkPool pool(2);
  std::atomic<int> started{0};
  std::atomic<bool> inUnit{false}, cancelled{false}, lateStart{false};
  auto p = std::make_shared<TCounted>(1000000, [&](int) {
    if (cancelled) lateStart = true;
    inUnit = true;
    ++started;
    std::this_thread::sleep_for(1ms);
    inUnit = false;
  });
  pool.Add(p, ppBackground, 1);
  while (started < 3) std::this_thread::sleep_for(1ms);
  pool.Cancel(p.get());
  cancelled = true;
  EXPECT_FALSE(inUnit);
  const int after = started;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(started, after);
  EXPECT_FALSE(lateStart);
  EXPECT_EQ(p->ended, 0);
  // A pass no longer queued is cancelled at once.
  pool.Cancel(p.get());
}

// A pool whose threads cannot all be started fails to be made, and the threads that did start
// are joined (a joinable thread left behind would end the process); a pool made afterwards works.
TEST(Pool, AFailedThreadStartJoinsTheStartedOnes) {
  for (int starts : {0, 1, 2}) {
    SCOPED_TRACE(starts);
    TThreadStartLimit limit(starts);
    EXPECT_THROW(TWorkPool{3}, std::system_error);
  }
  TWorkPool pool(3);
  std::atomic<int> units{0};
  std::promise<void> all;
  auto p = std::make_shared<TCounted>(10, [&](int) {
    if (++units == 10) all.set_value();
  });
  pool.Add(p, ppVisible);
  ASSERT_EQ(all.get_future().wait_for(10s), std::future_status::ready);
  pool.Cancel(p.get());
}

// Parts run once each, on the caller and the pool's threads, whatever the pool's size; the first
// failing part's error is raised after all have ended; a part may run parts of its own on the
// same pool, even one of a single thread, without waiting for itself.
TEST(Pool, RunPartsRunsEachPartOnce) {
  struct TCase {
    int threads;
    si64 parts;
  };
  for (const TCase c : {TCase{1, 0}, TCase{1, 1}, TCase{1, 5}, TCase{2, 1}, TCase{2, 7}, TCase{4, 3}, TCase{4, 200}}) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.parts) + " parts");
    TWorkPool pool(c.threads);
    std::vector<int> runs(std::size_t(c.parts), 0);
    pool.RunParts(c.parts, [&](si64 i) { ++runs[std::size_t(i)]; });
    EXPECT_EQ(runs, std::vector<int>(std::size_t(c.parts), 1));

    std::vector<std::atomic<int>> ran(std::size_t(c.parts));
    try {
      pool.RunParts(c.parts, [&](si64 i) {
        ++ran[std::size_t(i)];
        if (i % 3 == 1) throw std::runtime_error("part " + std::to_string(i));
      });
      EXPECT_LT(c.parts, 2);
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "part 1");
    }
    for (const auto& r : ran) EXPECT_EQ(r, 1);

    std::vector<std::vector<si64>> inner(std::size_t(c.parts));
    pool.RunParts(c.parts, [&](si64 i) {
      std::vector<si64>& mine = inner[std::size_t(i)];
      mine.assign(3, 0);
      pool.RunParts(3, [&](si64 j) { mine[std::size_t(j)] = i * 10 + j; });
    });
    for (si64 i = 0; i < c.parts; ++i)
      EXPECT_EQ(inner[std::size_t(i)], (std::vector<si64>{i * 10, i * 10 + 1, i * 10 + 2}));
  }
}

// Parts run at once on as many threads as the pool has, and not more: the caller counts as one.
TEST(Pool, RunPartsUsesThePoolsThreads) {
  TWorkPool pool(3);
  std::atomic<int> inside{0}, most{0};
  std::atomic<bool> all{false};
  pool.RunParts(30, [&](si64) {
    const int now = ++inside;
    int seen = most;
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Each part waits a while for the others, so that the threads have the time to come.
    const auto end = std::chrono::steady_clock::now() + 200ms;
    while (!all && std::chrono::steady_clock::now() < end) {
      if (inside == 3) all = true;
      std::this_thread::yield();
    }
    --inside;
  });
  EXPECT_EQ(most, 3);
}

}  // namespace
}  // namespace zy
