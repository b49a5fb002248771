#include "platform/os/pf_map.h"

#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/os/pf_os.h"

namespace zy::pf {

namespace {

// The jump target of the thread's copy in progress, null outside one. Volatile: the compiler
// sees no reader of it around the copy and would drop the store that arms it.
thread_local sigjmp_buf* volatile tGuard = nullptr;
struct sigaction gPrevious{};

// A fault inside a guarded copy returns to it; any other goes where it went before.
void OnBusError(int sig, siginfo_t* info, void* context) {
  if (sigjmp_buf* guard = tGuard) {
    tGuard = nullptr;
    siglongjmp(*guard, 1);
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

bool CopyArmed(void* dst, const void* src, std::size_t size) {
  sigjmp_buf here;
  // The mask is saved: the handler leaves with SIGBUS blocked, and a later fault while it is
  // blocked would end the process.
  if (sigsetjmp(here, 1) != 0) return false;
  tGuard = &here;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(dst, src, size);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tGuard = nullptr;
  return true;
}

// look(p), returning false instead when it touches a page that can no longer be read.
bool LookArmed(const std::function<void(const unsigned char*)>& look, const unsigned char* p) {
  sigjmp_buf here;
  if (sigsetjmp(here, 1) != 0) return false;
  tGuard = &here;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  try {
    look(p);
  } catch (...) {
    tGuard = nullptr;
    throw;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tGuard = nullptr;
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

bool TFileMap::Look(std::int64_t offset, std::size_t size, void* buffer,
                    const std::function<void(const unsigned char*)>& look) const {
  if (!FBase || size == 0 || offset < 0 || offset > FSize || std::int64_t(size) > FSize - offset) {
    if (!Copy(offset, size, buffer)) return false;
    look(static_cast<const unsigned char*>(buffer));
    return true;
  }
  InstallHandler();
  if (LookArmed(look, FBase + offset)) return true;
  errno = EIO;
  return false;
}

}  // namespace zy::pf
