#include "dsp/zy_blocks.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zy {

int BlockThreads() { return Max(1, int(std::thread::hardware_concurrency())); }

void ForEachBlock(si64 blocks, const std::function<void(si64)>& work, const TProgress& progress,
                  const std::atomic<bool>* cancel, int threads) {
  if (threads <= 0) threads = BlockThreads();
  threads = int(Min<si64>(threads, Max<si64>(blocks, 1)));
  std::atomic<si64> next{0}, done{0};
  std::atomic<bool> stop{false};
  std::exception_ptr error;
  std::mutex errorLock;
  const auto run = [&](bool report) {
    try {
      for (si64 b; !stop && !(cancel && cancel->load()) && (b = next++) < blocks;) {
        work(b);
        const si64 finished = ++done;
        if (report && progress && finished < blocks) progress(Real(finished) / Real(blocks));
      }
    } catch (...) {
      std::lock_guard<std::mutex> hold(errorLock);
      if (!error) error = std::current_exception();
      stop = true;
    }
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) helpers.emplace_back(run, false);
  run(true);
  for (std::thread& h : helpers) h.join();
  if (error) std::rethrow_exception(error);
  if (cancel && cancel->load()) throw NewError("cancelled", "ForEachBlock");
  // The last block may have ended on another thread.
  if (progress) progress(1);
}

void RunTogether(const std::vector<std::function<void()>>& jobs) {
  std::vector<std::exception_ptr> errors(jobs.size());
  const auto run = [&](std::size_t i) {
    try {
      jobs[i]();
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t i = 1; i < jobs.size(); ++i) helpers.emplace_back(run, i);
  if (!jobs.empty()) run(0);
  for (std::thread& h : helpers) h.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace zy
