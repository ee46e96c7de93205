/*
 * Wraps the web view in a window that can refuse to close, comes back from minimised in its
 * earlier state and picks up dropped files. setView puts this window's event filter on the view
 * and its children, and eventFilter adds it to children that appear later. minimise and
 * changeEvent both note a maximised state, which restore uses up.
 */
#include "shell/qt/main_window.hpp"

#include <QChildEvent>
#include <QCloseEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWebEngineView>
#include <QWindowStateChangeEvent>

namespace qrv::shell::qt {

MainWindow::MainWindow(BeforeClose beforeClose, FilesDropped filesDropped)
    : beforeClose_(std::move(beforeClose)), filesDropped_(std::move(filesDropped)) {}

void MainWindow::setView(QWebEngineView* view) {
  view_ = view;
  setCentralWidget(view);
  // The engine renders into a child widget created later; drops arrive there.
  view->installEventFilter(this);
  for (QObject* child : view->children()) child->installEventFilter(this);
}

void MainWindow::minimise() {
  maximisedBeforeMinimise_ = isMaximized();
  showMinimized();
}

void MainWindow::restore() {
  if (!isMinimized()) return;
  // Either source is enough: the remembered flag, or a window state that kept its maximised bit.
  // The flag is then cleared so that it cannot affect a later restore.
  const bool maximised = maximisedBeforeMinimise_ || (windowState() & Qt::WindowMaximized);
  maximisedBeforeMinimise_ = false;
  if (maximised) {
    showMaximized();
  } else {
    showNormal();
  }
}

void MainWindow::changeEvent(QEvent* event) {
  // Minimised by the window manager's own button: the state it left is the one to come back to.
  if (event->type() == QEvent::WindowStateChange) {
    const auto old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    if ((windowState() & Qt::WindowMinimized) && !(old & Qt::WindowMinimized) &&
        (old & Qt::WindowMaximized)) {
      maximisedBeforeMinimise_ = true;
    }
  }
  QMainWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A true answer from the hook keeps the window open. A forced close is tested first, so the hook
  // is not even called.
  if (!forced_ && beforeClose_ && beforeClose_()) {
    event->ignore();
    return;
  }
  event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::ChildAdded) {
    static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
  } else if (event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    QStringList paths;
    for (const QUrl& url : drop->mimeData()->urls())
      if (url.isLocalFile()) paths << url.toLocalFile();
    if (!paths.isEmpty() && filesDropped_) {
      // The drop position is in widget pixels, while the page counts in zoomed ones: at zoom 2 a
      // drop at (300, 100) is reported as (150, 50).
      const double zoom = view_ ? view_->zoomFactor() : 1.0;
      filesDropped_(drop->position() / zoom, paths);
    }
  }
  return QMainWindow::eventFilter(watched, event);  // the page still sees its own drop
}

}  // namespace qrv::shell::qt
