#pragma once
// The one application object: the back end the page calls into.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/config.hpp"
#include "app/result.hpp"

namespace qrv {

namespace shell {
class Shell;
}

struct AppVersion {
  std::string version;
  std::string channel;
  std::string display;
  std::string commit;
  bool isDev = false;
};

AppVersion makeAppVersion(std::string_view version, std::string_view channel,
                          std::string_view commit);

struct MediaCaptureDiagnostics {
  bool handlerInstalled = false;
  std::int64_t requests = 0;
};

// The fields a request reads together; always read and replaced as one snapshot.
struct SessionFields {
  std::string gqlURL;
  std::string jwt;
  std::string refreshTok;
  std::string attorneyID;
  std::string orgID;
  std::string orgName;
};

enum class AttorneyProfile : std::int32_t { Unknown = 0, Linked = 1, None = 2 };

class App {
 public:
  // Applies .env first, so every later read of the environment sees its values.
  static std::unique_ptr<App> NewApp();

 private:
  struct Key {};

 public:
  explicit App(Key) {}

  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Lifecycle hooks of the shell; not bound to the page.
  void Startup(shell::Shell& ctx);
  bool OnBeforeClose();
  // The shell is ending; later window operations do nothing.
  void DetachShell();

  // Bound methods.
  void SetCallActive(bool active);
  AppVersion GetAppVersion() const;
  std::string Platform() const;
  void WindowMinimise();
  void WindowToggleMaximise();
  void WindowClose();
  config::Defaults GetDefaults() const;
  Result<void> SetGatewayURL(const std::string& url);
  std::string DiagnosticsPath() const;
  void LogClientEvent(const std::string& level, const std::string& name,
                      const std::string& detail);
  MediaCaptureDiagnostics MediaCaptureStats() const;

  SessionFields session() const;
  bool callActive() const { return callActive_.load(); }
  const std::string& commsURL() const { return commsURL_; }

 private:
  shell::Shell* shell() const { return ctx_.load(std::memory_order_acquire); }

  std::atomic<shell::Shell*> ctx_{nullptr};
  mutable std::mutex sessionMu_;
  SessionFields session_;  // guarded by sessionMu_
  std::string commsURL_;   // fixed by NewApp
  std::atomic<bool> callActive_{false};
  std::atomic<std::int32_t> attorneyProfile_{0};
};

}  // namespace qrv
