/*
 * Runs the Qt window around the web page and carries traffic between the page, the back end and
 * the desktop. runWindow sets up the process, takes the single-instance lock, creates the
 * application object, then wires profile, page, bridge and shell before entering the event loop.
 * The back end acts on the window through QtShell, which posts its work to the UI thread; the
 * page's own shell requests come through the bridge to pageShellOp. When the loop ends, running
 * calls get a limited time to finish, the shutdown hook runs, and the locals are destroyed in
 * reverse order of declaration.
 */
#include "shell/qt/window.hpp"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QSocketNotifier>
#include <QThread>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>
#include <mutex>
#include <vector>

#include "app/encoding.hpp"
#include "app/log.hpp"
#include "bind/methods.hpp"
#include "shell/qt/app_page.hpp"
#include "shell/qt/main_window.hpp"
#include "shell/qt/notifier.hpp"
#include "shell/qt/page_bridge.hpp"
#include "shell/qt/scheme.hpp"
#include "shell/qt/single_instance.hpp"

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#endif

namespace qrv::shell::qt {

namespace {

// Runs fn on the UI thread and waits for it; runs it directly when already there.
template <class Fn>
void onUiThreadBlocking(Fn&& fn) {
  // A blocking queued call to the thread it is made from would deadlock: the thread would wait for
  // an event only it can process.
  if (QThread::currentThread() == qApp->thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(qApp, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
}

// Posts fn and returns at once, even when called on the UI thread. fn runs after the caller has
// moved on, so its captures must be by value. Calls posted from one thread run in the order
// posted.
template <class Fn>
void onUiThread(Fn&& fn) {
  QMetaObject::invokeMethod(qApp, std::forward<Fn>(fn), Qt::QueuedConnection);
}

// Builds Qt's filter text, with entries joined by ";;". A filter named Images with "*.png;*.jpg"
// becomes "Images (*.[pP][nN][gG] *.[jJ][pP][gG])". No filters give an empty string.
QString filterString(const std::vector<FileFilter>& filters) {
  QStringList parts;
  for (const auto& f : filters) {
    QStringList patterns;
    for (const auto& p : dialogPatterns(f.pattern)) patterns << QString::fromStdString(p);
    // Both values go into one arg() call, which substitutes them in a single pass; with chained
    // calls, a "%2" inside a display name would be taken for the placeholder.
    parts << QStringLiteral("%1 (%2)").arg(QString::fromStdString(f.displayName),
                                           patterns.join(QLatin1Char(' ')));
  }
  return parts.join(QStringLiteral(";;"));
}

// The case-blind patterns are for matching, not reading: the filter list shows names only.
constexpr auto kDialogOptions = QFileDialog::HideNameFilterDetails;

// emit() may print from a back-end thread while the UI thread prints a command result; holding the
// lock over text, newline and flush keeps each line whole.
std::mutex stdoutMu;
void printLine(const QString& line) {
  std::lock_guard lock(stdoutMu);
  const QByteArray bytes = line.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Callers may pass a guarded pointer whose window is already gone; it arrives here as null and
// nothing happens. raise() puts the window above the others, activateWindow() asks for the
// keyboard focus.
void bringForward(MainWindow* w) {
  if (!w) return;
  w->restore();
  w->show();
  w->raise();
  w->activateWindow();
}

// The shell as the back end sees it; every operation is carried to the UI thread.
class QtShell : public Shell {
 public:
  // Takes references, so all three objects must exist first, but keeps guarded pointers and owns
  // none of them.
  QtShell(MainWindow& window, PageBridge& bridge, DesktopNotifier& notifier, bool echoEvents)
      : window_(&window), bridge_(&bridge), notifier_(&notifier), echoEvents_(echoEvents) {}

  void emit(const std::string& name, const std::string& payloadJson) override {
    const QString n = QString::fromStdString(name);
    // The page is handed JSON text, and an empty string is not valid JSON, so a missing payload is
    // sent as null.
    const QString p = QString::fromStdString(payloadJson.empty() ? "null" : payloadJson);
    // Names only: payloads can carry tokens.
    if (echoEvents_) printLine(QStringLiteral("event %1").arg(n));
    onUiThread([b = bridge_, n, p] {
      if (b) b->deliverEvent(n, p);
    });
  }
  void minimise() override {
    onUiThread([w = window_] {
      if (w) w->minimise();
    });
  }
  void toggleMaximise() override {
    // The maximised state is read when the lambda runs on the UI thread, not when the caller
    // asked.
    onUiThread([w = window_] {
      if (w) w->isMaximized() ? w->showNormal() : w->showMaximized();
    });
  }
  void unminimise() override {
    onUiThread([w = window_] {
      if (w) w->restore();
    });
  }
  void show() override {
    onUiThread([w = window_] { bringForward(w); });
  }
  void notify(const std::string& title, const std::string& body) override {
    onUiThread(
        [n = notifier_, t = QString::fromStdString(title), b = QString::fromStdString(body)] {
          if (n) n->show(t, b);
        });
  }
  void quit() override {
    // The window's close consults the before-close hook exactly like the frame's button.
    onUiThread([w = window_] {
      if (w) w->close();
    });
  }
  void setTheme(Theme theme) override {
    onUiThread([w = window_, theme] {
      if (!w) return;
      const QColor bg = theme == Theme::Dark ? QColor(0x1a, 0x1b, 0x1e) : QColor(Qt::white);
      QPalette pal = w->palette();
      pal.setColor(QPalette::Window, bg);
      w->setPalette(pal);
      // The palette colours the window itself, the page background whatever the page has not
      // painted. If the central widget is not a web view, the cast gives null and only the palette
      // changes.
      if (auto* view = qobject_cast<QWebEngineView*>(w->centralWidget()))
        view->page()->setBackgroundColor(bg);
    });
  }
  Result<void> openURL(const std::string& url) override {
    // The checks run on the caller's thread so that a refusal can be returned. Opening is only
    // queued, so success means the link was accepted, not that a browser showed it.
    if (auto problem = externalURLProblem(url)) return Error{*problem};
    // Strict parsing rejects malformed text, where Qt's default tolerant mode would try to correct
    // it.
    const QUrl qurl(QString::fromStdString(url), QUrl::StrictMode);
    if (!qurl.isValid()) return Error{"the link is not valid"};
    onUiThread([qurl] { QDesktopServices::openUrl(qurl); });
    return {};
  }
  Result<void> openPath(const std::string& path) override {
    const QString local = QString::fromStdString(path);
    // Only an empty path is refused here; for any other, success means that the request was
    // queued.
    if (local.isEmpty()) return Error{"no file to open"};
    // A file URL hands the file to the desktop's handler for its type; nothing is executed
    // through a shell command line.
    onUiThread([url = QUrl::fromLocalFile(local)] { QDesktopServices::openUrl(url); });
    return {};
  }
  Result<std::vector<std::string>> openFileDialog(const OpenFileOptions& o) override {
    std::vector<std::string> chosen;
    // Capturing by reference works because the caller waits until the dialog has closed. For the
    // same reason the caller must not hold a lock that the UI thread could need meanwhile.
    onUiThreadBlocking([&, w = window_] {
      const QString title = QString::fromStdString(o.title);
      const QString dir = QString::fromStdString(o.defaultDirectory);
      const QString filter = filterString(o.filters);
      QStringList paths;
      // The two dialogs report a cancel differently, as an empty list or an empty string; dropping
      // the empty string makes both come out as an empty result.
      if (o.multiple) {
        paths = QFileDialog::getOpenFileNames(w, title, dir, filter, nullptr, kDialogOptions);
      } else if (QString p =
                     QFileDialog::getOpenFileName(w, title, dir, filter, nullptr, kDialogOptions);
                 !p.isEmpty()) {
        paths << p;
      }
      for (const auto& p : paths) chosen.push_back(p.toStdString());
    });
    return chosen;
  }
  Result<std::string> saveFileDialog(const SaveFileOptions& o) override {
    std::string chosen;
    onUiThreadBlocking([&, w = window_] {
      QString start = QString::fromStdString(o.defaultDirectory);
      // Folder "/home/a" with name "b.pdf" starts the dialog at "/home/a/b.pdf"; a name alone is
      // used as it is, and a folder alone just opens there.
      if (!o.defaultFilename.empty())
        start = start.isEmpty()
                    ? QString::fromStdString(o.defaultFilename)
                    : start + QLatin1Char('/') + QString::fromStdString(o.defaultFilename);
      chosen = QFileDialog::getSaveFileName(w, QString::fromStdString(o.title), start,
                                            filterString(o.filters), nullptr, kDialogOptions)
                   .toStdString();
    });
    return chosen;
  }

 private:
  QPointer<MainWindow> window_;
  QPointer<PageBridge> bridge_;
  QPointer<DesktopNotifier> notifier_;
  bool echoEvents_;
};

// Answers shell operations that the page sends directly (not through App).
QString pageShellOp(Shell& shell, const QString& op, const QString& argsJson, bool& ok) {
  // Text that is not a JSON array yields an empty array here, so it fails the size checks below
  // and ends as "unknown method".
  const QJsonArray args = QJsonDocument::fromJson(argsJson.toUtf8()).array();
  // Starts as failure, so the error paths can simply return their text. With ok true the returned
  // string is the JSON result, otherwise a message.
  ok = false;
  if (op == QLatin1String("setTheme") && args.size() == 1 && args[0].isString()) {
    const QString t = args[0].toString();
    // A wrong word gets its own message; a wrong argument count or type misses the outer condition
    // and is answered as "unknown method".
    if (t != QLatin1String("dark") && t != QLatin1String("light"))
      return QStringLiteral("setTheme: argument 1 must be \"dark\" or \"light\"");
    shell.setTheme(t == QLatin1String("dark") ? Theme::Dark : Theme::Light);
    ok = true;
    return QStringLiteral("null");
  }
  if (op == QLatin1String("openURL") && args.size() == 1 && args[0].isString()) {
    auto r = shell.openURL(args[0].toString().toStdString());
    if (!r) return QString::fromStdString(r.error().text);
    ok = true;
    return QStringLiteral("null");
  }
  return QStringLiteral("unknown method");
}

#ifndef _WIN32
// The signal handler writes to end 1 and the UI thread reads from end 0. Global because a signal
// handler receives no context of its own.
int signalPipe[2] = {-1, -1};
// A handler may interrupt the program anywhere, so it must not touch Qt or allocate. write() is
// among the few calls allowed here; the single byte wakes the event loop, which does the real
// work.
void onTerminationSignal(int) {
  const char b = 1;
  [[maybe_unused]] auto n = ::write(signalPipe[1], &b, 1);
}

// SIGTERM and SIGINT close the window in order (the page's storage is flushed), without
// the call guard: the system is ending the program.
void closeOnTerminationSignals(MainWindow& window) {
  // The sockets and the notifier come before sigaction(), so the handler cannot run with unset
  // descriptors. If no pair can be made, the signals keep the action they had.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char b;
    // Takes the byte out of the socket; left there, it would keep the descriptor readable and the
    // notifier firing.
    [[maybe_unused]] auto n = ::read(signalPipe[0], &b, 1);
    log::line("[shell] termination signal; closing");
    window.forceNextClose();
    window.close();
  });
  struct sigaction sa {};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  // System calls interrupted by the signal are resumed where possible instead of failing with
  // EINTR in unrelated code.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

// Window tests drive the running window with line commands on standard input:
//   call <Method> <json array>   close   state   focus <data-testid>   minimise
void acceptTestCommands(MainWindow& window, const bind::MethodTable& methods,
                        QWebEnginePage& page) {
  // The notifier fires on the UI thread, so the commands below may use the window and the page
  // directly.
  auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &window);
  // Kept between activations, because a read can end inside a line: "sta" followed by
  // "te\nclose\n" must give the commands "state" and "close".
  auto buffer = std::make_shared<QByteArray>();
  QObject::connect(
      notifier, &QSocketNotifier::activated, &window, [&window, &methods, &page, notifier, buffer] {
        char chunk[4096];
        const auto n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // At end of input the descriptor stays readable, so the notifier would fire without pause.
        // Only the commands stop; the window runs on.
        if (n <= 0) {
          notifier->setEnabled(false);
          return;
        }
        buffer->append(chunk, n);
        qsizetype nl;
        while ((nl = buffer->indexOf('\n')) >= 0) {
          const QString line = QString::fromUtf8(buffer->left(nl)).trimmed();
          buffer->remove(0, nl + 1);
          if (line.startsWith(QLatin1String("call "))) {
            const QString rest = line.mid(5);
            const auto space = rest.indexOf(QLatin1Char(' '));
            const QString method = space < 0 ? rest : rest.left(space);
            // "call Foo [1,2]" gives method "Foo" and arguments "[1,2]"; "call Foo" gives an empty
            // argument list.
            const QString args = space < 0 ? QStringLiteral("[]") : rest.mid(space + 1);
            // Runs to its end on the UI thread, so the window handles no other events meanwhile
            // unless the method itself runs an event loop.
            const auto out = methods.call(method.toStdString(), args.toStdString());
            printLine(QStringLiteral("result %1 %2")
                          .arg(out.ok() ? QStringLiteral("ok") : QStringLiteral("error"),
                               QString::fromStdString(out.text)));
          } else if (line.startsWith(QLatin1String("focus "))) {
            // Typing itself comes from the X server, like a person's.
            const QString id = jsString(line.mid(6).trimmed());
            // The script's answer comes back through the callback later, so a "focused" line may
            // follow the output of commands sent after it.
            page.runJavaScript(
                QStringLiteral("(function(){var e=document.querySelector("
                               "'[data-testid=\"'+%1+'\"]');if(e)e.focus();"
                               "return !!e;})()")
                    .arg(id),
                QWebEngineScript::MainWorld, [](const QVariant& found) {
                  printLine(QStringLiteral("focused %1").arg(found.toBool() ? 1 : 0));
                });
          } else if (line == QLatin1String("close")) {
            window.close();
            // Prints 1 when the close hid the window and 0 when it is still visible, as after a
            // refused close.
            printLine(QStringLiteral("closing %1").arg(window.isVisible() ? 0 : 1));
          } else if (line == QLatin1String("minimise")) {
            window.minimise();
            printLine(QStringLiteral("minimising"));
          } else if (line == QLatin1String("state")) {
            printLine(QStringLiteral(
                          "state maximised=%1 width=%2 height=%3 title=%4 minimised=%5 active=%6")
                          .arg(window.isMaximized() ? 1 : 0)
                          .arg(window.width())
                          .arg(window.height())
                          .arg(window.windowTitle())
                          .arg(window.isMinimized() ? 1 : 0)
                          .arg(window.isActiveWindow() ? 1 : 0));
          }
        }
      });
}
#endif

// Developer tools stay out of release builds: no remote-debugging switch reaches the engine.
// A minimised or hidden window must still poll every 2 s and ring at once: left alone, Chromium
// throttles a hidden page's timers (to once a minute after five minutes) and backgrounds its
// renderer.
void keepRunningInBackground() {
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  for (const char* flag :
       {"--disable-background-timer-throttling", "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows"}) {
    // Flags already in the environment are kept, and one that is present is not added twice. The
    // separating space is needed only once there is text before it.
    if (flags.contains(flag)) continue;
    if (!flags.isEmpty()) flags += ' ';
    flags += flag;
  }
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

// Copies the pointers, not the strings, so argv must outlive the result.
std::vector<char*> engineArguments(int argc, char** argv, bool devTools) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    // rfind() from position 0 matches only at the start of the argument:
    // "--remote-debugging-port=9222" is dropped, while the same text later in an argument is kept.
    if (!devTools && a.rfind("--remote-debugging", 0) == 0) continue;
    args.push_back(argv[i]);
  }
  return args;
}

// With developer tools the view keeps its stock menu. Otherwise a fresh standard menu is built for
// each request and loses the actions for inspecting, viewing source, opening links in a window or
// tab, and saving.
void configureContextMenu(QWebEngineView& view, bool devTools) {
  if (devTools) return;
  view.setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(&view, &QWidget::customContextMenuRequested, &view, [&view](const QPoint& pos) {
    QMenu* menu = view.createStandardContextMenu();
    for (auto action : {QWebEnginePage::InspectElement, QWebEnginePage::ViewSource,
                        QWebEnginePage::OpenLinkInNewWindow, QWebEnginePage::OpenLinkInNewTab,
                        QWebEnginePage::OpenLinkInThisWindow, QWebEnginePage::SavePage,
                        QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::DownloadImageToDisk,
                        QWebEnginePage::DownloadMediaToDisk})
      menu->removeAction(view.pageAction(action));
    // popup() returns at once while the menu is still open, so the menu has to delete itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(view.mapToGlobal(pos));
  });
}

}  // namespace

Result<bool> runWindow(int argc, char** argv, const bind::MethodTable& methods, Hooks hooks,
                       const WindowOptions& options) {
#ifndef _WIN32
  // Chromium refuses to start as root with its sandbox; only then is it switched off.
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
  // Closes the environment route to remote debugging; engineArguments() does the same for the
  // command line.
  if (!options.devTools) qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
  keepRunningInBackground();
  // Qt WebEngine needs custom schemes registered before the application object exists, and the
  // context sharing attribute below has to be set by then too.
  registerAppScheme();
  QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
  QCoreApplication::setApplicationName(QStringLiteral("Quorvel Attorney"));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

  // The lock comes before the application object: a copy that hands over never opens the display.
  std::optional<SingleInstanceGuard> singleInstance;
  if (options.singleInstance) {
    singleInstance.emplace(*options.singleInstance);
    auto claim = singleInstance->claim(argc, argv);
    // Both early returns leave before any window exists: an error when the claim failed, true when
    // the running copy took the arguments.
    if (!claim) return claim.error();
    if (claim.value() == SingleInstanceGuard::Claim::HandedOver) return true;
  }

  // QApplication keeps a reference to the count and the pointer array, so both are named locals
  // declared before it and outlive it.
  std::vector<char*> args = engineArguments(argc, argv, options.devTools);
  int qtArgc = static_cast<int>(args.size());
  QApplication application(qtArgc, args.data());
  QApplication::setDesktopFileName(QStringLiteral("quorvel-attorney"));
  // A copy started between claim() and this point finds the lock taken but no server yet; its
  // handOverLimit is there to bridge that gap.
  if (singleInstance) singleInstance->listen();

  // A new token for each run. The bridge and the bootstrap script receive the same value, so both
  // must be given this one string.
  const auto tokenBytes = randomBytes(32);
  if (!tokenBytes) return Error{"no random source for the page token"};
  const QString token = QString::fromStdString(base64urlEncode(*tokenBytes));

  // A named profile keeps the page's local storage between runs.
  QWebEngineProfile profile(QStringLiteral("quorvel-attorney"));
  // From here the order of declaration matters. At return the window goes first with its view,
  // page, bridge and notifier, then the channel, the shell, this handler and the profile, and
  // after them the application object.
  AssetSchemeHandler schemeHandler;
  profile.installUrlSchemeHandler(kScheme, &schemeHandler);

  // Declared empty because the bridge's callback refers to it, while QtShell itself needs the
  // bridge. It is filled before the page starts loading, so the callback finds it set.
  std::unique_ptr<Shell> shell;
  QWebChannel channel;  // outlives the page that uses it
  MainWindow window(
      [&] { return hooks.beforeClose && hooks.beforeClose(); },
      [&](QPointF pos, const QStringList& paths) {
        // The back end learns the paths first: they are the only ones the page
        // may then ask it to upload.
        if (hooks.filesDropped) {
          std::vector<std::string> dropped;
          for (const QString& p : paths) dropped.push_back(p.toStdString());
          hooks.filesDropped(dropped);
        }
        // The bridge is created after the window, so it is looked up at the time of the drop; it
        // is found because the window is its parent.
        if (auto* b = window.findChild<PageBridge*>())
          b->deliverFileDrop(
              pos.x(), pos.y(),
              QString::fromUtf8(
                  QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact)));
      });
  window.setWindowTitle(QString::fromStdString(options.title));
  window.resize(options.width, options.height);
  window.setMinimumSize(options.minWidth, options.minHeight);
  window.setAcceptDrops(true);

