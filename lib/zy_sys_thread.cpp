#include "lib/zy_sys_thread.h"

#include <errno.h>

#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "lib/zy_sys.h"
#include "platform/os/pf_os.h"
#include "platform/os/pf_thread.h"

namespace zy {

// ---------------------------------------------------------------------------------------------
// Events: one lock and one condition for all of them, so that a thread can wait for any of
// several events at once.

namespace {

std::mutex& WaitLock() {
  static std::mutex m;
  return m;
}

std::condition_variable& WaitCond() {
  static std::condition_variable c;
  return c;
}

void RaiseInvalidHandle(std::string_view routine) {
  pf::SetLastError(EINVAL);
  WinCheck(false, routine);
}

}  // namespace

void TEvent::Set() {
  std::lock_guard<std::mutex> g(WaitLock());
  FState = true;
  WaitCond().notify_all();
}

void TEvent::Reset() {
  std::lock_guard<std::mutex> g(WaitLock());
  FState = false;
}

int WaitEvents(TEvent* const* list, int count, ui32 ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> g(WaitLock());
  for (;;) {
    for (int i = 0; i < count; ++i) {
      if (!list[i]->FState) continue;
      if (!list[i]->FManual) list[i]->FState = false;
      return i;
    }
    if (ms == WaitInfinite)
      WaitCond().wait(g);
    else if (Clock::now() >= deadline)
      return -1;
    else
      WaitCond().wait_until(g, deadline);
  }
}

bool WaitForOne(TEvent* h, ui32 ms) {
  if (!h) RaiseInvalidHandle("WaitForOne");
  return WaitEvents(&h, 1, ms) == 0;
}

int WaitForAny(TEvent* h1, TEvent* h2, TEvent* h3, TEvent* h4, ui32 ms) {
  if (!h1 || !h2 || (!h3 && h4)) RaiseInvalidHandle("WaitForAny");
  TEvent* list[4] = {h1, h2, h3, h4};
  return WaitEvents(list, h4 ? 4 : h3 ? 3 : 2, ms);
}

void ForkJoin(const TMethod& a, const TMethod& b) { pf::ForkJoin(a, b); }

namespace {
// Starts the thread may still make, −1 for no limit.
thread_local int tStartsLeft = -1;
}  // namespace

std::thread StartThread(TMethod run) {
  if (tStartsLeft == 0)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread start");
  if (tStartsLeft > 0) --tStartsLeft;
  return std::thread(std::move(run));
}

TThreadStartLimit::TThreadStartLimit(int starts) : FOuter(tStartsLeft) { tStartsLeft = starts; }
TThreadStartLimit::~TThreadStartLimit() { tStartsLeft = FOuter; }

// ---------------------------------------------------------------------------------------------
// Process-wide worker state

namespace {

struct TThreadUnit {
  std::mutex lock;
  TList threads;     // every live TThread
  TEvent syncEvent;  // set whenever a worker asks for synchronisation
};

TThreadUnit& Unit() {
  static TThreadUnit unit;
  return unit;
}

bool Listed(TThread* t) {
  std::lock_guard<std::mutex> g(Unit().lock);
  return ListFind(Unit().threads, t) >= 0;
}

// Nice-value offsets of the priorities from the GUI thread's: idle and time-critical far apart,
// the steps around normal one apart, so that tpLower and tpHigher only nudge the scheduler.
constexpr int NiceDelta[] = {15, 2, 1, 0, -1, -2, -15};

}  // namespace

// The running or finished thread, and what is known about it.
struct TThread::TRunner {
  std::thread thread;
  TEvent ended{true};
  TEvent ready;  // the thread has recorded its id and waits for go
  TEvent go;
  int tid = 0;
  fl64 created = 0;
  fl64 exited = 0;
  fl64 user = 0;
  fl64 kern = 0;
};

TThread::TThread(TSyncPoster* wnd, TOnSync evt, TPriority pri)
    : OnEvent(std::move(evt)), SyncWnd(wnd), FPrio(pri) {
  std::lock_guard<std::mutex> g(Unit().lock);
  ListAdd(Unit().threads, this);
}

TThread::~TThread() {
  CloseQuietly();
  std::lock_guard<std::mutex> g(Unit().lock);
  auto& threads = Unit().threads;
  int i = ListFind(threads, this);
  if (i >= 0) threads.erase(threads.begin() + i);
}

void TThread::CloseQuietly() noexcept {
  try {
    Close();
  } catch (...) {
    // Close has waited for the end of the thread even so; the error has nobody left to see it.
  }
}

// ---------------------------------------------------------------------------------------------
// GUI side

void TThread::Start(bool sync) {
  if (!sync) {
    TLockScope l(FLock);
    if (RunLevl != 0) {
      Aborted = true;
      DoAbort.Set();
      RunLevl = 2;
      return;
    }
  }
  Close();
  {
    TLockScope l(FLock);
    RunLevl = 1;
    Aborted = false;
    DoAbort.Reset();
    FError.clear();
  }
  Launch();
}

// Creates the thread held at its start until the priority is applied.
void TThread::Launch() {
  auto runner = std::make_unique<TRunner>();
  runner->created = pf::UnixTimeNow();
  try {
    runner->thread = std::thread([this, r = runner.get()] { ThreadProc(r); });
  } catch (const std::system_error& e) {
    {
      TLockScope l(FLock);
      RunLevl = 0;
    }
    pf::SetLastError(e.code().value());
    WinCheck(false, "Start", this);
  }
  WaitForOne(&runner->ready, WaitInfinite);
  FIdent = static_cast<ui32>(runner->tid);
  // A message of the previous run may still be queued. It names the old ident and is dropped,
  // so it must not hold back the message of this run.
  MsgPend = false;
  Handle = std::move(runner);
  try {
    FixPrio();
  } catch (...) {
    {
      TLockScope l(FLock);
      RunLevl = 0;
    }
    Handle->go.Set();
    Close();
    throw;
  }
  Handle->go.Set();
}

void TThread::Abort() {
  TLockScope l(FLock);
  Aborted = true;
  DoAbort.Set();
  if (RunLevl == 2) RunLevl = 1;
}

// Keeps waiting when a handler raises, so that the thread has surely ended on return; the first
// error is raised afterwards.
void TThread::Wait4() {
  std::exception_ptr first;
  while (Handle && WaitForAny(&Unit().syncEvent, &Handle->ended, nullptr, nullptr, WaitInfinite) == 0) {
    TList threads;
    {
      std::lock_guard<std::mutex> g(Unit().lock);
      threads = Unit().threads;
    }
    for (pntr p : threads) {
      auto t = static_cast<TThread*>(p);
      try {
        if (Listed(t)) t->Sync();
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
  }
  if (first) std::rethrow_exception(first);
}

void TThread::Close() {
  Abort();
  try {
    Wait4();
  } catch (...) {
    Forget();
    throw;
  }
  Forget();
}

void TThread::Forget() {
  if (!Handle) return;
  Handle->thread.join();
  Handle.reset();
  FIdent = 0;
}

void TThread::OnMsg(TThread* param) {
  if (!Listed(param)) return;
  param->MsgPend = false;
  param->Sync();
}

void TThread::OnMsg(TThread* param, ui32 ident) {
  if (Listed(param) && param->FIdent == ident) OnMsg(param);
}

void TThread::Sync() {
  const ui32 id = EventId.load();
  // A handler that pumps events must not run the same event again.
  if (id == NoEvent || FSyncing) return;
  struct TRelease {
    TThread* t;
    ~TRelease() {
      t->FSyncing = false;
      t->EventId = NoEvent;
      t->SyncAck.Set();
    }
  } release{this};
  FSyncing = true;
  DoSync(id);
}

void TThread::DoSync(ui32 eventId) {
  if (OnEvent) OnEvent(this, eventId);
}

bool TThread::Alive() const { return Handle && !WaitForOne(&Handle->ended, 0); }

TCoreTime TThread::Time() const {
  if (!Handle) return {};
  TCoreTime t;
  if (Alive()) {
    WinCheck(pf::ThreadCpuTimes(Handle->tid, t.User, t.Kern), "GetTime", this);
    t.Real = pf::UnixTimeNow() - Handle->created;
  } else {
    t.User = Handle->user;
    t.Kern = Handle->kern;
    t.Real = Handle->exited - Handle->created;
  }
  return t;
}

void TThread::SetPrio(TPriority p) {
  if (p == FPrio) return;
  FPrio = p;
  FixPrio();
}

void TThread::FixPrio() {
  if (Handle) WinCheck(pf::SetThreadNiceDelta(Handle->tid, NiceDelta[FPrio]), "FixPrio", this);
}

// ---------------------------------------------------------------------------------------------
// Worker side

void TThread::ThreadProc(TRunner* runner) {
  runner->tid = pf::CurrentThreadId();
  runner->ready.Set();
  WaitForOne(&runner->go, WaitInfinite);
  bool run;
  {
    TLockScope l(FLock);
    run = RunLevl > 0;  // 0 when the start was cancelled
  }
  while (run) {
    try {
      Execute();
    } catch (const std::exception& e) {
      FError = e.what();
    }
    Notify(0);
    TLockScope l(FLock);
    run = --RunLevl > 0;
    if (run) {
      Aborted = false;
      DoAbort.Reset();
      FError.clear();
    }
  }
  if (!pf::ThreadCpuTimes(runner->tid, runner->user, runner->kern)) runner->user = runner->kern = 0;
  runner->exited = pf::UnixTimeNow();
  runner->ended.Set();
}

void TThread::Notify(ui32 id) {
  EventId = id;
  Unit().syncEvent.Set();
  if (SyncWnd && !MsgPend.exchange(true)) SyncWnd->Post(this, FIdent);
  WaitForOne(&SyncAck, WaitInfinite);
}

}  // namespace zy
