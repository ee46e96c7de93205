#pragma once
// Only one copy of the program per user session: the settings of the shell's single-instance
// lock, what the running copy does when another copy is started, and the relaunched copy's wait
// for the copy that started it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace qrv {

// What the shell's lock needs: its name, and what to do when another copy hands over.
struct SingleInstanceSettings {
  std::string identifier;
  std::function<void(const std::vector<std::string>& args, const std::string& workingFolder)>
      onSecondInstanceLaunch;
};

class Instance {
 public:
  // The same for every build and version, so that any copy finds any other.
  static constexpr const char* kIdentifier = "com.quorvel.attorney.desktop";

  Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // The shell whose window is brought forward; nullptr while there is none (before start-up
  // and once the shell is ending).
  void attach(shell::Shell* ctx) { ctx_.store(ctx, std::memory_order_release); }

  SingleInstanceSettings SingleInstanceLock();
  // Another copy was started and handed over; its arguments and folder are not used.
  void onSecondInstanceLaunch(const std::vector<std::string>& args,
                              const std::string& workingFolder);

 private:
  std::atomic<shell::Shell*> ctx_{nullptr};
};

// The variable through which a copy that relaunches the program names itself.
inline constexpr const char* kPreviousInstancePidVariable = "QRV_PREVIOUS_INSTANCE_PID";
inline constexpr std::chrono::milliseconds kPreviousInstanceWaitLimit{15000};

struct PreviousInstance {
  // The variable named a process id: this copy was started by a relaunch.
  bool relaunched = false;
  std::int64_t pid = 0;
  // That process was still running when the wait ended.
  bool stillRunning = false;
};

// Waits at most `limit` for the copy named by QRV_PREVIOUS_INSTANCE_PID to end, and removes the
// variable so that processes started later do not inherit it. A variable that is not a decimal
// integer of at least 1 is left alone and nothing is waited for. Writes one line when the limit
// passes; silent otherwise. Call on the entry point's thread before the shell starts.
PreviousInstance WaitForPreviousInstance(
    std::chrono::milliseconds limit = kPreviousInstanceWaitLimit);

// A duration as the log writes it: "15s", "300ms", "1.5s".
std::string durationText(std::chrono::milliseconds d);

}  // namespace qrv
