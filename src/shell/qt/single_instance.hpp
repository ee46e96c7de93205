#pragma once
// One window per user session: a lock file taken before the application object exists, and a
// local server, opened after it, through which a copy started later hands over to the running
// one and ends.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/result.hpp"

namespace qrv::shell::qt {

struct SingleInstanceOptions {
  // Names the lock and the server; the same for every build.
  std::string identifier;
  // Called on the UI thread of the running copy with what a later copy handed over.
  std::function<void(const std::vector<std::string>& args, const std::string& workingFolder)>
      onSecondInstance;
  // Started by the program's own relaunch: the copy that started us may still hold the lock on
  // its way out, so the lock is tried for a while before handing over to it.
  bool relaunched = false;
  std::chrono::milliseconds relaunchLockWait{10000};
  // How long a later copy tries to reach the running one (which may still be starting).
  std::chrono::milliseconds handOverLimit{5000};
};

class SingleInstanceGuard {
 public:
  enum class Claim {
    Held,        // this copy runs the window
    HandedOver,  // the running copy has our arguments: end without a window
  };

  explicit SingleInstanceGuard(SingleInstanceOptions options);
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // Before the application object exists. Fails only when another copy holds the lock and never
  // answered. When no lock can be made at all (no writable folder), the window runs without it.
  Result<Claim> claim(int argc, char** argv);
  // Once the application object exists: answers copies started later. Does nothing unless the
  // lock is held.
  void listen();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qrv::shell::qt