  auto* view = new QWebEngineView(&window);  // owned by the window
  auto* page = new AppPage(&profile, options.testHooks, view);
  view->setPage(page);
  page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  page->settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
  // The ring must sound for a call that arrives while nobody touches the window.
  page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  configureContextMenu(*view, options.devTools);

  auto* bridge = new PageBridge(
      methods, token,
      [&shell](const QString& op, const QString& argsJson, bool& ok) {
        return pageShellOp(*shell, op, argsJson, ok);
      },
      &window);
  bridge->setObjectName(QStringLiteral("bridge"));
  bridge->attach(page);
  // The name is what the page's scripts use to find the object in the channel.
  channel.registerObject(QStringLiteral("bridge"), bridge);
  // Same script world as the page and the bootstrap; from another world the page's own code could
  // not see the channel.
  page->setWebChannel(&channel, QWebEngineScript::MainWorld);

  QWebEngineScript bootstrap;
  bootstrap.setName(QStringLiteral("qrv-bootstrap"));
  // Runs before the page's own scripts, so what it sets up is there when they start. Subframes do
  // not get it, nor the token inside it.
  bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
  bootstrap.setWorldId(QWebEngineScript::MainWorld);
  bootstrap.setRunsOnSubFrames(false);
  bootstrap.setSourceCode(bootstrapScript(token));
  page->scripts().insert(bootstrap);

