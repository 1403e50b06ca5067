/*
 * Lays the presentation host and a fixed-width panel area in one row. Layout changes, show and
 * hide events, the host's screen changes and the root stack's changes all lead to
 * updatePanelShown, which compares the outcome with panelShown_ so that the panel's appear and
 * disappear calls alternate.
 */
#include "shell/frame/PlayerPanelDock.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <atomic>

#include "shell/FormFactor.h"
#include "shell/container/IPadListContainerViewController.h"
#include "shell/container/PlayerPanel.h"
#include "shell/frame/TopTabViewController.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"

namespace shell {
namespace {
std::atomic<int> gDocks{0};
}

// True from the first dock's construction to the last one's destruction, even while the panel
// itself is hidden.
bool windowDocksPlayerPanel() { return gDocks.load() > 0; }

PlayerPanelDock::PlayerPanelDock(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PlayerPanelDock"));
  ++gDocks;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  panelArea_ = new QWidget(this);
  panelArea_->setObjectName(QStringLiteral("oPlayerPanelArea"));
  panelArea_->setFixedWidth(IPadListContainerViewController::kPlayerPanelWidth);
  auto* panelLayout = new QVBoxLayout(panelArea_);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelArea_->hide();
  row->addWidget(panelArea_);
  auto& center = platform::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(FormFactorDidChangeNotification, nullptr,
                                          [this](const platform::Notification&) { updatePanelShown(); }));
  // A card reader's coming or going changes the same as a library update.
  for (const char* name : {"DocumentDataDidUpdateNotification", "UPnPContentDirectoryDeviceDidChangeNotification",
                           "OvFileManagerDidConnectExternalStorageNotification",
                           "OvFileManagerDidDisconnectExternalStorageNotification"}) {
    observers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) {
      // The panel is made lazily, so these notifications can arrive before there is one.
      if (panel_) panel_->panelDocumentDataDidUpdate();
    }));
  }
}

PlayerPanelDock::~PlayerPanelDock() {
  observers_.clear();
  // The panel is still alive here: child widgets are deleted by the QWidget base destructor, after
  // this body.
  if (panel_ && panelShown_) panel_->panelDidDisappear();
  panelShown_ = false;
  --gDocks;
}

void PlayerPanelDock::setHost(ui::PresentationHost* host) {
  if (host_ == host) return;
  host_ = host;
  if (!host_) return;
  host_->setParent(this);
  auto* row = static_cast<QHBoxLayout*>(layout());
  // Index 0 places the host before the panel area added in the constructor; stretch 1 gives it the
  // width the fixed panel leaves.
  row->insertWidget(0, host_, 1);
  host_->show();
  connect(host_, &ui::PresentationHost::screensChanged, this, [this] {
    // The root may have been replaced, so the watch moves to the new one before the panel's state
    // is worked out.
    watchRoot();
    updatePanelShown();
  });
  watchRoot();
  updatePanelShown();
}

void PlayerPanelDock::watchRoot() {
  auto* root = host_ ? qobject_cast<ui::NavStack*>(host_->root()) : nullptr;
  // Returning early for the same root keeps a single connection, however often the host's screens
  // change.
  if (root == watchedRoot_) return;
  disconnect(rootConnection_);
  watchedRoot_ = root;
  if (root) rootConnection_ = connect(root, &ui::NavStack::stackChanged, this, [this] { updatePanelShown(); });
}

void PlayerPanelDock::showNowPlaying() {
  auto* root = host_ ? qobject_cast<ui::NavStack*>(host_->root()) : nullptr;
  if (!root) return;
  // Searches the whole root stack, since other screens may lie over the tab container; without
  // one, nothing happens.
  for (ui::Screen* screen : root->screens())
    if (auto* tabs = qobject_cast<TopTabViewController*>(screen)) return tabs->showMusicView();
}

bool PlayerPanelDock::nowPlayingInFront(const ui::PresentationHost* host) {
  if (!host) return false;
  const ui::Screen* front = host->topScreen();
  // Looks one level into a stack: with a stack in front holding a list and then
  // MusicViewController, the latter is compared. The match is by object name, so renaming that
  // screen breaks it.
  if (const auto* stack = qobject_cast<const ui::NavStack*>(front)) front = stack->topScreen();
  return front && front->objectName() == QStringLiteral("MusicViewController");
}

void PlayerPanelDock::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updatePanelShown();
}

void PlayerPanelDock::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  updatePanelShown();
}

void PlayerPanelDock::updatePanelShown() {
  // Made the first time the wide layout needs it, then kept across layout changes.
  if (isPad() && !panel_) {
    panel_ = createPlayerPanel();
    if (panel_) {
      panel_->setParent(panelArea_);
      panelArea_->layout()->addWidget(panel_);
    }
  }
  const bool docked = panel_ && isPad() && !nowPlayingInFront(host_);
  panelArea_->setVisible(docked);
  // The area's visibility follows `docked`, but the panel counts as shown only if the dock is
  // visible too: hiding the window in the wide layout leaves `docked` true, yet turns `shown`
  // false and tells the panel it disappeared.
  const bool shown = docked && isVisible();
  if (shown == panelShown_) return;
  panelShown_ = shown;
  if (shown) {
    panel_->panelWillAppear();
    panel_->updateTickerAnimation();
  } else {
    // panel_ is set here, because panelShown_ could only have become true with a panel, and the
    // pointer is never cleared.
    panel_->panelDidDisappear();
  }
}

}  // namespace shell
