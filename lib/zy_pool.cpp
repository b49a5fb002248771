#include "lib/zy_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "lib/zy_sys_thread.h"
#include "platform/os/pf_thread.h"

namespace zy {

TWorkPool& TWorkPool::Shared() {
  // Never destroyed: a pass may still be cancelled by an object that static destruction reaches
  // after the pool's turn; the threads sleep until the process ends.
  static TWorkPool* pool = new TWorkPool(pf::UsableCores());
  return *pool;
}

TWorkPool::TWorkPool(int threads) {
  try {
    for (int t = 0; t < Max(1, threads); ++t) FThreads.push_back(StartThread([this] { Work(); }));
  } catch (...) {
    // The threads that started are told to quit and joined: a joinable thread left in the vector
    // would end the process.
    {
      std::lock_guard<std::mutex> l(FLock);
      FQuit = true;
    }
    FWake.notify_all();
    for (std::thread& t : FThreads) t.join();
    throw;
  }
}

TWorkPool::~TWorkPool() {
  std::vector<std::shared_ptr<TPass>> gone;
  {
    std::unique_lock<std::mutex> l(FLock);
    for (auto& e : FEntries) e->cancelled = true;
    FIdle.wait(l, [this] {
      return std::all_of(FEntries.begin(), FEntries.end(), [](const auto& e) { return e->running == 0; });
    });
    for (auto& e : FEntries) gone.push_back(std::move(e->pass));
    FEntries.clear();
    FQuit = true;
  }
  FWake.notify_all();
  for (std::thread& t : FThreads) t.join();
}

void TWorkPool::Add(std::shared_ptr<TPass> pass, TPassPriority priority, int width) {
  {
    std::lock_guard<std::mutex> l(FLock);
    auto e = std::make_unique<TEntry>();
    e->pass = std::move(pass);
    e->priority = priority;
    e->width = width > 0 ? width : Threads();
    FEntries.push_back(std::move(e));
  }
  FWake.notify_all();
}

void TWorkPool::Cancel(const TPass* pass) {
  std::shared_ptr<TPass> gone;
  {
    std::unique_lock<std::mutex> l(FLock);
    auto find = [&] {
      return std::find_if(FEntries.begin(), FEntries.end(), [&](const auto& e) { return e->pass.get() == pass; });
    };
    auto it = find();
    if (it == FEntries.end()) return;
    (*it)->cancelled = true;
    // Running units end, and an Ended under way returns, before the entry goes.
    FIdle.wait(l, [&] {
      it = find();
      return it == FEntries.end() || (*it)->running == 0;
    });
    if (it == FEntries.end()) return;
    gone = std::move((*it)->pass);
    FEntries.erase(it);
  }
  // The pass may be freed here, outside the lock: its destructor may cancel too.
}

namespace {

// The parts of one RunParts, taken in order by whichever thread comes first.
class TParts : public TPass {
 public:
  TParts(si64 parts, const std::function<void(si64)>& part) : FParts(parts), FPart(part), FErrors(parts) {}
  bool Step() override {
    const si64 i = FNext.fetch_add(1);
    if (i >= FParts) return false;
    try {
      FPart(i);
    } catch (...) {
      FErrors[std::size_t(i)] = std::current_exception();
    }
    return i + 1 < FParts;
  }
  // After every part has ended.
  void RaiseFirstError() const {
    for (const std::exception_ptr& e : FErrors)
      if (e) std::rethrow_exception(e);
  }

 private:
  const si64 FParts;
  const std::function<void(si64)>& FPart;
  std::atomic<si64> FNext{0};
  std::vector<std::exception_ptr> FErrors;
};

}  // namespace

void TWorkPool::RunParts(si64 parts, const std::function<void(si64)>& part, TPassPriority priority) {
  if (parts <= 0) return;
  auto pass = std::make_shared<TParts>(parts, part);
  const int helpers = int(Min<si64>(Threads() - 1, parts - 1));
  if (helpers > 0) Add(pass, priority, helpers);
  while (pass->Step()) {
  }
  // Every part is taken once the caller finds none left; this waits for those still running
  // elsewhere, and the lock it takes orders what they wrote before what the caller reads.
  if (helpers > 0) Cancel(pass.get());
  pass->RaiseFirstError();
}

TWorkPool::TEntry* TWorkPool::Next() {
  TEntry* best = nullptr;
  for (auto& p : FEntries) {
    TEntry& e = *p;
    if (e.drained || e.cancelled || e.running >= e.width) continue;
    if (!best || e.priority > best->priority ||
        (e.priority == best->priority &&
         (e.running < best->running || (e.running == best->running && e.served < best->served))))
      best = &e;
  }
  return best;
}

void TWorkPool::Work() {
  std::unique_lock<std::mutex> l(FLock);
  for (;;) {
    TEntry* e = nullptr;
    FWake.wait(l, [&] { return FQuit || (e = Next()); });
    if (!e) return;
    ++e->running;
    e->served = ++FTick;
    // The entry stays put while a unit of it runs: only the last one to end removes it.
    std::shared_ptr<TPass> pass = e->pass;
    l.unlock();
    bool more = false;
    try {
      more = pass->Step();
    } catch (...) {
      // A pass reports its own failures; one that escapes ends the pass.
    }
    l.lock();
    --e->running;
    if (!more) e->drained = true;
    if (e->running == 0 && (e->drained || e->cancelled)) {
      if (!e->cancelled) {
        // Told with the entry still queued, so that a Cancel meanwhile waits for it.
        ++e->running;
        l.unlock();
        pass->Ended();
        l.lock();
        --e->running;
      }
      auto it = std::find_if(FEntries.begin(), FEntries.end(), [&](const auto& x) { return x.get() == e; });
      std::shared_ptr<TPass> gone = std::move(e->pass);
      FEntries.erase(it);
      FIdle.notify_all();
      // The pass may be freed here, outside the lock: its destructor may cancel too.
      l.unlock();
      gone.reset();
      pass.reset();
      l.lock();
    } else {
      if (more) FWake.notify_one();  // another thread may take a unit of a pass at its width
      l.unlock();
      pass.reset();
      l.lock();
    }
  }
}

}  // namespace zy
