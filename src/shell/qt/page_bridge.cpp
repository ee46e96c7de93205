/*
 * Carries calls from the page to the back end and sends results, events and file drops back as
 * short scripts. A call passes the token check, runs on a pool thread and returns through a queued
 * invocation, so the script is run on the bridge's own thread. shellOp answers directly, without
 * the pool. Everything outgoing goes through run, with its text quoted by jsString, and reaches
 * the listeners that bootstrapScript set up in the page.
 */
#include "shell/qt/page_bridge.hpp"

#include <QFile>
#include <QMetaObject>
#include <QWebEngineScript>

#include "app/encoding.hpp"
#include "bind/methods.hpp"

namespace qrv::shell::qt {

PageBridge::PageBridge(const bind::MethodTable& methods, QString token, ShellOp shellOp,
                       QObject* parent)
    : QObject(parent),
      methods_(methods),
      token_(std::move(token)),
      shellOp_(std::move(shellOp)),
      pool_(std::make_unique<QThreadPool>()) {
  // Calls block on the network for up to a minute; many may overlap.
  pool_->setMaxThreadCount(128);
  // In milliseconds: a worker idle for 30 seconds ends, so a burst of calls does not leave its
  // threads behind.
  pool_->setExpiryTimeout(30000);
}

PageBridge::~PageBridge() {
  // A pool with calls still running would block here until they end; it is left to the
  // process's exit instead (the entry point ends the process at once in that case).
  if (pool_->activeThreadCount() != 0) (void)pool_.release();
}

void PageBridge::call(const QString& token, int id, const QString& method,
                      const QString& argsJson) {
  // A wrong token is dropped without a result, so the caller's id is never answered.
  if (!constantTimeEquals(token.toStdString(), token_.toStdString())) return;
  QPointer<PageBridge> self(this);
  // The worker takes the table by reference and not through the bridge, which may be gone before
  // the call ends. The table itself must outlive every running call, including those the
  // destructor leaves behind.
  const bind::MethodTable& methods = methods_;
  pool_->start([self, id, m = method.toStdString(), a = argsJson.toStdString(), &methods] {
    const bind::CallOutcome out = methods.call(m, a);
    const QString text = QString::fromStdString(out.text);
    const bool ok = out.ok();
    QMetaObject::invokeMethod(
        self.data(),
        [self, id, ok, text] {
          // Checked again on the bridge's thread, since the bridge can be destroyed while the call
          // runs; the result is then discarded.
          if (self) self->deliverResult(id, ok, text);
        },
        Qt::QueuedConnection);
  });
}

void PageBridge::shellOp(const QString& token, int id, const QString& op, const QString& argsJson) {
  if (!constantTimeEquals(token.toStdString(), token_.toStdString())) return;
  if (op == QLatin1String("ping")) return deliverResult(id, true, QStringLiteral("null"));
  // Starts as false, so an operation that does not set it is reported as failed.
  bool ok = false;
  const QString text = shellOp_(op, argsJson, ok);
  deliverResult(id, ok, text);
}

void PageBridge::deliverResult(int id, bool ok, const QString& text) {
  // The last two values go into one arg call, which fills both places in a single pass. With
  // chained calls, a "%3" inside an earlier value would be taken for a placeholder.
  run(QStringLiteral("window.__qrvDeliver&&window.__qrvDeliver.result(%1,%2,%3)")
          .arg(id)
          .arg(ok ? QStringLiteral("true") : QStringLiteral("false"), jsString(text)));
}

void PageBridge::deliverEvent(const QString& name, const QString& payloadJson) {
  run(QStringLiteral("window.__qrvDeliver&&window.__qrvDeliver.event(%1,%2)")
          .arg(jsString(name), jsString(payloadJson)));
}

void PageBridge::deliverFileDrop(double x, double y, const QString& pathsJson) {
  // The paths are filled in last, so a "%1" in a file name is left as it is.
  run(QStringLiteral("window.__qrvDeliver&&window.__qrvDeliver.fileDrop(%1,%2,%3)")
          .arg(x)
          .arg(y)
          .arg(jsString(pathsJson)));
}

// Results of calls that finish during the wait are only queued; they reach the page once the
// bridge's thread runs its event loop again.
bool PageBridge::drain(int timeoutMs) { return pool_->waitForDone(timeoutMs); }

void PageBridge::run(const QString& script) {
  // runJavaScript reaches the main frame only; the web channel's signals would reach any frame.
  if (page_) page_->runJavaScript(script, QWebEngineScript::MainWorld);
}

QString jsString(const QString& text) {
  QString out;
  out.reserve(text.size() + 2);
  out += QLatin1Char('"');
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '"' || u == '\\') {
      out += QLatin1Char('\\');
      out += c;
    } else if (u < 0x20 || u == 0x2028 || u == 0x2029 || u == '<' || u == '>') {
      out += QStringLiteral("\\u%1").arg(static_cast<unsigned>(u), 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  out += QLatin1Char('"');
  return out;
}

// Delivery is in place before the channel connects, but an event fired before a listener is added
// is not kept for it. The channel must publish the bridge under the name "bridge", or the object
// behind __qrvNative cannot forward calls. Both properties are defined without writable, so page
// code cannot reassign them.
QString bootstrapScript(const QString& token) {
  QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  channelJs.open(QIODevice::ReadOnly);
  const QString channelSource = QString::fromUtf8(channelJs.readAll());
  // The facade keeps the web-channel object private to this closure; results and events
  // arrive through window.__qrvDeliver, which only the main frame has.
  return QStringLiteral(R"JS((function () {
%1
  var token = %2;
  var listeners = { result: [], event: [], fileDrop: [] };
  function signal(name) {
    return { connect: function (cb) { listeners[name].push(cb); } };
  }
  function fire(name, args) {
    listeners[name].forEach(function (cb) { cb.apply(null, args); });
  }
  Object.defineProperty(window, '__qrvDeliver', {
    value: Object.freeze({
      result: function (id, ok, text) { fire('result', [id, ok, text]); },
      event: function (name, payload) { fire('event', [name, payload]); },
      fileDrop: function (x, y, paths) { fire('fileDrop', [x, y, paths]); },
    }),
  });
  var ready = new Promise(function (resolve) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      var native = channel.objects.bridge;
      resolve({
        token: token,
        bridge: {
          call: function (t, id, method, args) { native.call(t, id, method, args); },
          shellOp: function (t, id, op, args) { native.shellOp(t, id, op, args); },
          result: signal('result'),
          event: signal('event'),
          fileDrop: signal('fileDrop'),
        },
      });
    });
  });
  Object.defineProperty(window, '__qrvNative', { value: ready });
})();
)JS")
      .arg(channelSource, jsString(token));
}

}  // namespace qrv::shell::qt
