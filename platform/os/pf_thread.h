// Operating-system services behind the worker threads: thread ids, scheduling priority and CPU
// times. Failures report errno; nothing here raises.
#pragma once

namespace zy::pf {

// The kernel's id of the calling thread.
int CurrentThreadId();
// Sets the nice value of thread tid to that of the calling thread plus delta (clamped to the
// system's range). Raising the priority above the caller's usually needs privileges.
bool SetThreadNiceDelta(int tid, int delta);
// User and kernel CPU time of thread tid of this process, in seconds.
bool ThreadCpuTimes(int tid, double& user, double& kern);

}  // namespace zy::pf
