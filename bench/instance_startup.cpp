// What the single-instance check costs a normal start of the window, measured in-process:
// taking the lock (before the application object) and opening the hand-over server (after it),
// in a fresh runtime folder each run. Prints the median, minimum and maximum of 20 runs.
// Run by hand: build/release/bench/qrv_instance_startup
#include <QCoreApplication>
#include <QLocalServer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/log.hpp"
#include "shell/qt/single_instance.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using qrv::shell::qt::SingleInstanceGuard;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-34s median %7.3f ms   min %7.3f   max %7.3f   (%zu runs)\n", what, v[v.size() / 2],
              v.front(), v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
  qrv::log::processLogger().setConsole(nullptr);
  const auto base = std::filesystem::temp_directory_path() / "qrv-instance-bench";
  std::filesystem::remove_all(base);
  constexpr int kRuns = 20;
  std::vector<double> claims, listens;
  std::optional<QCoreApplication> app;
  for (int i = 0; i < kRuns; ++i) {
    const auto runtime = base / std::to_string(i);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    qrv::shell::qt::SingleInstanceOptions options;
    options.identifier = "com.quorvel.attorney.desktop";
    SingleInstanceGuard guard(options);
    const auto t0 = Clock::now();
    auto claim = guard.claim(argc, argv);
    const auto t1 = Clock::now();
    if (!claim || claim.value() != SingleInstanceGuard::Claim::Held) {
      std::fprintf(stderr, "the lock was not taken\n");
      return 1;
    }
    // The application object itself is the window's cost, not the check's: made once.
    if (!app) app.emplace(argc, argv);
    const auto t2 = Clock::now();
    guard.listen();
    const auto t3 = Clock::now();
    claims.push_back(ms(t1 - t0));
    listens.push_back(ms(t3 - t2));
    // The next run opens its own server in its own folder.
    qDeleteAll(app->findChildren<QLocalServer*>());
  }
  report("lock (before the application)", claims);
  report("hand-over server (after it)", listens);
  std::filesystem::remove_all(base);
  return 0;
}
