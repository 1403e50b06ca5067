#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "app/ContentsViewController.h"
#include "shell/frame/ShellFrame.h"
#include "shell/frame/TopTabViewController.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/kit/PresentationHost.h"

MainWindow::MainWindow(bool withSplash, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Orvalo"));
  resize(kPhoneWidth, kPhoneHeight);
  root_ = new ContentsViewController(this, withSplash);
  setCentralWidget(root_);
  shell::ShellFrame::installKeys(this, root_->host(), root_->tabs());
  // Media keys reach the root screen whichever child has the focus.
  installEventFilter(root_);
  setAcceptDrops(true);
  DialogBaseView::setHostWindow(this);
}

ui::PresentationHost* MainWindow::host() const { return root_->host(); }

shell::TopTabViewController* MainWindow::tabs() const { return root_->tabs(); }

QByteArrayList MainWindow::localFilesOf(const QList<QUrl>& urls) {
  QByteArrayList files;
  for (const QUrl& url : urls) {
    // From the encoded form: toLocalFile() would turn bytes that are no UTF-8 into U+FFFD.
    if (url.isLocalFile()) files << QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  }
  return files;
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!host()->isVisibleScreen()) {
    host()->beginAppearanceTransition(true, false);
    host()->endAppearanceTransition();
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (host()->isVisibleScreen()) {
    host()->beginAppearanceTransition(false, false);
    host()->endAppearanceTransition();
  }
  QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() && !localFilesOf(event->mimeData()->urls()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QByteArrayList files = localFilesOf(event->mimeData()->urls());
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  emit filesDropped(files);
}
