/*
 * Keeps a player panel beside the list page while the layout is wide and the window docks none
 * itself. The panel comes from a registered maker and may be null. Appearing, disappearing, a
 * layout change and a new panel all end in updatePanelShown(), which tells the panel only of
 * changes.
 */
#include "shell/container/IPadListContainerViewController.h"

#include <QBoxLayout>
#include <QVBoxLayout>

#include "shell/FormFactor.h"
#include "shell/container/PlayerPanel.h"
#include "shell/frame/PlayerPanelDock.h"

namespace shell {

namespace {
// Built on first use, so a maker can be registered even during static initialisation.
std::function<PlayerPanel*()>& panelMaker() {
  static std::function<PlayerPanel*()> maker;
  return maker;
}
}  // namespace

void registerPlayerPanelMaker(std::function<PlayerPanel*()> maker) { panelMaker() = std::move(maker); }

PlayerPanel* createPlayerPanel() { return panelMaker() ? panelMaker()() : nullptr; }

bool hasPlayerPanelMaker() { return bool(panelMaker()); }

IPadListContainerViewController::IPadListContainerViewController(int64_t viewType, QWidget* parent)
    : ListContainerViewController(viewType, parent) {
  setObjectName(QStringLiteral("IPadListContainerViewController"));
  panelArea_ = new QWidget(this);
  panelArea_->setObjectName(QStringLiteral("oPlayerPanelArea"));
  panelArea_->setFixedWidth(kPlayerPanelWidth);
  auto* panelLayout = new QVBoxLayout(panelArea_);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelArea_->hide();
  // The list page and the panel side by side, under the title.
  auto* outer = qobject_cast<QBoxLayout*>(layout());
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The title stays at index 0. Each takeAt(1) moves the rest up, so index 1 is taken until only
  // the title is left. Deleting the item leaves its widget alive.
  while (outer->count() > 1) {
    QLayoutItem* item = outer->takeAt(1);
    if (item->widget()) row->addWidget(item->widget(), 1);
    delete item;
  }
  row->addWidget(panelArea_);
  outer->addLayout(row, 1);
  if (dockHere()) setPlayerPanel(createPlayerPanel());
}

void IPadListContainerViewController::setPlayerPanel(PlayerPanel* panel) {
  if (panel_ == panel) return;
  // Clearing panelShown_ lets updatePanelShown() announce the new panel: in a visible wide
  // container the flag goes true, false, true.
  if (panel_) {
    if (panelShown_) panel_->panelDidDisappear();
    panelShown_ = false;
    panel_->deleteLater();
  }
  panel_ = panel;
  if (panel_) {
    panel_->setParent(panelArea_);
    panelArea_->layout()->addWidget(panel_);
  }
  updatePanelShown();
}

// A window that docks the panel beside all its screens has the only one.
bool IPadListContainerViewController::dockHere() { return isPad() && !windowDocksPlayerPanel(); }

void IPadListContainerViewController::updatePanelShown() {
  const bool docked = panel_ && dockHere();
  panelArea_->setVisible(docked);
  const bool shown = docked && shown_;
  // Repeated calls stop here, keeping appear and disappear paired. panelShown_ is true only with a
  // panel set, so panel_ is not null below.
  if (shown == panelShown_) return;
  panelShown_ = shown;
  if (shown) {
    panel_->panelWillAppear();
    panel_->updateTickerAnimation();
  } else {
    panel_->panelDidDisappear();
  }
}

void IPadListContainerViewController::willAppear(bool animated) {
  ListContainerViewController::willAppear(animated);
  shown_ = true;
  updatePanelShown();
}

void IPadListContainerViewController::didDisappear(bool animated) {
  ListContainerViewController::didDisappear(animated);
  shown_ = false;
  updatePanelShown();
}

// Narrowing hides the panel but keeps it, so widening again shows the same one.
void IPadListContainerViewController::formFactorDidChange() {
  if (dockHere() && !panel_) setPlayerPanel(createPlayerPanel());
  updatePanelShown();
}

void IPadListContainerViewController::documentDataDidUpdate() {
  if (panel_) panel_->panelDocumentDataDidUpdate();
}

// A card reader's coming or going changes the same as a library update.
void IPadListContainerViewController::fileManagerDidChangeConnectStateExternalStorage() { documentDataDidUpdate(); }

}  // namespace shell
