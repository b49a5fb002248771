#include "platform/os/pf_thread.h"

#include <errno.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace zy::pf {

void ForkJoin(const std::function<void()>& a, const std::function<void()>& b) {
  std::exception_ptr errA, errB;
  QSemaphore done;
  auto runB = [&] {
    try {
      b();
    } catch (...) {
      errB = std::current_exception();
    }
  };
  const bool forked = QThreadPool::globalInstance()->tryStart([&] {
    runB();
    done.release();
  });
  try {
    a();
  } catch (...) {
    errA = std::current_exception();
  }
  if (forked)
    done.acquire();
  else
    runB();
  if (errA) std::rethrow_exception(errA);
  if (errB) std::rethrow_exception(errB);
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
