#include "platform/os/pf_thread.h"

#include <errno.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace zy::pf {

namespace {

// Parts come in bursts (a chart frame forks several times within a few milliseconds), and waking
// a sleeping thread on another core can take 0.1 ms on a virtual machine: the helper after a part,
// and a caller waiting for one, keep looking (giving way to any other thread) for this long before
// they sleep.
constexpr auto SpinTime = std::chrono::milliseconds(3);

// Yields until ready() or SpinTime has passed.
template <class TReady>
void SpinUntil(TReady ready) {
  const auto end = std::chrono::steady_clock::now() + SpinTime;
  while (!ready() && std::chrono::steady_clock::now() < end) sched_yield();
}

// The one helper thread of ForkJoin, started on first use. It takes one part at a time; a caller
// that finds it taken runs both parts itself. Standard locks and atomics only, which the thread
// sanitizer sees.
class TForkHelper {
 public:
  static TForkHelper& Get() {
    static TForkHelper helper;
    return helper;
  }
  ~TForkHelper() {
    {
      std::lock_guard<std::mutex> l(FLock);
      FQuit = true;
    }
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
  }
  // Hands `job` over when the helper is idle; false when it is taken.
  bool TryStart(const std::function<void()>& job) {
    std::lock_guard<std::mutex> l(FLock);
    if (FState != sIdle) return false;
    FJob = &job;
    FError = nullptr;
    FState = sQueued;
    if (!FThread.joinable()) FThread = std::thread([this] { Loop(); });
    FWake.notify_all();
    return true;
  }
  // Waits for the job handed over and gives its error.
  std::exception_ptr Join() {
    SpinUntil([this] { return FState.load() == sDone; });
    std::unique_lock<std::mutex> l(FLock);
    FWake.wait(l, [this] { return FState == sDone; });
    FState = sIdle;
    return FError;
  }

 private:
  enum TState { sIdle, sQueued, sRunning, sDone };
  void Loop() {
    std::unique_lock<std::mutex> l(FLock);
    for (;;) {
      l.unlock();
      SpinUntil([this] { return FState.load() == sQueued || FQuit.load(); });
      l.lock();
      FWake.wait(l, [this] { return FState == sQueued || FQuit; });
      if (FState != sQueued) return;
      FState = sRunning;
      l.unlock();
      std::exception_ptr error;
      try {
        (*FJob)();
      } catch (...) {
        error = std::current_exception();
      }
      l.lock();
      FError = error;
      FState = sDone;
      FWake.notify_all();
    }
  }

  std::mutex FLock;
  std::condition_variable FWake;
  // Changed under FLock only; read without it while spinning.
  std::atomic<TState> FState{sIdle};
  std::atomic<bool> FQuit{false};
  const std::function<void()>* FJob = nullptr;
  std::exception_ptr FError;
  std::thread FThread;
};

}  // namespace

void ForkJoin(const std::function<void()>& a, const std::function<void()>& b) {
  TForkHelper& helper = TForkHelper::Get();
  const bool forked = helper.TryStart(b);
  std::exception_ptr errA, errB;
  try {
    a();
  } catch (...) {
    errA = std::current_exception();
  }
  if (forked) {
    errB = helper.Join();
  } else {
    try {
      b();
    } catch (...) {
      errB = std::current_exception();
    }
  }
  if (errA) std::rethrow_exception(errA);
  if (errB) std::rethrow_exception(errB);
}

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

int CurrentThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

bool SetThreadNiceDelta(int tid, int delta) {
  // getpriority can legitimately answer -1, so errno tells failure apart.
  errno = 0;
  int base = ::getpriority(PRIO_PROCESS, 0);
  if (base == -1 && errno != 0) return false;
  int nice = std::clamp(base + delta, -20, 19);
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

bool ThreadCpuTimes(int tid, double& user, double& kern) {
  std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  char buf[1024];
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // The command name in parentheses may hold blanks; the fields after it are plain numbers.
  const char* p = std::strrchr(buf, ')');
  unsigned long long ut = 0, st = 0;
  if (!p || std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ut, &st) != 2) {
    errno = EIO;
    return false;
  }
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  user = static_cast<double>(ut) / tick;
  kern = static_cast<double>(st) / tick;
  return true;
}

}  // namespace zy::pf
