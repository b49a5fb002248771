// Locks, waits and the worker-thread class of the system unit.
#pragma once

#include <mutex>

#include "lib/zy_lib.h"

namespace zy {

// A critical section, recursive for the owning thread.
class TCodeLock : public TObject {
 public:
  ZY_CLASS(TCodeLock)
  void Enter() { CS.lock(); }
  void Leave() { CS.unlock(); }
  bool TryEnter() { return CS.try_lock(); }

 private:
  std::recursive_mutex CS;
};

}  // namespace zy
