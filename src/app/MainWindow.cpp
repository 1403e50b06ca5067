#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QShortcut>

#include "ui/dialogs/DialogBaseView.h"
#include "shell/frame/ShellFrame.h"
#include "shell/frame/TopTabViewController.h"
#include "ui/kit/PresentationHost.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Orvalo"));
  host_ = new ui::PresentationHost(this);
  tabs_ = shell::ShellFrame::install(host_);
  setCentralWidget(host_);
  const int64_t tabKeys[][2] = {{Qt::Key_1, 0}, {Qt::Key_2, 1}, {Qt::Key_3, 2}};
  for (const auto& [key, tab] : tabKeys) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key(key)), this);
    connect(shortcut, &QShortcut::activated, this, [this, tab = tab] {
      // Only the frame in front takes the tab keys, as only it can be tapped.
      if (host_->presented().empty() && tabs_->itemButton(tab) && tabs_->itemButton(tab)->isEnabled())
        tabs_->didSelectTabItem(tab);
    });
  }
  for (QKeySequence back : {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Escape)}) {
    auto* shortcut = new QShortcut(back, this);
    connect(shortcut, &QShortcut::activated, this, [this] { shell::ShellFrame::goBack(host_); });
  }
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
