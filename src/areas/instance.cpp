/*
 * Handles the two ways copies of the app meet. A second launch makes the running copy restore and
 * show its window, and a relaunched copy reads its predecessor's process id from the environment
 * and waits a limited time for it to end.
 */
#include "areas/instance.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "app/log.hpp"
#include "platform/platform.hpp"
#include "platform/process_wait.hpp"

namespace qrv {

SingleInstanceSettings Instance::SingleInstanceLock() {
  return {kIdentifier, [this](const std::vector<std::string>& args, const std::string& folder) {
            onSecondInstanceLaunch(args, folder);
          }};
}

void Instance::onSecondInstanceLaunch(const std::vector<std::string>&, const std::string&) {
  log::line("[instance] another copy of the app was started; showing this one instead");
  // The acquire load pairs with the release store in attach. A null shell means there is no window
  // to show, so only the log line is written.
  if (shell::Shell* ctx = ctx_.load(std::memory_order_acquire)) {
    ctx->unminimise();
    ctx->show();
  }
}

namespace {

// The process id the variable names, or 0 when it is not a decimal integer of at least 1.
std::int64_t parsePid(std::string_view text) {
  // from_chars takes no leading plus, so one is dropped: "+42" reads as 42, while "+-5" keeps its
  // plus and is refused.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  std::int64_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // Requiring the parse to reach the end refuses "42x".
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || pid < 1) return 0;
  return pid;
}

}  // namespace

PreviousInstance WaitForPreviousInstance(std::chrono::milliseconds limit) {
  PreviousInstance out;
  out.pid = parsePid(platform::getEnv(kPreviousInstancePidVariable));
  if (out.pid == 0) return out;
  out.relaunched = true;
#ifdef _WIN32
  ::_putenv_s(kPreviousInstancePidVariable, "");
#else
  ::unsetenv(kPreviousInstancePidVariable);
#endif
  if (platform::waitForProcessExit(out.pid, limit) == platform::ProcessWait::TimedOut) {
    out.stillRunning = true;
    log::logf("[instance] the copy that relaunched us (pid %lld) is still running after %s",
              static_cast<long long>(out.pid), durationText(limit).c_str());
  }
  return out;
}

std::string durationText(std::chrono::milliseconds d) {
  const long long ms = d.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  if (ms < 1000) return std::to_string(ms) + "ms";
  std::string frac = std::to_string(ms % 1000);
  // Padding keeps the place value: 1050 ms leaves "50", which becomes "050" and then "05", giving
  // "1.05s".
  frac.insert(0, 3 - frac.size(), '0');
  while (frac.back() == '0') frac.pop_back();
  return std::to_string(ms / 1000) + "." + frac + "s";
}

}  // namespace qrv
