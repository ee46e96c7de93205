#pragma once
// The object the page reaches over the web channel. Calls come in through it; results and
// events go back into the main frame only, so no other frame can read them.
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QWebEnginePage>
#include <functional>
#include <memory>

namespace qrv::bind {
class MethodTable;
}

namespace qrv::shell::qt {

class PageBridge : public QObject {
  Q_OBJECT
 public:
  using ShellOp = std::function<QString(const QString& op, const QString& argsJson, bool& ok)>;

  PageBridge(const bind::MethodTable& methods, QString token, ShellOp shellOp, QObject* parent);
  void attach(QWebEnginePage* page) { page_ = page; }

  // Each call runs on a worker thread; its result comes back on the UI thread.
  Q_INVOKABLE void call(const QString& token, int id, const QString& method,
                        const QString& argsJson);
  // Shell operations answered on the UI thread (theme, links, an empty ping).
  Q_INVOKABLE void shellOp(const QString& token, int id, const QString& op,
                           const QString& argsJson);

  void deliverEvent(const QString& name, const QString& payloadJson);
  void deliverFileDrop(double x, double y, const QString& pathsJson);
  // Waits up to timeoutMs for running calls; false when some are still running.
  bool drain(int timeoutMs);
  ~PageBridge() override;

 private:
  void deliverResult(int id, bool ok, const QString& text);
  void run(const QString& script);

  const bind::MethodTable& methods_;
  const QString token_;
  ShellOp shellOp_;
  QPointer<QWebEnginePage> page_;
  // Owned, except when calls still run at exit: the process then ends without waiting for them.
  std::unique_ptr<QThreadPool> pool_;
};

// The script run at document creation in the main frame: the web-channel client and the
// window.__qrvNative handle the front end uses.
QString bootstrapScript(const QString& token);
// A JavaScript string literal holding text.
QString jsString(const QString& text);

}  // namespace qrv::shell::qt
