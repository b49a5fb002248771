// Operating-system services behind the worker threads: thread ids, scheduling priority and CPU
// times. Failures report errno; nothing here raises.
#pragma once

#include <functional>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace zy::pf {

// Runs `a` here and `b` on a helper thread, or here after `a` when the helper is taken (by
// another caller, or by an outer ForkJoin of this one); returns when both have ended, then raises
// what `a`, else `b`, raised. The two must not share what they write.
void ForkJoin(const std::function<void()>& a, const std::function<void()>& b);

// A hand-over through Qt's own locks (a posted event, a task of Qt's pool): Qt comes uninstrumented,
// so the thread sanitizer sees no order between the two threads unless the sender marks the object
// before it lets go and the receiver marks it before it reads. No code in other builds.
#if defined(__SANITIZE_THREAD__)
inline void HandOver(const void* tag) { __tsan_release(const_cast<void*>(tag)); }
inline void TakeOver(const void* tag) { __tsan_acquire(const_cast<void*>(tag)); }
#else
inline void HandOver(const void*) {}
inline void TakeOver(const void*) {}
#endif

// The processors the process may run on (as taskset or a container leaves it), at least 1.
int UsableCores();

// The kernel's id of the calling thread.
int CurrentThreadId();
// Sets the nice value of thread tid to that of the calling thread plus delta (clamped to the
// system's range). Raising the priority above the caller's usually needs privileges.
bool SetThreadNiceDelta(int tid, int delta);
// User and kernel CPU time of thread tid of this process, in seconds.
bool ThreadCpuTimes(int tid, double& user, double& kern);

}  // namespace zy::pf
