// Work split into numbered blocks that run as units of a pass of the shared pool. Each block's
// result goes to its own slot and the caller joins the slots in order, so that what comes out does
// not depend on how many cores there were or which took which block.
//
// Called from a block (on a pool thread), the calling thread takes blocks too and, once none is
// left to take, waits only for blocks that other threads have already begun: never on the pool's
// queue, so that blocks may run blocks without a deadlock however busy the pool is. Any other
// thread leaves the blocks to the pool and waits for them, so that no more threads work than the
// pool has. Not for a unit of another kind of pool pass, which would wait on the queue.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "lib/zy_source.h"

namespace zy {

// Runs work(b) for b = 0 … blocks − 1 on up to threads threads at once (0: as many as the pool
// has); progress (0 … 1) is told on the calling thread. Polls
// cancel between blocks and raises "cancelled" once it is set, also after the last block (whose
// work it may have cut short); the first exception a block raises stops the rest and passes
// through.
void ForEachBlock(si64 blocks, const std::function<void(si64 block)>& work, const TProgress& progress = {},
                  const std::atomic<bool>* cancel = nullptr, int threads = 0);

// Runs every job, at once as far as the pool has threads to spare, and returns when all have ended; the first exception a job raised (in the order of jobs) passes
// through.
void RunTogether(const std::vector<std::function<void()>>& jobs);

// The threads ForEachBlock runs when given 0: those of the shared pool.
int BlockThreads();

}  // namespace zy
