// The window's content in the wide layout: the presentation host (every screen, pushed or
// presented) with the one player panel docked at its right. The panel hides in the phone
// layout and while the now-playing screen is in front, which shows the same song itself.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "platform/NotificationCenter.h"

namespace ui {
class NavStack;
class PresentationHost;
}  // namespace ui

namespace shell {

class PlayerPanel;

class PlayerPanelDock final : public QWidget {
  Q_OBJECT
 public:
  explicit PlayerPanelDock(QWidget* parent = nullptr);
  ~PlayerPanelDock() override;

  // The host fills the dock beside the panel; the dock takes it.
  void setHost(ui::PresentationHost* host);
  ui::PresentationHost* host() const { return host_; }
  // Hidden in the phone layout, with no panel registered and behind now playing.
  QWidget* panelArea() const { return panelArea_; }
  PlayerPanel* playerPanel() const { return panel_; }

  // Opens the now-playing screen on the window's root stack (the panel's artwork asks for it).
  void showNowPlaying();

  // Whether the now-playing screen is the one in front of `host`.
  static bool nowPlayingInFront(const ui::PresentationHost* host);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void watchRoot();
  void updatePanelShown();

  ui::PresentationHost* host_ = nullptr;
  QWidget* panelArea_;
  PlayerPanel* panel_ = nullptr;
  QPointer<ui::NavStack> watchedRoot_;
  QMetaObject::Connection rootConnection_;
  // Whether the panel was told it appears.
  bool panelShown_ = false;
  std::vector<platform::ObserverToken> observers_;
};

// Whether a window docks the panel now: the list containers then leave it to the window.
bool windowDocksPlayerPanel();

}  // namespace shell
