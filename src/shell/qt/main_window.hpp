#pragma once
// The top-level window: consults the before-close hook and reports dropped files.
#include <QMainWindow>
#include <functional>

class QWebEngineView;

namespace qrv::shell::qt {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  using BeforeClose = std::function<bool()>;
  using FilesDropped = std::function<void(QPointF pos, const QStringList& paths)>;

  MainWindow(BeforeClose beforeClose, FilesDropped filesDropped);
  void setView(QWebEngineView* view);
  // The next close skips the before-close hook (the system is ending the program).
  void forceNextClose() { forced_ = true; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  BeforeClose beforeClose_;
  FilesDropped filesDropped_;
  QWebEngineView* view_ = nullptr;
  bool forced_ = false;
};

}  // namespace qrv::shell::qt
