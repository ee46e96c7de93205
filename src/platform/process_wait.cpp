// Waiting for another process to end: Linux and Windows sides.
#include "platform/process_wait.hpp"

#include <algorithm>
#include <limits>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#endif

namespace qrv::platform {

#ifdef _WIN32

ProcessWait waitForProcessExit(std::int64_t pid, std::chrono::milliseconds limit) {
  if (pid < 1 || pid > std::numeric_limits<DWORD>::max()) return ProcessWait::NotFound;
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return ProcessWait::NotFound;
  const auto ms = std::min<long long>(limit.count() < 0 ? 0 : limit.count(), INFINITE - 1);
  const DWORD r = ::WaitForSingleObject(process, static_cast<DWORD>(ms));
  ::CloseHandle(process);
  if (r == WAIT_TIMEOUT) return ProcessWait::TimedOut;
  return r == WAIT_OBJECT_0 ? ProcessWait::Ended : ProcessWait::NotFound;
}

#else

namespace {

using Clock = std::chrono::steady_clock;

struct ProcStat {
  char state = '?';
  unsigned long long startTime = 0;  // clock ticks after boot
};

// The state and start time from /proc/<pid>/stat; nothing when the process is gone.
std::optional<ProcStat> readProcStat(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  // The command name sits in parentheses and may itself hold spaces and parentheses.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  ProcStat st;
  std::string skip;
  fields >> st.state;
  // Fields 4 to 21, then the start time (field 22).
  for (int i = 4; i <= 21; ++i) fields >> skip;
  fields >> st.startTime;
  if (!fields) return std::nullopt;
  return st;
}

bool exited(const ProcStat& st) { return st.state == 'Z' || st.state == 'X'; }

#ifdef SYS_pidfd_open
// -1 with errno when the kernel has no process descriptors or refuses one.
int openPidfd(std::int64_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}
#endif

}  // namespace

ProcessWait waitForProcessExitByPolling(std::int64_t pid, std::chrono::milliseconds limit) {
  if (pid < 1 || pid > std::numeric_limits<pid_t>::max()) return ProcessWait::NotFound;
  const auto first = readProcStat(pid);
  if (!first || exited(*first)) return ProcessWait::NotFound;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const auto now = readProcStat(pid);
    if (!now || exited(*now) || now->startTime != first->startTime) return ProcessWait::Ended;
    if (Clock::now() >= deadline) return ProcessWait::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ProcessWait waitForProcessExit(std::int64_t pid, std::chrono::milliseconds limit) {
  if (pid < 1 || pid > std::numeric_limits<pid_t>::max()) return ProcessWait::NotFound;
#ifdef SYS_pidfd_open
  const int fd = openPidfd(pid);
  if (fd < 0 && errno == ESRCH) return ProcessWait::NotFound;
  if (fd >= 0) {
    // The descriptor turns readable once the process has exited, zombie or not.
    const auto deadline = Clock::now() + limit;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd, POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 1 << 30)));
      if (n < 0 && errno == EINTR) continue;
      ::close(fd);
      if (n > 0) return ProcessWait::Ended;
      if (n == 0) return ProcessWait::TimedOut;
      // poll itself failed: /proc still answers the question.
      return waitForProcessExitByPolling(
          pid, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    }
  }
#endif
  return waitForProcessExitByPolling(pid, limit);
}

#endif

}  // namespace qrv::platform
