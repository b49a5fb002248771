#include "dsp/zy_blocks.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "lib/zy_pool.h"

namespace zy {

namespace {

constexpr auto CancelPoll = std::chrono::milliseconds(20);

// Set while a pool thread runs a block: a ForEachBlock or RunTogether there must not wait on the
// pool's queue, as every pool thread might be doing the same.
thread_local bool tInBlock = false;

// Blocks 0 … count − 1 handed out in order to whichever thread asks: the pool's through Step, the
// caller's through Help. Only the caller waits, and only for blocks begun elsewhere.
class TBlocksPass : public TPass {
 public:
  TBlocksPass(si64 count, const std::function<void(si64)>& work, const std::atomic<bool>* cancel)
      : FCount(count), FWork(work), FCancel(cancel) {}

  bool Step() override {
    const bool outer = tInBlock;
    tInBlock = true;
    const bool more = RunOne();
    tInBlock = outer;
    return more;
  }

  // On the calling thread: runs blocks itself when take is set, until none is left; then waits for
  // those begun elsewhere (all of them when take is not set), telling progress as they end.
  void Help(const TProgress& progress, bool take) {
    if (take)
      while (RunOne()) Tell(progress);
    std::unique_lock<std::mutex> l(FLock);
    for (;;) {
      // The cancel flag is polled: whoever sets it does not wake this thread.
      FChanged.wait_for(l, CancelPoll, [&] { return Over() || FDone > FTold; });
      if (Over()) return;
      l.unlock();
      Tell(progress);
      l.lock();
    }
  }

  std::exception_ptr Error() const {
    std::lock_guard<std::mutex> l(FLock);
    return FError;
  }

 private:
  bool Stopped() const { return FStop || (FCancel && FCancel->load()); }
  // Under FLock: no block runs, nor will one start.
  bool Over() const { return FRunning == 0 && (FNext >= FCount || Stopped()); }

  bool RunOne() {
    si64 b;
    {
      std::lock_guard<std::mutex> l(FLock);
      if (Stopped() || FNext >= FCount) return false;
      b = FNext++;
      ++FRunning;
    }
    std::exception_ptr error;
    try {
      FWork(b);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> l(FLock);
      --FRunning;
      ++FDone;
      if (error && !FError) FError = error;
      if (error) FStop = true;
    }
    FChanged.notify_all();
    return !error;
  }

  void Tell(const TProgress& progress) {
    si64 done;
    {
      std::lock_guard<std::mutex> l(FLock);
      done = FDone;
    }
    if (progress && done > FTold && done < FCount) progress(Real(done) / Real(FCount));
    FTold = done;
  }

  const si64 FCount;
  const std::function<void(si64)>& FWork;
  const std::atomic<bool>* FCancel;
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  si64 FNext = 0, FRunning = 0, FDone = 0;
  bool FStop = false;
  std::exception_ptr FError;
  // Read and written on the calling thread only (the wait's predicate runs there too).
  si64 FTold = 0;
};

// Runs the blocks on up to threads threads at once. A pool thread takes blocks of its own beside
// up to threads − 1 others of the pool; any other thread leaves them all to the pool and waits,
// so that no more threads work than the pool has.
std::exception_ptr RunBlocks(si64 blocks, const std::function<void(si64)>& work, const TProgress& progress,
                             const std::atomic<bool>* cancel, int threads) {
  if (threads <= 0) threads = BlockThreads();
  const int width = int(Min<si64>(threads, blocks));
  const bool take = tInBlock || width <= 1;
  const int queued = take ? width - 1 : width;
  auto pass = std::make_shared<TBlocksPass>(blocks, work, cancel);
  TWorkPool& pool = TWorkPool::Shared();
  if (queued > 0) pool.Add(pass, ppBackground, queued);
  pass->Help(progress, take);
  // Every block has been taken or the pass stopped; a pool thread may still be about to find that
  // out. Off the queue before the work it refers to goes.
  if (queued > 0) pool.Cancel(pass.get());
  return pass->Error();
}

}  // namespace

int BlockThreads() { return TWorkPool::Shared().Threads(); }

void ForEachBlock(si64 blocks, const std::function<void(si64)>& work, const TProgress& progress,
                  const std::atomic<bool>* cancel, int threads) {
  if (const std::exception_ptr error = RunBlocks(blocks, work, progress, cancel, threads))
    std::rethrow_exception(error);
  if (cancel && cancel->load()) throw NewError("cancelled", "ForEachBlock");
  // The last block may have ended on another thread.
  if (progress) progress(1);
}

void RunTogether(const std::vector<std::function<void()>>& jobs) {
  std::vector<std::exception_ptr> errors(jobs.size());
  // Each job keeps its own error: one failing does not stop the others.
  const std::function<void(si64)> run = [&](si64 i) {
    try {
      jobs[std::size_t(i)]();
    } catch (...) {
      errors[std::size_t(i)] = std::current_exception();
    }
  };
  RunBlocks(si64(jobs.size()), run, {}, nullptr, 0);
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace zy
