#include "shell/frame/ShellFrame.h"

#include "shell/container/TabContentsNavigationController.h"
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

}  // namespace shell
