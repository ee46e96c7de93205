#pragma once
// The browser bridge: the embedded front end and the bound methods over loopback HTTP,
// for end-to-end tests and browser sessions.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge/event_hub.hpp"
#include "shell/shell.hpp"

namespace qrv::bind {
class MethodTable;
}

namespace qrv::shell::bridge {

struct BridgeOptions {
  int port = 0;            // 0 picks a free port
  bool testHooks = false;  // enables /bridge/test/ (dialog answers, pushed events)
  std::string token;       // empty: resolveToken()
};

// QRV_BRIDGE_TOKEN when it has at least 16 characters, otherwise 32 random bytes in base64url.
std::string resolveToken();

class BridgeShell : public Shell {
 public:
  BridgeShell(const bind::MethodTable& methods, Hooks hooks, BridgeOptions options);
  ~BridgeShell() override;
  BridgeShell(const BridgeShell&) = delete;
  BridgeShell& operator=(const BridgeShell&) = delete;

  // Binds 127.0.0.1 and starts serving on background threads; returns the port.
  Result<int> start();
  // The address to open, with the token: "http://127.0.0.1:PORT/#token=TOKEN".
  std::string pageURL() const;
  // Blocks until quit() went through or stop() was called, then stops serving.
  void wait();
  // Ends the run without consulting the before-close hook (signals, tests).
  void stop();

  void emit(const std::string& name, const std::string& payloadJson) override;
  void minimise() override {}
  void toggleMaximise() override {}
  void unminimise() override {}
  void show() override {}
  void quit() override;
  void setTheme(Theme theme) override;
  // A browser page raises no desktop notification of ours.
  void notify(const std::string&, const std::string&) override {}
  Result<void> openURL(const std::string& url) override;
  // A browser session opens nothing on the desktop; with test hooks the path is recorded.
  Result<void> openPath(const std::string& path) override;
  Result<std::vector<std::string>> openFileDialog(const OpenFileOptions& options) override;
  Result<std::string> saveFileDialog(const SaveFileOptions& options) override;

 private:
  struct Server;
  void requestStop();

  const bind::MethodTable& methods_;
  Hooks hooks_;
  BridgeOptions options_;
  EventHub hub_;
  std::unique_ptr<Server> server_;
  std::mutex mu_;
  std::condition_variable stopCv_;
  bool stopRequested_ = false;  // guarded by mu_
  // Test-hook state, guarded by mu_.
  std::vector<std::vector<std::string>> dialogAnswers_;
  std::vector<std::string> openedURLs_;
  std::vector<std::string> openedPaths_;
  std::string theme_ = "light";
};

}  // namespace qrv::shell::bridge
