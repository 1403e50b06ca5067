#include "app/MainWindow.h"

#include <QCloseEvent>

#include "shell/frame/ShellFrame.h"
#include "shell/frame/TopTabViewController.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/kit/PresentationHost.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Orvalo"));
  host_ = new ui::PresentationHost(this);
  tabs_ = shell::ShellFrame::install(host_);
  setCentralWidget(host_);
  shell::ShellFrame::installKeys(this, host_, tabs_);
  resize(kPhoneWidth, kPhoneHeight);
  DialogBaseView::setHostWindow(this);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!host_->isVisibleScreen()) {
    host_->beginAppearanceTransition(true, false);
    host_->endAppearanceTransition();
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (host_->isVisibleScreen()) {
    host_->beginAppearanceTransition(false, false);
    host_->endAppearanceTransition();
  }
  QMainWindow::closeEvent(event);
}
