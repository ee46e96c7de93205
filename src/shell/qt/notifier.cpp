/*
 * Sends notifications over the session bus without waiting for the server, and listens for the
 * user's response. The id in the server's reply links the two halves: show passes it back to
 * replace the earlier notification, and actionInvoked uses it to recognise our own. Without a
 * session bus, show does nothing.
 */
#include "shell/qt/notifier.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace qrv::shell::qt {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Notification servers may read the body as simple markup: a name is text, never markup.
QString plain(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

DesktopNotifier::DesktopNotifier(std::function<void()> onActivated, QObject* parent)
    : QObject(parent), onActivated_(std::move(onActivated)) {
  QDBusConnection::sessionBus().connect(kService, kPath, kInterface,
                                        QStringLiteral("ActionInvoked"), this,
                                        SLOT(actionInvoked(uint, QString)));
}

void DesktopNotifier::show(const QString& title, const QString& body) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage message =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QVariantMap hints;
  // The server expects urgency as a single byte, hence uchar; a plain int would go out as another
  // D-Bus type.
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));  // critical: stays up
  hints.insert(QStringLiteral("category"), QStringLiteral("call.incoming"));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quorvel-attorney"));
  // The argument order and types must match the Notify signature. An id of 0 asks for a new
  // notification, the action list is pairs of key and label, and -1 leaves the expiry time to the
  // server.
  message << QStringLiteral("Quorvel Attorney") << lastId_ << QStringLiteral("quorvel-attorney")
          << title << plain(body) << QStringList{QStringLiteral("default"), QStringLiteral("Show")}
          << hints << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<uint> reply = *w;
    // A failed call keeps the previous id.
    if (!reply.isError()) lastId_ = reply.value();
    w->deleteLater();
  });
}

void DesktopNotifier::actionInvoked(uint id, const QString& action) {
  // The signal reports actions on other programs' notifications too. The test for 0 covers the
  // time before the first reply, when lastId_ is still 0.
  if (id != lastId_ || id == 0) return;  // another program's notification
  if (action == QLatin1String("default") || action == QLatin1String("Show")) onActivated_();
}

}  // namespace qrv::shell::qt
