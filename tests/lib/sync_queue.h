// Stands in for the GUI thread's message queue: workers post into it, the test thread pumps it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "lib/zy_sys_thread.h"

namespace zy {

class TSyncQueue : public TSyncPoster {
 public:
  void Post(TThread* thread, ui32) override {
    std::lock_guard<std::mutex> g(FLock);
    FQueue.push_back(thread);
    FCond.notify_all();
  }

  // Handles posted messages until done() holds; false when it still does not after a minute, so
  // that a lost message fails the test instead of hanging it.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      TThread* t = nullptr;
      {
        // Short slices: done() may also turn true without a message, when a thread ends.
        std::unique_lock<std::mutex> g(FLock);
        if (!FCond.wait_for(g, std::chrono::milliseconds(5), [&] { return !FQueue.empty(); })) continue;
        t = FQueue.front();
        FQueue.pop_front();
      }
      TThread::OnMsg(t);
    }
    return true;
  }

  // Handles what is queued now, without waiting.
  void Drain() {
    for (;;) {
      TThread* t = nullptr;
      {
        std::lock_guard<std::mutex> g(FLock);
        if (FQueue.empty()) return;
        t = FQueue.front();
        FQueue.pop_front();
      }
      TThread::OnMsg(t);
    }
  }

  std::size_t Pending() {
    std::lock_guard<std::mutex> g(FLock);
    return FQueue.size();
  }

 private:
  std::mutex FLock;
  std::condition_variable FCond;
  std::deque<TThread*> FQueue;
};

}  // namespace zy
