// A FIFO for tests of code that must not wait on one, and a guard that keeps such a test from
// hanging when the code does wait: the test then fails instead.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zy::test {

// Makes a FIFO at path; false when that fails.
inline bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Which end of the FIFO the guarded code would wait on.
enum TFifoEnd { feReader, feWriter };

// While it lives, watches the FIFO at path. When the guarded code has not finished (Finish) after
// a generous while, a reader that waits in open() or read() on the FIFO is released again and
// again by opening and closing the writing end; a writer that waits in open() for a reader is
// given one, which drains what it writes and stays open until Finish, so that the writer is never
// killed by a pipe that closed under it. Finish then tells that this was needed.
class FifoGuard {
 public:
  explicit FifoGuard(std::string path, TFifoEnd waiter = feReader)
      : FPath(std::move(path)), FWaiter(waiter), FThread([this] { Watch(); }) {}
  ~FifoGuard() { Finish(); }
  FifoGuard(const FifoGuard&) = delete;
  FifoGuard& operator=(const FifoGuard&) = delete;

  // Ends the watch; true when a waiting reader or writer had to be released.
  bool Finish() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FDone = true;
    }
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
    return FReleased;
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(FMutex);
    if (FWake.wait_for(lock, std::chrono::seconds(10), [this] { return FDone; })) return;
    if (FWaiter == feReader) ReleaseReaders(lock);
    else ReleaseWriter(lock);
  }

  bool Wait50ms(std::unique_lock<std::mutex>& lock) {
    return FWake.wait_for(lock, std::chrono::milliseconds(50), [this] { return FDone; });
  }

  void ReleaseReaders(std::unique_lock<std::mutex>& lock) {
    while (!Wait50ms(lock)) {
      // Without O_NONBLOCK this would wait itself; with it, it only succeeds while a reader has
      // the FIFO open, and closing it at once gives that reader the end of the file.
      int fd = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        FReleased = true;
        ::close(fd);
      }
    }
  }

  void ReleaseWriter(std::unique_lock<std::mutex>& lock) {
    // Opening the reading end never waits with O_NONBLOCK, and it releases a waiting writer.
    const int fd = ::open(FPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    char buf[4096];
    for (bool last = false; !last;) {
      last = Wait50ms(lock);
      while (::read(fd, buf, sizeof buf) > 0) FReleased = true;
    }
    ::close(fd);
  }

  std::string FPath;
  TFifoEnd FWaiter;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FDone = false;
  bool FReleased = false;
  std::thread FThread;
};

}  // namespace zy::test

