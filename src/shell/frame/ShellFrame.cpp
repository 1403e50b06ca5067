#include "shell/frame/ShellFrame.h"

#include <QPointer>
#include <QPushButton>
#include <QShortcut>

#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/SplitViewController.h"
#include "shell/frame/TopNoTabViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "ui/kit/PresentationHost.h"

namespace shell {

TopTabViewController* ShellFrame::install(ui::PresentationHost* host) {
  auto* tabs = new TopTabViewController(VCModeNormal);
  auto* root = new RotateNavigationController(tabs);
  root->setBarHidden(true);
  host->setRoot(root);
  return tabs;
}

bool ShellFrame::goBack(ui::PresentationHost* host) {
  if (!host) return false;
  const auto presented = host->presented();
  if (!presented.empty()) {
    auto* stack = qobject_cast<ui::NavStack*>(presented.back());
    if (stack && stack->pop(true)) return true;
    if (auto* split = qobject_cast<SplitViewController*>(presented.back())) {
      if (split->secondary()->pop(true) || split->primary()->pop(true)) return true;
    }
    host->dismiss(true);
    return true;
  }
  auto* root = qobject_cast<ui::NavStack*>(host->root());
  if (!root) return false;
  ui::Screen* top = root->topScreen();
  if (auto* covering = qobject_cast<TopNoTabViewController*>(top)) {
    if (covering->nc()->pop(true)) return true;
  }
  if (root->pop(true)) return true;
  if (auto* tabs = qobject_cast<TopTabViewController*>(top))
    if (TabContentsNavigationController* nc = tabs->currentStack()) return nc->pop(true) != nullptr;
  return false;
}

void ShellFrame::installKeys(QWidget* window, ui::PresentationHost* host, TopTabViewController* tabs) {
  QPointer<ui::PresentationHost> hostGuard(host);
  QPointer<TopTabViewController> tabsGuard(tabs);
  const std::pair<Qt::Key, int64_t> tabKeys[] = {{Qt::Key_1, 0}, {Qt::Key_2, 1}, {Qt::Key_3, 2}};
  for (const auto& [key, tab] : tabKeys) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | key), window);
    shortcut->setObjectName(QStringLiteral("oTabKey%1").arg(tab));
    QObject::connect(shortcut, &QShortcut::activated, window, [hostGuard, tabsGuard, tab = tab] {
      if (!hostGuard || !tabsGuard || !hostGuard->presented().empty()) return;
      QPushButton* button = tabsGuard->itemButton(tab);
      if (button && button->isEnabled() && button->isVisible()) tabsGuard->didSelectTabItem(tab);
    });
  }
  const QKeySequence backKeys[] = {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Escape)};
  for (const QKeySequence& back : backKeys) {
    auto* shortcut = new QShortcut(back, window);
    shortcut->setObjectName(QStringLiteral("oBackKey"));
    QObject::connect(shortcut, &QShortcut::activated, window, [hostGuard] {
      if (hostGuard) goBack(hostGuard);
    });
  }
}

}  // namespace shell
