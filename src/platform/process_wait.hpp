#pragma once
// Waiting for another process to end, with a Linux and a Windows side.
#include <chrono>
#include <cstdint>

namespace qrv::platform {

enum class ProcessWait {
  Ended,     // it ended within the limit
  NotFound,  // no such process when the wait began (it may have ended already)
  TimedOut,  // still running when the limit passed
};

// Waits at most `limit` for the process `pid` to end. A process that has exited but whose parent
// has not collected it yet (a zombie, as an exited parent of ours is until someone reaps it)
// counts as ended. Linux uses a process descriptor where the kernel has them (5.3 and later) and
// otherwise reads /proc; Windows waits on the process handle.
ProcessWait waitForProcessExit(std::int64_t pid, std::chrono::milliseconds limit);

#ifndef _WIN32
// The /proc side on its own: the process's state and start time, read every few milliseconds,
// so that a new process given the same id does not count as the one awaited.
ProcessWait waitForProcessExitByPolling(std::int64_t pid, std::chrono::milliseconds limit);
#endif

}  // namespace qrv::platform
