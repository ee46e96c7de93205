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
  // Minimises, remembering whether the window was maximised: some window managers drop that
  // flag while a window is minimised.
  void minimise();
  // Un-minimises, back to maximised when it was maximised before.
  void restore();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  BeforeClose beforeClose_;
  FilesDropped filesDropped_;
  QWebEngineView* view_ = nullptr;
  bool forced_ = false;
  bool maximisedBeforeMinimise_ = false;
};

}  // namespace qrv::shell::qt
