// The list container of the wide layout: the same list frame as the phone's container, with
// the player panel docked beside the list unless the window docks it beside every screen. The browsing lists make this class for the screens
// they open in the normal mode whatever the window's shape, since the window can widen under
// them: the panel is made the first time the wide layout is on and shows only while it is.
#pragma once

#include "shell/container/ListContainerViewController.h"

namespace shell {

class PlayerPanel;

class IPadListContainerViewController : public ListContainerViewController {
  Q_OBJECT
 public:
  static constexpr int kPlayerPanelWidth = 320;

  // Docks the registered player panel when one is registered and the layout is wide.
  explicit IPadListContainerViewController(int64_t viewType, QWidget* parent = nullptr);

  // The docked area; hidden while it holds no panel or the layout is the phone's.
  QWidget* playerPanelArea() const { return panelArea_; }
  PlayerPanel* playerPanel() const { return panel_; }
  // Docks `panel` (owned from now on), replacing the one docked before.
  void setPlayerPanel(PlayerPanel* panel);

 protected:
  void willAppear(bool animated) override;
  void didDisappear(bool animated) override;
  void documentDataDidUpdate() override;
  void fileManagerDidChangeConnectStateExternalStorage() override;
  void formFactorDidChange() override;

 private:
  QWidget* panelArea_;
  PlayerPanel* panel_ = nullptr;
  bool shown_ = false;
  // Whether the panel was told it appears (the container shown in the wide layout).
  bool panelShown_ = false;

  void updatePanelShown();
  static bool dockHere();
};

}  // namespace shell
