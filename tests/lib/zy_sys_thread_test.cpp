#include "lib/zy_sys_thread.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/lib/sync_queue.h"
#include "zy_test.h"

namespace zy {
namespace {

using test::Msg;

// A worker whose run does what the test asks and that records every end-of-run event.
class TProbe : public TThread {
 public:
  ZY_CLASS(TProbe)
  explicit TProbe(TSyncPoster* poster) : TThread(poster, nullptr, tpNormal) {}
  ~TProbe() override { CloseQuietly(); }

  // Blocks the run until an abort is requested.
  void WaitForAbort() { WaitForOne(&DoAbort, WaitInfinite); }

  std::function<void(TProbe&, int run)> work;  // set before Start
  std::atomic<int> runs{0};
  std::atomic<int> started{0};
  // Written in the GUI thread only.
  std::vector<bool> endAborted;
  std::vector<std::string> endError;
  std::vector<ui32> threadIds;
  bool raiseInSync = false;

 protected:
  void Execute() override {
    int run = ++runs;
    ++started;
    if (work) work(*this, run);
  }
  void DoSync(ui32 eventId) override {
    endAborted.push_back(Aborted);
    endError.push_back(Error());
    threadIds.push_back(Ident());
    TThread::DoSync(eventId);
    if (raiseInSync) throw NewError("handler failed", "DoSync", this);
  }
};

void SpinUntil(const std::function<bool()>& cond) {
  while (!cond()) std::this_thread::yield();
}

// CPU time the calling thread has used, in seconds.
double ThreadCpu() {
  timespec ts;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

TEST(TThread, RunDeliversOneEventAndEnds) {
  TSyncQueue q;
  TProbe w(&q);
  // The run burns 0.2 s of CPU time, so that its times have something to show.
  w.work = [](TProbe&, int) {
    const double end = ThreadCpu() + 0.2;
    volatile double x = 0;
    while (ThreadCpu() < end) x = x + 1;
  };
  ui32 seenId = 0;
  w.OnEvent = [&](TThread* sender, ui32 id) {
    EXPECT_EQ(sender, &w);
    seenId = id;
  };
  EXPECT_FALSE(w.Alive());
  w.Start(false);
  ASSERT_TRUE(q.PumpUntil([&] { return !w.Alive(); }));
  EXPECT_EQ(w.runs, 1);
  EXPECT_EQ(w.endAborted, std::vector<bool>{false});
  EXPECT_EQ(seenId, 0u);
  EXPECT_NE(w.threadIds[0], 0u);
  // The kernel counts CPU time in clock ticks (10 ms at most); elapsed time holds the CPU time.
  TCoreTime t = w.Time();
  EXPECT_GE(t.User + t.Kern, 0.15);
  EXPECT_LE(t.User + t.Kern, 0.3 + t.Real);
  EXPECT_GE(t.Real, 0.15);
}

// A second Start(false) during a run ends it early and runs again on the same thread.
TEST(TThread, RestartDuringRunRunsAgainOnSameThread) {
  TSyncQueue q;
  TProbe w(&q);
  w.work = [](TProbe& p, int run) {
    if (run == 1) p.WaitForAbort();
  };
  w.Start(false);
  SpinUntil([&] { return w.started == 1; });
  w.Start(false);
  ASSERT_TRUE(q.PumpUntil([&] { return !w.Alive(); }));
  EXPECT_EQ(w.runs, 2);
  EXPECT_EQ(w.endAborted, (std::vector<bool>{true, false}));
  EXPECT_EQ(w.threadIds[0], w.threadIds[1]);
}

// Abort drops the requested restart: one event, no further run.
TEST(TThread, AbortCancelsPendingRestart) {
  TSyncQueue q;
  TProbe w(&q);
  w.work = [](TProbe& p, int) { p.WaitForAbort(); };
  w.Start(false);
  SpinUntil([&] { return w.started == 1; });
  w.Start(false);
  w.Abort();
  ASSERT_TRUE(q.PumpUntil([&] { return !w.Alive(); }));
  EXPECT_EQ(w.runs, 1);
  EXPECT_EQ(w.endAborted, std::vector<bool>{true});
}

// Close while the worker waits in its notification: the event is served on the way, and the
// message that arrives later is not served again.
TEST(TThread, CloseServesPendingEventOnce) {
  TSyncQueue q;
  TProbe w(&q);
  w.Start(false);
  SpinUntil([&] { return q.Pending() == 1; });
  w.Close();
  EXPECT_FALSE(w.Alive());
  EXPECT_EQ(w.endAborted.size(), 1u);
  q.Drain();
  EXPECT_EQ(w.endAborted.size(), 1u);
}

// Without a poster only Wait4 serves the events.
TEST(TThread, Wait4ServesEventsWithoutPoster) {
  TProbe w(nullptr);
  w.Start(true);
  w.Wait4();
  EXPECT_FALSE(w.Alive());
  EXPECT_EQ(w.endAborted, std::vector<bool>{false});
}

// Waiting for one worker also serves another one that waits for the GUI thread.
TEST(TThread, Wait4ServesOtherWorkers) {
  TSyncQueue q;
  std::atomic<bool> bServed{false};
  TProbe a(&q), b(&q);
  b.OnEvent = [&](TThread*, ui32) { bServed = true; };
  a.work = [&](TProbe&, int) { SpinUntil([&] { return bServed.load(); }); };
  b.Start(false);
  a.Start(false);
  a.Wait4();
  EXPECT_TRUE(bServed);
  b.Wait4();
}

// Destruction serves the pending event; the message that arrives afterwards finds no thread and
// runs nothing.
TEST(TThread, MessageAfterDestructionIsIgnored) {
  TSyncQueue q;
  int served = 0;
  {
    TProbe w(&q);
    w.OnEvent = [&](TThread*, ui32) { ++served; };
    w.Start(false);
    SpinUntil([&] { return q.Pending() == 1; });
  }
  EXPECT_EQ(served, 1);
  EXPECT_EQ(q.Pending(), 1u);
  q.Drain();
  EXPECT_EQ(served, 1);
  EXPECT_EQ(q.Pending(), 0u);
}

// Destroying a worker whose pending event raises does not raise (an owner like std::unique_ptr
// would end the process); Close is the call that reports it.
TEST(TThread, DestroyWithRaisingEventIsSilentCloseReports) {
  TSyncQueue q;
  auto w = std::make_unique<TProbe>(&q);
  w->raiseInSync = true;
  w->Start(false);
  SpinUntil([&] { return q.Pending() == 1; });
  w.reset();
  q.Drain();

  auto v = std::make_unique<TProbe>(&q);
  v->raiseInSync = true;
  v->Start(false);
  SpinUntil([&] { return q.Pending() == 1; });
  EXPECT_EQ(test::ErrorOf([&] { v->Close(); }), "TProbe.DoSync: handler failed");
  EXPECT_FALSE(v->Alive());
  EXPECT_EQ(test::ErrorOf([&] { v->Close(); }), "");
  v.reset();
  q.Drain();
}

TEST(TThread, ErrorOfRunIsHandedOverAndClearedByNextStart) {
  TSyncQueue q;
  TProbe w(&q);
  w.work = [](TProbe& p, int run) {
    if (run == 1) throw NewError("bad input", "Execute", &p);
    if (run == 2) throw std::runtime_error("plain failure");
  };
  for (const char* want : {"TProbe.Execute: bad input", "plain failure", ""}) {
    w.Start(false);
    ASSERT_TRUE(q.PumpUntil([&] { return !w.Alive(); }));
    EXPECT_EQ(w.endError.back(), want);
  }
}

// A raising handler releases the worker; Wait4 still waits for the end and then raises.
TEST(TThread, RaisingHandlerStillReleasesWorker) {
  TSyncQueue q;
  TProbe w(&q);
  w.raiseInSync = true;
  w.Start(false);
  SpinUntil([&] { return q.Pending() == 1; });
  try {
    w.Wait4();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(Msg(e), "TProbe.DoSync: handler failed");
  }
  EXPECT_FALSE(w.Alive());
  w.raiseInSync = false;
}

TEST(Waits, EventsTimeOutsAndHandles) {
  TEvent autoEv, manual(true), other;
  EXPECT_EQ(WaitForAny(&autoEv, &other, nullptr, nullptr, 0), -1);
  EXPECT_FALSE(WaitForOne(&autoEv, 1));
  other.Set();
  manual.Set();
  EXPECT_EQ(WaitForAny(&autoEv, &other, &manual, nullptr, 0), 1);
  EXPECT_EQ(WaitForAny(&autoEv, &other, &manual, nullptr, 0), 2);  // other was consumed
  EXPECT_TRUE(WaitForOne(&manual, 0));                             // manual stays set
  manual.Reset();
  EXPECT_FALSE(WaitForOne(&manual, 0));

  std::thread setter([&] { autoEv.Set(); });
  EXPECT_TRUE(WaitForOne(&autoEv, WaitInfinite));
  setter.join();

  struct {
    std::function<void()> call;
    const char* want;
  } bad[] = {
      {[] { WaitForOne(nullptr, 0); }, "WaitForOne: "},
      {[&] { WaitForAny(&autoEv, nullptr, nullptr, nullptr, 0); }, "WaitForAny: "},
      {[&] { WaitForAny(&autoEv, &other, nullptr, &manual, 0); }, "WaitForAny: "},
  };
  for (const auto& b : bad) {
    try {
      b.call();
      FAIL() << b.want;
    } catch (const Exception& e) {
      EXPECT_EQ(Msg(e).rfind(b.want, 0), 0u) << Msg(e);
    }
  }
}

TEST(ForkJoin, BothRunAndTheFirstErrorIsRaisedAfterBothEnded) {
  std::vector<int> left(1000), right(1000);
  ForkJoin([&] { std::fill(left.begin(), left.end(), 1); }, [&] { std::fill(right.begin(), right.end(), 2); });
  EXPECT_EQ(std::count(left.begin(), left.end(), 1), 1000);
  EXPECT_EQ(std::count(right.begin(), right.end(), 2), 1000);

  struct Case {
    bool failA, failB;
    const char* raised;
  } cases[] = {{true, true, "a"}, {true, false, "a"}, {false, true, "b"}};
  for (const Case& c : cases) {
    std::atomic<int> ended{0};
    auto part = [&](bool fail, const char* name) {
      return [&ended, fail, name] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++ended;
        if (fail) throw NewError(name);
      };
    };
    EXPECT_EQ(test::ErrorOf([&] { ForkJoin(part(c.failA, "a"), part(c.failB, "b")); }), c.raised);
    EXPECT_EQ(ended, 2) << c.raised;
  }
}

// The helper is taken by the outer call until its first part ends: the inner call runs both of
// its parts here instead of waiting.
TEST(ForkJoin, NestedCallRunsBothPartsHere) {
  std::promise<void> outerDone;
  std::future<void> done = outerDone.get_future();
  std::thread::id here, ranB;
  ForkJoin(
      [&] {
        here = std::this_thread::get_id();
        ForkJoin([] {}, [&] { ranB = std::this_thread::get_id(); });
        outerDone.set_value();
      },
      [&] { done.wait(); });
  EXPECT_EQ(ranB, here);
}

TEST(TCodeLock, RecursiveForOwnerExclusiveForOthers) {
  TCodeLock lock;
  lock.Enter();
  EXPECT_TRUE(lock.TryEnter());
  bool other = true;
  std::thread t([&] { other = lock.TryEnter(); });
  t.join();
  EXPECT_FALSE(other);
  lock.Leave();
  lock.Leave();
  std::thread u([&] {
    other = lock.TryEnter();
    if (other) lock.Leave();
  });
  u.join();
  EXPECT_TRUE(other);
}

}  // namespace
}  // namespace zy
