// The one pool of threads for the passes over files and arrays (loads, summaries, statistics,
// spectrogram tiles): a thread for each core the process may use, shared by every pass a unit of
// work at a time, what is on screen first.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/zy_lib.h"

namespace zy {

// What a pass serves: the picture on screen, or what may wait for it (statistics).
enum TPassPriority { ppBackground, ppVisible };

// A background pass: work cut into units that any pool thread may take, several at once.
class TPass {
 public:
  virtual ~TPass() = default;
  // Runs one unit on a pool thread; false when none was left (the pass is then drained).
  virtual bool Step() = 0;
  // Runs once on the pool thread that ended the last running unit of a drained pass; never for a
  // pass that was cancelled.
  virtual void Ended() {}
};

class TWorkPool {
 public:
  // The pool of the program, of a thread for each processor the process may run on, made at first
  // use.
  static TWorkPool& Shared();

  explicit TWorkPool(int threads);
  // Cancels what is queued and joins the threads.
  ~TWorkPool();
  TWorkPool(const TWorkPool&) = delete;
  TWorkPool& operator=(const TWorkPool&) = delete;

  int Threads() const { return int(FThreads.size()); }
  // Queues the pass, to be worked on by at most width threads at once (0: all). A free thread
  // takes a unit of the visible passes before any of the background ones, and of passes of equal
  // priority the one with the fewest units running, then the one served longest ago.
  void Add(std::shared_ptr<TPass> pass, TPassPriority priority, int width = 0);
  // Takes the pass off the queue and waits for its running units; its Ended is not called after.
  // Not from a unit of the pass itself.
  void Cancel(const TPass* pass);
  // Runs part(0) .. part(parts - 1), each once, on the calling thread and up to Threads() - 1 of
  // the pool's, and returns when all have ended, raising the error of the first part that failed.
  // The caller never waits for a part it could run itself, so a unit of a pass may call this too.
  // The caller cuts the work, so that what the parts give does not depend on the threads.
  void RunParts(si64 parts, const std::function<void(si64)>& part, TPassPriority priority = ppVisible);

 private:
  struct TEntry {
    std::shared_ptr<TPass> pass;
    TPassPriority priority;
    int width;
    int running = 0;
    bool drained = false, cancelled = false;
    ui64 served = 0;
  };
  void Work();
  // Under FLock: the entry a free thread takes next; null for none.
  TEntry* Next();

  std::mutex FLock;
  std::condition_variable FWake, FIdle;
  std::vector<std::unique_ptr<TEntry>> FEntries;
  ui64 FTick = 0;
  bool FQuit = false;
  std::vector<std::thread> FThreads;
};

}  // namespace zy
