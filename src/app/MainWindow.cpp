#include "app/MainWindow.h"

#include <QCloseEvent>

#include "ui/dialogs/DialogBaseView.h"
#include "ui/kit/PresentationHost.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Orvalo"));
  host_ = new ui::PresentationHost(this);
  // The root screen comes with the application frame; until then the window shows empty.
  auto* root = new ui::Screen;
  root->setObjectName(QStringLiteral("RootScreen"));
  host_->setRoot(root);
  setCentralWidget(host_);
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
