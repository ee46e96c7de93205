#pragma once
// Self-update: checking the signed feed on a schedule, and downloading, verifying and installing
// a newer build when the user asks, with progress and the outcome as window events.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "app/result.hpp"
#include "areas/update_feed.hpp"

namespace qrv {

// What the update area needs of the running application.
struct UpdateHost {
  std::function<void(const std::string& name, const std::string& payloadJson)> emit;
  std::function<bool()> callActive;
  // Asks the shell to quit; the shell's before-close check may refuse.
  std::function<void()> quit;
};

class Update {
 public:
  // The install step: puts the verified file in place; true when the program must be started
  // again afterwards.
  using ApplyStep =
      std::function<Result<bool>(const std::filesystem::path& file, const std::string& assetName)>;

  struct Options {
    update::BuildFacts build;
    std::string publicKeyPem;
    bool developmentBuild = false;
    std::filesystem::path executable;   // captured at start: a swap renames the running file
    std::filesystem::path downloadDir;  // private to this user
    std::chrono::milliseconds firstCheck{8000};
    std::chrono::milliseconds period{std::chrono::hours(6)};
    std::chrono::milliseconds restartDelay{1200};
    std::chrono::milliseconds progressEvery{100};
  };
  static Options defaultOptions();

  static constexpr const char* kLiveCall =
      "You're on a live call. Install the update once the call has ended — installing restarts "
      "the app.";

  explicit Update(Options options = defaultOptions());
  ~Update();
  Update(const Update&) = delete;
  Update& operator=(const Update&) = delete;

  Result<update::UpdateStatus> CheckForUpdate();
  Result<void> StartUpdate();

  // Starts the background checks and lets runs emit; called once the shell has started.
  void start(UpdateHost host);
  // Stops the checks and any run; nothing is emitted afterwards.
  void stop();

  void setApplyStep(ApplyStep step);
  // The program to start once the shell has ended, when an installed update asked for it.
  std::optional<std::filesystem::path> pendingRelaunch() const;
  // Whether a run is in progress.
  bool running() const { return running_.load(); }

 private:
  Result<update::UpdateManifest> fetchManifest();
  void runUpdate(update::UpdateManifest manifest, update::UpdateAsset asset, std::stop_token stop);
  Result<void> download(const std::string& url, const std::filesystem::path& dest,
                        const update::UpdateAsset& asset, const std::string& version,
                        std::stop_token stop);
  Result<bool> install(const std::filesystem::path& file, const std::string& assetName);
  void handOver(bool relaunch, std::stop_token stop);
  void checkLoop(std::stop_token stop);
  void emit(const std::string& name, const std::string& payloadJson);
  bool callActive();
  // Sleeps for `d`; false when stopped first.
  bool pause(std::chrono::milliseconds d, std::stop_token stop);

  const Options options_;
  std::atomic<bool> running_{false};

  mutable std::mutex mu_;
  UpdateHost host_;                                    // guarded by mu_
  bool started_ = false;                               // guarded by mu_
  ApplyStep apply_;                                    // guarded by mu_
  std::optional<std::filesystem::path> relaunchPath_;  // guarded by mu_
  std::condition_variable_any wake_;                   // with mu_

  std::mutex threadsMu_;  // start, stop and starting a run, one at a time
  std::jthread checker_;  // guarded by threadsMu_
  std::jthread runner_;   // guarded by threadsMu_
};

}  // namespace qrv
