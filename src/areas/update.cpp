/*
 * Runs the periodic check on checker_ and a requested update on runner_, reporting both through
 * the host's callbacks. A run goes download, checksum, install, then handOver, which keeps asking
 * the shell to quit until it is stopped. threadsMu_ covers the two threads and mu_ the state they
 * share; where both are needed, threadsMu_ is taken first. Code on the worker threads takes only
 * mu_, so stop can join them while holding threadsMu_. Callbacks are copied under mu_ and called
 * after it is released.
 */
#include "areas/update.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "app/buildinfo.hpp"
#include "app/log.hpp"
#include "app/strings.hpp"
#include "areas/update_fetch.hpp"
#include "areas/update_install.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"

namespace qrv {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using update::UpdateAsset;
using update::UpdateManifest;
using update::UpdateStatus;

namespace {

using ordered_json = nlohmann::ordered_json;

constexpr const char* kDownloadName = "quorvel-attorney-update.download";

// This must equal a key under the manifest's platforms, such as "windows-amd64"; without a match
// the update counts as unsupported. Builds that aren't arm64 all get the amd64 suffix.
std::string platformKey() {
  const std::string os = platform::name();
#if defined(__aarch64__) || defined(_M_ARM64)
  return os + "-arm64";
#else
  return os + "-amd64";
#endif
}

std::string progressJson(const char* phase, int percent, std::int64_t received, std::int64_t total,
                         const std::string& version) {
  // The replace handler turns invalid UTF-8 into a replacement character; the default handler
  // would throw from the worker thread.
  return ordered_json{{"phase", phase},
                      {"percent", percent},
                      {"received", received},
                      {"total", total},
                      {"latestVer", version}}
      .dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string errorJson(const std::string& message) {
  return ordered_json{{"message", message}}.dump(-1, ' ', false,
                                                 ordered_json::error_handler_t::replace);
}

// Windows starts an installer and lets it finish while the program quits; every other asset
// replaces the running program, which is then started again.
Result<bool> applyDownloaded(const fs::path& exe, const fs::path& file, const std::string& name) {
  const bool installer = update::isInstallerName(name);
  if (platform::name() == "windows") {
    if (toLowerASCII(name).ends_with(".exe") && installer) {
      // The installer runs from its own copy because runUpdate deletes the download as soon as
      // this step returns.
      const fs::path setup = platform::tempDir() / "quorvel-update-setup.exe";
      std::error_code ec;
      fs::copy_file(file, setup, fs::copy_options::overwrite_existing, ec);
      if (ec) return Error{ec.message()};
      platform::StartedCopy copy;
      if (auto problem = platform::startDetached(setup, {"/S"}, {}, false, copy)) {
        return Error{*problem};
      }
      // False means no relaunch: handOver then leaves relaunchPath_ unset and only asks for the
      // quit.
      return false;
    }
    if (!toLowerASCII(name).ends_with(".exe")) {
      return Error{"unexpected windows asset: " + name};
    }
  } else if (installer) {
    return Error{"unexpected " + platform::name() + " asset: " + name};
  }
  // Reached by a Windows .exe whose name doesn't mark an installer, and by non-installer assets
  // elsewhere. The blocker is asked before the executable is touched.
  if (auto blocker = update::selfUpdateBlocker(exe)) return Error{*blocker};
  if (auto swapped = update::swapExecutable(exe, file); !swapped) return swapped.error();
  return true;
}

}  // namespace

Update::Options Update::defaultOptions() {
  Options o;
  o.build.version = std::string(build::Version());
  o.build.channel = std::string(build::Channel());
  o.build.platformKey = platformKey();
  // A non-blank environment value replaces the built-in feed address.
  o.build.feedBase = update::feedBase(
      platform::getEnv("QRV_UPDATE_FEED_URL"),
      "https://downloads." + std::string(build::ServiceDomain()) + "/attorney-desktop");
  o.publicKeyPem = std::string(build::UpdatePublicKeyPem());
  o.developmentBuild = build::DevelopmentBuild();
  o.executable = platform::executablePath().value_or(fs::path());
  o.downloadDir = platform::updateDownloadDir();
  return o;
}

Update::Update(Options options) : options_(std::move(options)) {
  // Captures the path by value, so the step doesn't reach back into this object. setApplyStep can
  // replace it.
  apply_ = [exe = options_.executable](const fs::path& file, const std::string& name) {
    return applyDownloaded(exe, file, name);
  };
}

Update::~Update() { stop(); }

// The host is stored before the checker thread exists, since that thread emits through it. Calling
// start again replaces the host but keeps the running checker.
void Update::start(UpdateHost host) {
  std::lock_guard threads(threadsMu_);
  {
    std::lock_guard lock(mu_);
    host_ = std::move(host);
    started_ = true;
  }
  if (!checker_.joinable()) checker_ = std::jthread([this](std::stop_token s) { checkLoop(s); });
}

// started_ is cleared first so that emit drops later events, and mu_ is released before joining
// because the threads need it to finish. A repeated call finds nothing joinable and does nothing
// more.
void Update::stop() {
  std::lock_guard threads(threadsMu_);
  {
    std::lock_guard lock(mu_);
    started_ = false;
  }
  checker_.request_stop();
  runner_.request_stop();
  wake_.notify_all();
  for (std::jthread* t : {&checker_, &runner_}) {
    if (!t->joinable()) continue;
    // A run that asked the shell to quit may be the thread the shell ends on.
    if (t->get_id() == std::this_thread::get_id()) {
      t->detach();
    } else {
      t->join();
    }
  }
}

void Update::setApplyStep(ApplyStep step) {
  std::lock_guard lock(mu_);
  apply_ = std::move(step);
}

std::optional<fs::path> Update::pendingRelaunch() const {
  std::lock_guard lock(mu_);
  return relaunchPath_;
}

void Update::emit(const std::string& name, const std::string& payloadJson) {
  std::function<void(const std::string&, const std::string&)> send;
  {
    std::lock_guard lock(mu_);
    // Checked under the same lock that stop uses to clear it.
    if (!started_) return;
    send = host_.emit;
  }
  // Called without mu_, so a callback may come back into this object, for instance to
  // pendingRelaunch, without deadlocking.
  if (send) send(name, payloadJson);
}

bool Update::callActive() {
  std::function<bool()> active;
  {
    std::lock_guard lock(mu_);
    active = host_.callActive;
  }
  // With no callback set, no call is assumed.
  return active && active();
}

bool Update::pause(std::chrono::milliseconds d, std::stop_token stop) {
  std::unique_lock lock(mu_);
  // The predicate is constantly false, so a bare notify only resumes the wait; it ends by timeout
  // or by a stop request. wait_for returns false in both cases, which is why the token is asked
  // again to tell them apart.
  return !wake_.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
}

Result<UpdateManifest> Update::fetchManifest() {
  update::FetchOptions fo;
  fo.totalLimit = 15s;
  fo.noCache = true;
  fo.allowPlainHttp = options_.developmentBuild;
  auto got = update::fetchSmall(update::manifestURL(options_.build), fo, update::kMaxManifestBytes);
  if (!got) return got.error();
  // Anything but 200 is an error, so the body of an error page never reaches the decoder.
  if (got.value().status != 200) {
    return Error{"update feed returned " + std::to_string(got.value().status)};
  }
  return update::decodeManifest(got.value().body, options_.publicKeyPem);
}

Result<UpdateStatus> Update::CheckForUpdate() {
  auto manifest = fetchManifest();
  if (!manifest) return manifest.error();
  return update::statusFromManifest(options_.build, manifest.value());
}

// Success means a run was started or was already going; its outcome arrives later as events. The
// manifest is fetched afresh instead of reusing an earlier check.
Result<void> Update::StartUpdate() {
  if (callActive()) return Error{kLiveCall};
  auto manifest = fetchManifest();
  if (!manifest) return manifest.error();
  const UpdateStatus status = update::statusFromManifest(options_.build, manifest.value());
  if (!status.available) {
    // Not available has two causes: a build for this platform that isn't newer, or no build for it
    // at all.
    if (status.supported) return Error{"already up to date (" + options_.build.version + ")"};
    return Error{"no " + options_.build.platformKey + " build available for version " +
                 manifest.value().version};
  }
  // Taken only after the fetch, so a slow feed doesn't hold up stop.
  std::lock_guard threads(threadsMu_);
  // A run in progress keeps going; asking again changes nothing.
  if (running_.load()) return {};
  // A thread that has finished stays joinable until it is joined, as after a failed run.
  if (runner_.joinable()) runner_.join();
  // Copied before the manifest is moved into the thread below. at() finds the key because
  // available implies that the platform is listed.
  const UpdateAsset asset = manifest.value().platforms.at(options_.build.platformKey);
  runner_ = std::jthread([this, m = std::move(manifest.value()), asset](std::stop_token s) {
    runUpdate(m, asset, s);
  });
  return {};
}

void Update::runUpdate(UpdateManifest manifest, UpdateAsset asset, std::stop_token stop) {
  bool expected = false;
  if (!running_.compare_exchange_strong(expected, true)) return;
  const fs::path file = options_.downloadDir / kDownloadName;
  const auto fail = [&](const std::string& message) {
    log::logf("[update] %s", message.c_str());
    emit("update:error", errorJson(message));
  };
  // Used on the failure paths only. After a successful install running_ stays true, so a further
  // StartUpdate returns without starting a second run.
  const auto finish = [&] {
    std::error_code ec;
    fs::remove(file, ec);
    running_.store(false);
  };
  const std::string url = update::resolveAssetURL(options_.build, asset.url);
  const std::string& version = manifest.version;
  log::logf("[update] downloading version %s", version.c_str());
  if (auto problem = platform::makePrivateFolder(options_.downloadDir)) {
    fail("could not create temp dir: " + *problem);
    return finish();
  }
  if (auto got = download(url, file, asset, version, stop); !got) {
    fail("download failed: " + got.error().text);
    return finish();
  }
  emit("update:progress", progressJson("verify", 100, 0, 0, version));
  auto sum = update::sha256File(file);
  if (!sum) {
    fail("checksum error: " + sum.error().text);
    return finish();
  }
  // Must pass before install sees the file, as the install step itself does no checksum.
  if (!update::checksumMatches(asset.sha256, sum.value())) {
    fail("checksum mismatch — refusing to install a tampered/partial download");
    return finish();
  }
  // Asked again because a call may have begun during the download, which can take minutes.
  if (callActive()) {
    fail(kLiveCall);
    return finish();
  }
  emit("update:progress", progressJson("install", 100, 0, 0, version));
  // The name comes from the address, since the local file has a fixed name that doesn't tell an
  // installer from a plain executable.
  auto installed = install(file, update::urlBaseName(url));
  if (!installed) {
    fail("install failed: " + installed.error().text);
    return finish();
  }
  log::logf("[update] version %s installed", version.c_str());
  std::error_code ec;
  fs::remove(file, ec);
  handOver(installed.value(), stop);
}

Result<bool> Update::install(const fs::path& file, const std::string& assetName) {
  ApplyStep apply;
  {
    std::lock_guard lock(mu_);
    // Copied so that the install itself runs without holding mu_, which emit and callActive also
    // need.
    apply = apply_;
  }
  return apply(file, assetName);
}

void Update::handOver(bool relaunch, std::stop_token stop) {
  emit("update:done", "null");
  // Stopping during this delay returns before relaunchPath_ is set, so no relaunch is left
  // pending.
  if (!pause(options_.restartDelay, stop)) return;
  {
    std::lock_guard lock(mu_);
    // Set before the first quit request, so the path is already there when the shell ends and
    // reads pendingRelaunch.
    if (relaunch) relaunchPath_ = options_.executable;
  }
  // The successor is started only once this copy's window has closed, so two copies never run
  // side by side: while a call keeps the window open, the quit is asked again after it.
  for (;;) {
    std::function<void()> quit;
    {
      std::lock_guard lock(mu_);
      quit = host_.quit;
    }
    // A refused quit isn't an error: the loop asks again each second until stop is requested.
    if (quit && !callActive()) quit();
    if (!pause(1s, stop)) return;
  }
}

// A failed check emits nothing and simply waits for the next period, six hours by default.
void Update::checkLoop(std::stop_token stop) {
  if (!pause(options_.firstCheck, stop)) return;
  do {
    auto status = CheckForUpdate();
    if (status && status.value().available) {
      emit("update:available", update::statusJson(status.value()));
    }
  } while (pause(options_.period, stop));
}

Result<void> Update::download(const std::string& url, const fs::path& dest,
                              const UpdateAsset& asset, const std::string& version,
                              std::stop_token stop) {
  if (!update::assetURLAllowed(url, options_.developmentBuild)) {
    return Error{"refusing an update address that is not https"};
  }
  // The exact size is required because the sink below uses it both as the upper limit and as the
  // expected total.
  if (asset.size <= 0) return Error{"the release does not give the file's size"};
  std::string openError;
  std::FILE* out = platform::createPrivateFile(dest, openError);
  if (!out) return Error{openError};
  std::int64_t received = 0, total = asset.size;
  std::optional<std::string> problem;
  auto last = std::chrono::steady_clock::now();
  int loggedQuarters = 0;
  // Capped at 100; 150 of 200 bytes gives 75.
  const auto percent = [&] {
    return total > 0 ? static_cast<int>(std::min<std::int64_t>(received * 100 / total, 100)) : 0;
  };
  update::BodySink sink{
      [&](int status, std::int64_t announced) {
        if (status != 200) problem = "download returned " + std::to_string(status);
        // A negative length means the server announced none, so only the byte count can catch a
        // mismatch then.
        if (!problem && announced >= 0 && announced != asset.size) {
          problem = "the server offers " + std::to_string(announced) + " bytes, the release has " +
                    std::to_string(asset.size);
        }
        return !problem;
      },
      [&](std::string_view piece) {
        // Tested before writing, so the file never grows past the release's size.
        if (received + static_cast<std::int64_t>(piece.size()) > asset.size) {
          problem = "more bytes than the release has";
          return false;
        }
        if (std::fwrite(piece.data(), 1, piece.size(), out) != piece.size()) {
          problem = "could not write the update: " + std::string(std::strerror(errno));
          return false;
        }
        received += static_cast<std::int64_t>(piece.size());
        // Logs at most once per quarter. If one piece moves the total from 24% to 76%, then 76 /
        // 25 = 3 exceeds 0 and only 75% is logged.
        if (percent() / 25 > loggedQuarters) {
          loggedQuarters = percent() / 25;
          log::logf("[update] downloaded %d%%", loggedQuarters * 25);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - last > options_.progressEvery) {
          last = now;
          emit("update:progress", progressJson("download", percent(), received, total, version));
        }
        return true;
      }};
  update::FetchOptions fo;
  fo.totalLimit = 30min;
  fo.allowPlainHttp = options_.developmentBuild;
  auto got = update::fetch(url, fo, sink, stop);
  // There is no return between opening and this line, so the file is closed on every outcome.
  const auto closed = platform::flushAndClose(out);
  // The sink's own reason comes first, because the fetch error it causes by returning false says
  // less.
  if (problem) return Error{*problem};
  if (!got) return got.error();
  if (closed) return Error{*closed};
  // Catches a transfer that ended early without an error.
  if (received != asset.size) {
    return Error{"received " + std::to_string(received) + " of " + std::to_string(asset.size) +
                 " bytes"};
  }
  // Sent regardless of the throttle, which may have held back the last piece's progress.
  emit("update:progress", progressJson("download", 100, received, total, version));
  return {};
}

}  // namespace qrv
