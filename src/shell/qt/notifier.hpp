#pragma once
// Desktop notifications through the desktop's notification service (org.freedesktop.Notifications
// on the session bus). Activating one calls back, so the window can come forward.
#include <QObject>
#include <QString>
#include <functional>

namespace qrv::shell::qt {

class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  explicit DesktopNotifier(std::function<void()> onActivated, QObject* parent = nullptr);

  // Replaces the previous notification of ours, so a second ring does not stack a second one.
  void show(const QString& title, const QString& body);

 private Q_SLOTS:
  void actionInvoked(uint id, const QString& action);

 private:
  std::function<void()> onActivated_;
  uint lastId_ = 0;
};

}  // namespace qrv::shell::qt
