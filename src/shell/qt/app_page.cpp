/*
 * Decides where the page's main frame may go, what becomes of a window it opens and which device
 * requests are granted. isAppOrigin is the test that navigation and permissions share. A window
 * request yields an ExternalLinkPage, whose first navigation is handed to the desktop if its
 * address passes the check, and is refused inside the program either way.
 */
#include "shell/qt/app_page.hpp"

#include <QDesktopServices>

#include "app/log.hpp"
#include "shell/qt/scheme.hpp"
#include "shell/shell.hpp"

namespace qrv::shell::qt {

AppPage::AppPage(QWebEngineProfile* profile, bool logConsole, QObject* parent)
    : QWebEnginePage(profile, parent), logConsole_(logConsole) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this, &AppPage::onPermissionRequested);
}

bool AppPage::isAppOrigin(const QUrl& url) {
  return url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String(kHost) &&
         url.port() == -1;
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  // Frames inside the page (a map) are limited by the page's frame-src policy.
  if (!isMainFrame) return true;
  if (isAppOrigin(url)) return true;
  if (allowBarePage_ && url.scheme() == QLatin1String("data")) return true;
  log::logf("[shell] blocked main-frame navigation to %s",
            url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                .toStdString()
                .c_str());
  return false;
}

QWebEnginePage* AppPage::createWindow(WebWindowType) {
  return new ExternalLinkPage(profile(), this);  // deletes itself after its first request
}

void AppPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                       const QString&) {
  if (logConsole_) log::logf("[console] %s", message.toStdString().c_str());
}

void AppPage::onPermissionRequested(const QUrl& origin, Feature feature) {
  // Other features, such as geolocation or screen capture, are denied even to the app's own
  // origin.
  const bool media = feature == MediaAudioCapture || feature == MediaVideoCapture ||
                     feature == MediaAudioVideoCapture;
  const bool grant = media && isAppOrigin(origin);
  setFeaturePermission(origin, feature, grant ? PermissionGrantedByUser : PermissionDeniedByUser);
}

ExternalLinkPage::ExternalLinkPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

bool ExternalLinkPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
  if (!externalURLProblem(text)) QDesktopServices::openUrl(url);
  // Deferred because the engine is still inside a call on this page; deleting it here would pull
  // the object from under its caller.
  deleteLater();
  return false;
}

}  // namespace qrv::shell::qt
