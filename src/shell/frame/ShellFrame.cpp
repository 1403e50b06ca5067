#include "shell/frame/ShellFrame.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

#include "platform/MainQueue.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/SplitViewController.h"
#include "shell/frame/TopNoTabViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "ui/dialogs/DialogBaseView.h"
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
      // A folded split shows its first column alone: only that one goes back.
      if ((!split->isFolded() && split->secondary()->pop(true)) || split->primary()->pop(true)) return true;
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

namespace {

// The screen in front: the topmost presentation, else the root stack's top screen.
QWidget* frontScreen(ui::PresentationHost* host) {
  const auto presented = host->presented();
  if (!presented.empty()) return presented.back();
  auto* root = qobject_cast<ui::NavStack*>(host->root());
  return root ? root->topScreen() : nullptr;
}

bool focusSearchIn(QWidget* front) {
  if (!front) return false;
  for (OvTableViewController* list : front->findChildren<OvTableViewController*>())
    if (list->isVisible() && list->beginSearchByKey()) return true;
  return false;
}

constexpr int64_t kLibraryTab = 1;

}  // namespace

bool ShellFrame::startSearch(ui::PresentationHost* host, TopTabViewController* tabs) {
  if (!host) return false;
  if (focusSearchIn(frontScreen(host))) return true;
  // Home and the storage tab have no search of their own: the library's lists have.
  if (!tabs || !host->presented().empty() || frontScreen(host) != tabs) return false;
  QPushButton* button = tabs->itemButton(kLibraryTab);
  if (!button || !button->isEnabled() || !button->isVisible()) return false;
  tabs->didSelectTabItem(kLibraryTab);
  // The tab's list lays its rows out on the next turn.
  QPointer<ui::PresentationHost> hostGuard(host);
  platform::MainQueue::async([hostGuard] {
    if (hostGuard) focusSearchIn(frontScreen(hostGuard));
  });
  return true;
}

namespace {

// The phone's back swipe on a desktop: the mouse's back button over the window goes back as the
// swipe does. Over a covering stack (a media server's, a storage's) it goes back only while that
// stack holds more than its first screen, as the swipe may begin only then.
class BackButtonFilter final : public QObject {
 public:
  BackButtonFilter(QWidget* window, ui::PresentationHost* host) : QObject(window), window_(window), host_(host) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress || !window_ || !host_) return false;
    auto* press = static_cast<QMouseEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (press->button() != Qt::BackButton || !widget || widget->window() != window_->window()) return false;
    if (host_->presented().empty()) {
      auto* root = qobject_cast<ui::NavStack*>(host_->root());
      auto* covering = root ? qobject_cast<TopNoTabViewController*>(root->topScreen()) : nullptr;
      if (covering && covering->nc() && covering->nc()->count() <= 1) return true;
    }
    ShellFrame::goBack(host_);
    return true;
  }

 private:
  QPointer<QWidget> window_;
  QPointer<ui::PresentationHost> host_;
};

}  // namespace

void ShellFrame::installKeys(QWidget* window, ui::PresentationHost* host, TopTabViewController* tabs,
                             std::function<void()> playPause) {
  qApp->installEventFilter(new BackButtonFilter(window, host));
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
  auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), window);
  find->setObjectName(QStringLiteral("oSearchKey"));
  QObject::connect(find, &QShortcut::activated, window, [hostGuard, tabsGuard] {
    if (hostGuard) startSearch(hostGuard, tabsGuard);
  });
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
  quit->setObjectName(QStringLiteral("oQuitKey"));
  QPointer<QWidget> windowGuard(window);
  QObject::connect(quit, &QShortcut::activated, window, [windowGuard] {
    // Queued: the window goes after the key's own handling is done.
    if (windowGuard) QMetaObject::invokeMethod(windowGuard, &QWidget::close, Qt::QueuedConnection);
  });
  if (playPause) {
    // Text fields and the controls the keyboard reached take Space first (ShortcutOverride).
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), window);
    space->setObjectName(QStringLiteral("oPlayPauseKey"));
    QObject::connect(space, &QShortcut::activated, window, [windowGuard, playPause = std::move(playPause)] {
      if (windowGuard && !DialogBaseView::keyDialog(windowGuard)) playPause();
    });
  }
}

}  // namespace shell
