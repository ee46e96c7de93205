// Quorvel Attorney: the entry point.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.hpp"
#include "app/log.hpp"
#include "areas/instance.hpp"
#include "bind/methods.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/shell.hpp"

#ifdef QRV_WITH_WINDOW
#include "shell/qt/window.hpp"
#endif

#ifndef _WIN32
#include <pthread.h>
#include <csignal>
#include <thread>
#endif

namespace {

struct Options {
  bool serve = false;
  bool testHooks = false;
  int port = 0;
  bool bad = false;
  std::string pageHash;
  bool barePage = false;
};

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--serve") {
      o.serve = true;
    } else if (a == "--test-hooks") {
      o.testHooks = true;
    } else if (a == "--page-hash" && i + 1 < argc) {
      o.pageHash = argv[++i];
    } else if (a == "--bare-page") {
      o.barePage = true;
    } else if (a == "--port" && i + 1 < argc) {
      const std::string_view v = argv[++i];
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.port);
      if (ec != std::errc() || end != v.data() + v.size() || o.port < 0 || o.port > 65535)
        o.bad = true;
    }
  }
  return o;
}

qrv::shell::Hooks hooksFor(qrv::App& app) {
  return {[&app](qrv::shell::Shell& shell) { app.Startup(shell); },
          [&app] { return app.OnBeforeClose(); }, [&app] { app.DetachShell(); },
          [&app](const std::vector<std::string>& paths) { app.OnFilesDropped(paths); }};
}

#ifndef _WIN32
// The termination signals, blocked in the calling thread and every thread it starts after.
sigset_t blockTerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}
#endif

int runBridge(qrv::App& app, const qrv::bind::MethodTable& methods, const Options& o) {
#ifndef _WIN32
  // Already blocked before any thread started; one thread takes them below.
  const sigset_t set = blockTerminationSignals();
#endif
  qrv::shell::bridge::BridgeShell shell(methods, hooksFor(app), {o.port, o.testHooks, {}});
  auto port = shell.start();
  if (!port) {
    qrv::log::logf("[bridge] %s", port.error().text.c_str());
    return 1;
  }
  app.Startup(shell);
  std::printf("bridge: %s\n", shell.pageURL().c_str());
  std::fflush(stdout);
#ifndef _WIN32
  std::thread([&shell, set] {
    int sig = 0;
    sigwait(&set, &sig);
    qrv::log::line("[bridge] termination signal; stopping");
    shell.stop();
  }).detach();
#endif
  shell.wait();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qrv::log::InitFileLog();
  const Options options = parseOptions(argc, argv);
  if (options.bad) {
    qrv::log::line("[main] --port takes a number from 0 to 65535");
    return 2;
  }
#ifndef _WIN32
  // The bridge takes termination signals with sigwait: no thread may be started before they
  // are blocked, or a signal can land in one that does not block it and end the process.
  if (options.serve) blockTerminationSignals();
#endif
  auto app = qrv::App::NewApp();
  const qrv::bind::MethodTable methods(*app);
  // A copy that an update relaunched lets the old one finish first.
  [[maybe_unused]] const qrv::PreviousInstance previous = qrv::WaitForPreviousInstance();

  if (options.serve) {
    const int status = runBridge(*app, methods, options);
    qrv::log::CloseFileLog();
    return status;
  }
#ifdef QRV_WITH_WINDOW
  qrv::shell::qt::WindowOptions window;
  window.testHooks = options.testHooks;
  window.pageHash = options.pageHash;
  window.barePage = options.barePage;
#ifdef QRV_DEV_TOOLS
  window.devTools = true;
#endif
  qrv::Instance instance;
  qrv::SingleInstanceSettings single = instance.SingleInstanceLock();
  auto& lock = window.singleInstance.emplace();
  lock.identifier = std::move(single.identifier);
  lock.onSecondInstance = std::move(single.onSecondInstanceLaunch);
  lock.relaunched = previous.relaunched;
  qrv::shell::Hooks hooks = hooksFor(*app);
  hooks.startup = [&app, &instance](qrv::shell::Shell& shell) {
    app->Startup(shell);
    instance.attach(&shell);
  };
  hooks.shutdown = [&app, &instance] {
    instance.attach(nullptr);
    app->DetachShell();
  };
  auto ran = qrv::shell::qt::runWindow(argc, argv, methods, std::move(hooks), window);
  if (!ran) {
    qrv::log::logf("[main] the window could not start: %s", ran.error().text.c_str());
    std::exit(1);  // the file log is left as it is on this path
  }
  qrv::log::CloseFileLog();
  // Calls still waiting on the network must not outlive the application object: end now.
  if (!ran.value()) std::_Exit(0);
  return 0;
#else
  qrv::log::line("[main] this build has no window; run with --serve");
  return 2;
#endif
}
