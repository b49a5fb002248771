#include "app/qt_poster.h"

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <thread>

#include "dsp/wfft.h"
#include "dsp/zy_dsp.h"
#include "tests/app/app_test.h"

namespace zy {
namespace {

// The form's side: serves the worker's events.
class TTarget : public QObject {
 public:
  bool event(QEvent* e) override { return TQtSyncPoster::Deliver(e) || QObject::event(e); }
};

// Counts the posts; with Hold the events are kept back for the test to post.
class TCountingPoster : public TQtSyncPoster {
 public:
  using TQtSyncPoster::TQtSyncPoster;
  // The count goes up last: a test that saw it may read what the post left.
  void Post(TThread* thread, ui32 ident) override {
    if (Hold) Held = {thread, ident};
    else TQtSyncPoster::Post(thread, ident);
    ++Posts;
  }
  std::atomic<int> Posts{0};
  bool Hold = false;
  std::pair<TThread*, ui32> Held{nullptr, 0};
};

class PosterTest : public ::testing::Test, test::WithApp {
 protected:
  void SetUp() override {
    Worker = std::make_unique<TWFFT>(&Poster, [this](RSet v, SSig) { Spectra.push_back(v.Length()); }, tpNormal);
    Worker->SetInp(XSet{XRec{InMemory(Fill(4000, 1)), 0}});
  }
  // Waits, without serving events, until the worker has posted n times.
  bool WaitForPosts(int n) {
    for (int i = 0; i < 6000 && Poster.Posts < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Poster.Posts >= n;
  }

  TTarget Target;
  TCountingPoster Poster{&Target};
  std::unique_ptr<TWFFT> Worker;
  std::vector<int> Spectra;  // channels + 1 of each delivered result
};

TEST_F(PosterTest, DeliversTheResultInTheEventLoop) {
  Worker->SetWnd(wHann, 0, 1000, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Spectra.empty(); }, 20000));
  EXPECT_EQ(Spectra, std::vector<int>{2});
}

// The worker's first run ends while its message waits in the queue; a new input is served by the
// GUI thread's wait, and a new run starts under a new ident. The stale message is dropped, and
// must not keep back the new run's message.
TEST_F(PosterTest, StaleMessageDoesNotBlockTheNextRun) {
  Worker->SetWnd(wHann, 0, 1000, 0);
  ASSERT_TRUE(WaitForPosts(1));
  Worker->SetInp(XSet{XRec{InMemory(Fill(3000, 1)), 0}, XRec{InMemory(Fill(3000, 1)), 0}});
  EXPECT_TRUE(Spectra.empty());  // the wait in SetInp served the aborted run
  Worker->SetWnd(wHann, 0, 1000, 10);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Spectra.empty(); }, 20000));
  EXPECT_EQ(Spectra, std::vector<int>{3});
}

// A message that names another ident is not this worker's: the address may have been reused.
TEST_F(PosterTest, MessageWithAnotherIdentIsIgnored) {
  Poster.Hold = true;
  Worker->SetWnd(wHann, 0, 1000, 0);
  ASSERT_TRUE(WaitForPosts(1));
  auto [thread, ident] = Poster.Held;
  ASSERT_EQ(thread, Worker.get());
  Poster.TQtSyncPoster::Post(thread, ident + 1);
  QCoreApplication::sendPostedEvents(&Target);
  EXPECT_TRUE(Spectra.empty());
  Poster.TQtSyncPoster::Post(thread, ident);
  QCoreApplication::sendPostedEvents(&Target);
  EXPECT_EQ(Spectra.size(), 1u);
}

// A message of a worker that is gone is dropped without touching it.
TEST_F(PosterTest, MessageOfAFreedWorkerIsIgnored) {
  Poster.Hold = true;
  Worker->SetWnd(wHann, 0, 1000, 0);
  ASSERT_TRUE(WaitForPosts(1));
  auto [thread, ident] = Poster.Held;
  Worker.reset();  // its wait serves the event
  Poster.TQtSyncPoster::Post(thread, ident);
  QCoreApplication::sendPostedEvents(&Target);
  EXPECT_TRUE(Spectra.empty());
}

}  // namespace
}  // namespace zy
