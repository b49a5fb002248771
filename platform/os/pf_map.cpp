#include "platform/os/pf_map.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/os/pf_os.h"

namespace zy::pf {

namespace {

// One guarded stretch of a thread's work: the pages it reads, where a fault in them returns to,
// and the guard it runs inside, if any. It lives in the frame of the routine that armed it.
struct TGuard {
  sigjmp_buf env;
  std::uintptr_t lo, hi;
  TGuard* outer;
  sigset_t mask;  // the thread's mask at the fault, set again after the jump
};

// The innermost guard of the thread, null outside one. Volatile: the compiler sees no reader of
// it around the guarded work and would drop the store that arms it.
thread_local TGuard* volatile tGuard = nullptr;
struct sigaction gPrevious{};

// The innermost guard of the thread whose pages hold addr, for a fault the kernel raised (not a
// signal sent by a process).
TGuard* GuardOf(const siginfo_t* info) {
  if (info->si_code <= 0) return nullptr;
  const std::uintptr_t addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (TGuard* g = tGuard; g; g = g->outer)
    if (addr >= g->lo && addr < g->hi) return g;
  return nullptr;
}

// A fault inside a guarded stretch returns to it; any other goes where it went before.
void OnBusError(int sig, siginfo_t* info, void* context) {
  if (TGuard* g = GuardOf(info)) {
    // The guards inside g end with the frames the jump skips.
    g->mask = static_cast<const ucontext_t*>(context)->uc_sigmask;
    tGuard = g->outer;
    siglongjmp(g->env, 1);
  }
  if (gPrevious.sa_flags & SA_SIGINFO) {
    if (gPrevious.sa_sigaction) gPrevious.sa_sigaction(sig, info, context);
    return;
  }
  if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
    gPrevious.sa_handler(sig);
    return;
  }
  // The default action, as if this handler had never been: the signal stays pending while it is
  // blocked here and ends the process once the handler returns.
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa{};
    sa.sa_sigaction = OnBusError;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &gPrevious);
  });
}

// Arms g for the whole pages of size bytes from p, inside the thread's current guard.
void Arm(TGuard& g, const void* p, std::size_t size) {
  static const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(p);
  g.lo = from / page * page;
  g.hi = (from + size + page - 1) / page * page;
  g.outer = tGuard;
  tGuard = &g;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void Disarm(TGuard& g) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tGuard = g.outer;
}

// After the jump out of the handler: the mask is not saved at every arming, for that costs a
// system call; the handler left SIGBUS blocked, and a later fault while it is blocked would end
// the process.
bool Faulted(const TGuard& g) {
  pthread_sigmask(SIG_SETMASK, &g.mask, nullptr);
  return false;
}

bool CopyArmed(void* dst, const void* src, std::size_t size) {
  TGuard g;
  if (sigsetjmp(g.env, 0) != 0) return Faulted(g);
  Arm(g, src, size);
  std::memcpy(dst, src, size);
  Disarm(g);
  return true;
}

// look(closure, p), returning false instead when it touches a page of the size bytes at p that
// can no longer be read.
bool LookArmed(const unsigned char* p, std::size_t size, void (*look)(const void*, const unsigned char*),
               const void* closure) {
  TGuard g;
  if (sigsetjmp(g.env, 0) != 0) return Faulted(g);
  Arm(g, p, size);
  try {
    look(closure, p);
  } catch (...) {
    Disarm(g);
    throw;
  }
  Disarm(g);
  return true;
}

}  // namespace

bool GuardedCopy(void* dst, const void* src, std::size_t size) {
  InstallHandler();
  return CopyArmed(dst, src, size);
}

bool TFileMap::Open(const std::string& path) {
  FFd = OpenForRead(path);
  return FFd >= 0 && MapOpened();
}

bool TFileMap::OpenFile(int fd) {
  FFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return FFd >= 0 && MapOpened();
}

bool TFileMap::MapOpened() {
  struct stat st{};
  if (::fstat(FFd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  FSize = st.st_size;
  if (FSize == 0 || std::uint64_t(FSize) > SIZE_MAX) return true;
  void* p = ::mmap(nullptr, std::size_t(FSize), PROT_READ, MAP_SHARED, FFd, 0);
  // Where it cannot be mapped (address space, file system) it is read in blocks.
  if (p != MAP_FAILED) FBase = static_cast<const unsigned char*>(p);
  return true;
}

TFileMap::~TFileMap() {
  if (FBase) ::munmap(const_cast<unsigned char*>(FBase), std::size_t(FSize));
  if (FFd >= 0) ::close(FFd);
}

bool TFileMap::Copy(std::int64_t offset, std::size_t size, void* out) const {
  if (offset < 0 || offset > FSize || std::int64_t(size) > FSize - offset) {
    errno = EINVAL;
    return false;
  }
  if (size == 0) return true;
  if (FBase) {
    if (GuardedCopy(out, FBase + offset, size)) return true;
    errno = EIO;
    return false;
  }
  auto* to = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ssize_t got = ::pread(FFd, to, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Fewer bytes than at open: the file was cut.
      if (got == 0) errno = EIO;
      return false;
    }
    to += got;
    offset += got;
    size -= std::size_t(got);
  }
  return true;
}

void TFileMap::Prefault(std::int64_t offset, std::size_t size) const {
  if (!FBase || offset < 0 || offset > FSize || std::int64_t(size) > FSize - offset) return;
  const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = std::uintptr_t(FBase + offset) / page * page;
  ::madvise(reinterpret_cast<void*>(from), std::uintptr_t(FBase + offset) + size - from, MADV_POPULATE_READ);
}

bool TFileMap::LookAt(std::int64_t offset, std::size_t size, void* buffer, TLookAt look,
                      const void* closure) const {
  if (!FBase || size == 0 || offset < 0 || offset > FSize || std::int64_t(size) > FSize - offset) {
    if (!Copy(offset, size, buffer)) return false;
    look(closure, static_cast<const unsigned char*>(buffer));
    return true;
  }
  InstallHandler();
  if (LookArmed(FBase + offset, size, look, closure)) return true;
  errno = EIO;
  return false;
}

}  // namespace zy::pf