  window.setView(view);
  auto* notifier = new DesktopNotifier([&window] { bringForward(&window); }, &window);
  shell = std::make_unique<QtShell>(window, *bridge, *notifier, options.testHooks);
#ifndef _WIN32
  closeOnTerminationSignals(window);
  if (options.testHooks) acceptTestCommands(window, methods, *page);
#endif

  if (options.testHooks && options.barePage) {
    // The engine's own cost for comparison: a page with one script and nothing else.
    page->allowBarePage();
    view->setHtml(
        QStringLiteral("<!doctype html><p>bare</p><script>console.log('QRV-BARE-SHOWN ' + "
                       "performance.now())</script>"),
        QUrl(QStringLiteral("app://quorvel/bare.html")));
  } else {
    QUrl start(QStringLiteral("app://quorvel/"));
    // With testHooks, a pageHash of "settings" makes the start address end in "#settings"; the
    // value is given without the "#".
    if (options.testHooks && !options.pageHash.empty())
      start.setFragment(QString::fromStdString(options.pageHash));
    view->setUrl(start);
  }
  if (options.startMaximised)
    window.showMaximized();
  else
    window.show();
  // The event loop is not running yet, so shell operations the hook queues take effect once exec()
  // starts. The page has not had a chance to call by then either.
  if (hooks.startup) hooks.startup(*shell);

  QApplication::exec();

  // Calls still running may touch the page bridge: give them a moment, then leave them.
  const bool drained = bridge->drain(3000);
  if (!drained) log::line("[shell] calls still running at exit");
  // Runs even if the drain timed out, and only after it, so that calls which end in time still
  // find the back end in place.
  if (hooks.shutdown) hooks.shutdown();
  return drained;  // the window, and with it the page, goes before the profile
}

}  // namespace qrv::shell::qt
