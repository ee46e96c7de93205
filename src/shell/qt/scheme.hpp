#pragma once
// Serves the embedded front end under app://quorvel/.
#include <QWebEngineUrlSchemeHandler>

namespace qrv::shell::qt {

inline constexpr const char* kScheme = "app";
inline constexpr const char* kHost = "quorvel";

// Registers the scheme as secure; must run before the application object exists.
void registerAppScheme();

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace qrv::shell::qt
