#include "dsp/zy_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/zy_pool.h"
#include "zy_test.h"

namespace zy {
namespace {

using test::ErrorOf;

// How many blocks run at once, at most.
class TOverlap {
 public:
  void Enter() {
    const int now = ++FNow;
    for (int top = FTop; now > top && !FTop.compare_exchange_weak(top, now);) {
    }
  }
  void Leave() { --FNow; }
  int Top() const { return FTop; }

 private:
  std::atomic<int> FNow{0}, FTop{0};
};

void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

TEST(Blocks, EachBlockOnceAtMostTheThreadsAsked) {
  struct TCase {
    si64 blocks;
    int threads;
  };
  for (const TCase c : {TCase{0, 0}, TCase{1, 0}, TCase{5, 1}, TCase{40, 2}, TCase{40, 7}, TCase{64, 0}}) {
    std::vector<int> runs(std::size_t(c.blocks), 0);
    TOverlap overlap;
    std::vector<Real> told;
    std::vector<std::thread::id> tellers;
    ForEachBlock(
        c.blocks,
        [&](si64 b) {
          overlap.Enter();
          ++runs[std::size_t(b)];
          Nap();
          overlap.Leave();
        },
        [&](Real done) {
          told.push_back(done);
          tellers.push_back(std::this_thread::get_id());
        },
        nullptr, c.threads);
    const int most = c.threads > 0 ? c.threads : BlockThreads();
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](int n) { return n == 1; })) << c.blocks << " " << c.threads;
    EXPECT_LE(overlap.Top(), most) << c.blocks << " " << c.threads;
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), 1);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    for (std::thread::id id : tellers) EXPECT_EQ(id, std::this_thread::get_id());
  }
}

TEST(Blocks, AFailingBlockStopsTheRest) {
  for (int threads : {1, 4}) {
    std::atomic<si64> ran{0};
    const std::string error = ErrorOf([&] {
      ForEachBlock(
          200,
          [&](si64 b) {
            ++ran;
            if (b == 3) throw NewError("bad block");
            Nap();
          },
          {}, nullptr, threads);
    });
    EXPECT_EQ(error, "bad block");
    // Blocks begun before the failure still end; none is started after it.
    EXPECT_LT(ran, 200) << threads;
  }
}

TEST(Blocks, CancelFromTheProgress) {
  std::atomic<bool> cancel{false};
  std::atomic<si64> ran{0};
  const auto cancelled = ErrorOf([&] {
    ForEachBlock(
        200, [&](si64) { ++ran, Nap(); }, [&](Real done) { cancel = done > 0.1; }, &cancel, 3);
  });
  EXPECT_EQ(cancelled, "ForEachBlock: cancelled");
  EXPECT_LT(ran, 200);
}

// Units that hold every pool thread until released, or for two seconds at most.
class TJam : public TPass {
 public:
  bool Step() override {
    if (FTaken++ >= TWorkPool::Shared().Threads()) return false;
    for (int i = 0; i < 2000 && !FRelease; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  std::atomic<bool> FRelease{false};

 private:
  std::atomic<int> FTaken{0};
};

// Blocks queued behind a busy pool still end at once when cancelled from another thread.
TEST(Blocks, CancelWhileThePoolIsBusy) {
  auto jam = std::make_shared<TJam>();
  TWorkPool::Shared().Add(jam, ppVisible);
  std::atomic<bool> cancel{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { ForEachBlock(8, [](si64) {}, {}, &cancel); }), "ForEachBlock: cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  stopper.join();
  jam->FRelease = true;
  TWorkPool::Shared().Cancel(jam.get());
}

// More jobs than the pool has threads, each running blocks of its own: nothing waits on the queue,
// and no more blocks run at once than the pool has threads.
TEST(Blocks, JobsOfBlocksTogetherStayWithinThePool) {
  const int jobs = 2 * BlockThreads() + 1;
  TOverlap overlap;
  std::vector<std::vector<si64>> done{std::size_t(jobs)};
  std::vector<std::function<void()>> all;
  for (int j = 0; j < jobs; ++j)
    all.push_back([&, j] {
      std::vector<si64>& mine = done[std::size_t(j)];
      mine.assign(12, 0);
      ForEachBlock(12, [&](si64 b) {
        overlap.Enter();
        mine[std::size_t(b)] = b + 1;
        Nap();
        overlap.Leave();
      });
    });
  RunTogether(all);
  for (const auto& mine : done)
    for (si64 b = 0; b < 12; ++b) EXPECT_EQ(mine[std::size_t(b)], b + 1);
  EXPECT_LE(overlap.Top(), BlockThreads());
}

TEST(Blocks, EveryJobRunsAndTheFirstFailurePasses) {
  std::atomic<int> ran{0};
  const std::vector<std::function<void()>> jobs{
      [&] { ++ran; },
      [&] {
        ++ran;
        Nap();
        throw NewError("second");
      },
      [&] {
        ++ran;
        throw NewError("third");
      },
      [&] { ++ran; }};
  EXPECT_EQ(ErrorOf([&] { RunTogether(jobs); }), "second");
  EXPECT_EQ(ran, 4);
  EXPECT_EQ(ErrorOf([] { RunTogether({}); }), "");
}

}  // namespace
}  // namespace zy
