#pragma once
// The page: navigation kept on the app's origin, other windows sent to the user's browser,
// camera and microphone for the app's origin only.
#include <QWebEnginePage>

namespace qrv::shell::qt {

class AppPage : public QWebEnginePage {
  Q_OBJECT
 public:
  AppPage(QWebEngineProfile* profile, bool logConsole, QObject* parent);

  static bool isAppOrigin(const QUrl& url);
  // Measurements only: lets the bare comparison page (a data: URL) load.
  void allowBarePage() { allowBarePage_ = true; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int line, const QString& source) override;

 private:
  void onPermissionRequested(const QUrl& origin, Feature feature);
  bool logConsole_;
  bool allowBarePage_ = false;
};

// Stands in for a window the page tried to open: hands the first URL it is sent to the
// user's browser (http and https only), then goes away.
class ExternalLinkPage : public QWebEnginePage {
  Q_OBJECT
 public:
  ExternalLinkPage(QWebEngineProfile* profile, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};

}  // namespace qrv::shell::qt
