// The list container of the wide layout: the same list frame as the phone's container, with
// a docked area beside the list for the player panel of that layout. The browsing lists make
// this class for the screens they open whenever the wide layout is on.
#pragma once

#include "shell/container/ListContainerViewController.h"

namespace shell {

class IPadListContainerViewController : public ListContainerViewController {
  Q_OBJECT
 public:
  static constexpr int kPlayerPanelWidth = 320;

  explicit IPadListContainerViewController(int64_t viewType, QWidget* parent = nullptr);

  // The docked area; hidden while it holds no panel.
  QWidget* playerPanelArea() const { return panelArea_; }
  QWidget* playerPanel() const { return panel_; }
  // Docks `panel` (owned from now on), replacing the one docked before.
  void setPlayerPanel(QWidget* panel);

 private:
  QWidget* panelArea_;
  QWidget* panel_ = nullptr;
};

}  // namespace shell
