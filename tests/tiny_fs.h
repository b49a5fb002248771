// A folder on a file system of its own, a few kilobytes large and full, or read-only: what a
// writer meets on a full disk or a read-only medium. It is mounted in a mount namespace of the
// calling thread's own, which the thread keeps: no other process sees it, a crash leaves no mount
// behind, and programs the thread starts see the folder as it does. Mounting needs the right to
// (root); Ready() tells whether it was had.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zy::test {

enum TTinyFsKind { tfFull, tfReadOnly };

class TinyFs {
 public:
  // path: a folder to make and mount on; a full one holds one file ("filler") that takes all room.
  TinyFs(std::string path, TTinyFsKind kind) : FPath(std::move(path)) {
    if (::mkdir(FPath.c_str(), 0700) != 0) return;
    // Once per thread; a mount made in the namespace then stays out of every other one.
    static thread_local const bool own = ::unshare(CLONE_NEWNS) == 0 &&
                                         ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!own || ::mount("tiny", FPath.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0) return;
    FMounted = true;
    FReady = kind == tfFull ? Fill() : ::mount(nullptr, FPath.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  ~TinyFs() {
    if (FMounted) ::umount2(FPath.c_str(), MNT_DETACH);
  }
  TinyFs(const TinyFs&) = delete;
  TinyFs& operator=(const TinyFs&) = delete;

  bool Ready() const { return FReady; }
  const std::string& Path() const { return FPath; }

 private:
  bool Fill() const {
    const int fd = ::open((FPath + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
  }

  std::string FPath;
  bool FMounted = false;
  bool FReady = false;
};

}  // namespace zy::test
