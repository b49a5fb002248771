// Locks, waits and the worker-thread class of the system unit.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lib/zy_lib.h"

namespace zy {

// A critical section, recursive for the owning thread.
class TCodeLock : public TObject {
 public:
  ZY_CLASS(TCodeLock)
  void Enter() { CS.lock(); }
  void Leave() { CS.unlock(); }
  bool TryEnter() { return CS.try_lock(); }

 private:
  std::recursive_mutex CS;
};

// Holds a TCodeLock for the life of the scope.
class TLockScope {
 public:
  explicit TLockScope(TCodeLock& lock) : FLock(lock) { FLock.Enter(); }
  ~TLockScope() { FLock.Leave(); }
  TLockScope(const TLockScope&) = delete;
  TLockScope& operator=(const TLockScope&) = delete;

 private:
  TCodeLock& FLock;
};

// ---------------------------------------------------------------------------------------------
// Waitable events

constexpr ui32 WaitInfinite = 0xFFFFFFFF;

// An event that threads wait for. Auto-reset by default: the wait that sees it set clears it
// again. A manual-reset event stays set until Reset.
class TEvent {
 public:
  explicit TEvent(bool manualReset = false) : FManual(manualReset) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;
  void Set();
  void Reset();

 private:
  friend int WaitEvents(TEvent* const* list, int count, ui32 ms);
  const bool FManual;
  bool FState = false;
};

// True when h was set within ms milliseconds, false on time-out.
bool WaitForOne(TEvent* h, ui32 ms);
// Index 0..3 of the first set event, -1 on time-out; h3 and h4 may be null, from the right.
int WaitForAny(TEvent* h1, TEvent* h2, TEvent* h3, TEvent* h4, ui32 ms);

// Runs a here and b at the same time on a helper thread, or after a when the helper is taken;
// returns when both ended, raising a's error, else b's. The two must not share what they write.
void ForkJoin(const TMethod& a, const TMethod& b);

// Starts run on a new thread as std::thread does, raising std::system_error when none can be
// started. Owners of several workers start them here, so that a test can make a start fail.
std::thread StartThread(TMethod run);

// While one lives, its thread may start only `starts` more threads through StartThread; the next
// start fails as on a system out of threads. For tests of what a failed start leaves behind.
class TThreadStartLimit {
 public:
  explicit TThreadStartLimit(int starts);
  ~TThreadStartLimit();
  TThreadStartLimit(const TThreadStartLimit&) = delete;
  TThreadStartLimit& operator=(const TThreadStartLimit&) = delete;

 private:
  int FOuter;
};

// ---------------------------------------------------------------------------------------------
// Worker threads

enum TPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Kernel, user and elapsed time of a thread in seconds.
struct TCoreTime {
  fl64 Kern = 0;
  fl64 User = 0;
  fl64 Real = 0;
};

class TThread;
using TOnSync = std::function<void(TThread* Sender, ui32 EventId)>;

// Carries a worker's synchronisation request to the GUI thread, which then calls
// TThread::OnMsg(thread). Post is called on the worker thread.
class TSyncPoster {
 public:
  virtual ~TSyncPoster() = default;
  virtual void Post(TThread* thread, ui32 ident) = 0;
};

// Runs Execute on a background thread, any number of times, and hands every end of a run to the
// GUI thread synchronously: the worker waits until the GUI thread has handled the event, so the
// handler may read the worker's results without a lock. A subclass calls CloseQuietly in its own
// destructor, before its fields go; the destructors never raise.
class TThread : public TObject {
 public:
  ZY_CLASS(TThread)

  static constexpr ui32 NoEvent = 0xFFFFFFFF;

  // wnd may be null: then only Wait4 serves the events.
  TThread(TSyncPoster* wnd, TOnSync evt, TPriority pri);
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts a run. Without sync, a running worker is aborted and runs again instead.
  void Start(bool sync);
  // Stops the current run early and drops a requested restart.
  void Abort();
  // Returns once the thread has ended, serving the events of all workers meanwhile.
  void Wait4();
  // Aborts, waits for the end of the thread and raises what the events served meanwhile raised
  // (the error of a run that was waiting to hand over, for example).
  void Close();
  // Close without raising, for destructors.
  void CloseQuietly() noexcept;
  // The GUI side of a posted request; ignores threads that no longer exist.
  static void OnMsg(TThread* param);
  // The same for a request that names the run's Ident: also ignored when the ident changed, for
  // the address may belong to another thread object by now.
  static void OnMsg(TThread* param, ui32 ident);
  // Runs the pending event, if any, and releases the waiting worker.
  void Sync();

  bool Alive() const;
  TCoreTime Time() const;
  TPriority Prio() const { return FPrio; }
  void SetPrio(TPriority p);
  ui32 Ident() const { return FIdent; }
  // Message of the exception that ended the last run; read it in DoSync.
  const std::string& Error() const { return FError; }
  TCodeLock& Lock() { return FLock; }

  // Polled by the work routine without the lock; only ever set during a run.
  std::atomic<bool> Aborted{false};
  TOnSync OnEvent;

 protected:
  // Called in the GUI thread for each event of the worker.
  virtual void DoSync(ui32 eventId);
  virtual void Execute() = 0;

  // Set with every abort request, for work routines that wait.
  TEvent DoAbort;

 private:
  struct TRunner;

  void Launch();
  void ThreadProc(TRunner* runner);
  void Notify(ui32 id);
  void Forget();
  void FixPrio();

  std::unique_ptr<TRunner> Handle;
  TSyncPoster* SyncWnd;
  TEvent SyncAck;
  std::atomic<bool> MsgPend{false};
  std::atomic<ui32> EventId{NoEvent};
  bool FSyncing = false;
  int RunLevl = 0;  // 0 idle, 1 running, 2 running with a restart requested
  ui32 FIdent = 0;
  std::string FError;
  TCodeLock FLock;
  TPriority FPrio;
};

}  // namespace zy
