// The player panel that the wide layout's list container docks beside its list. The frame
// only places it and tells it when the container comes and goes; the panel itself (transport,
// song, format and output, meters, volume) is made by the now-playing screens above the frame,
// which register its maker at start-up.
#pragma once

#include <QWidget>
#include <functional>

namespace shell {

class PlayerPanel : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  // The container appears: the panel reads the play controller anew and follows it until
  // panelDidDisappear.
  virtual void panelWillAppear() {}
  virtual void panelDidDisappear() {}
  // The imported library, a media server or a storage connection changed.
  virtual void panelDocumentDataDidUpdate() {}
  // The container restarts its scrolling texts.
  virtual void updateTickerAnimation() {}
};

// The panel every wide container docks; an empty maker leaves the area empty (tests of the
// frame alone).
void registerPlayerPanelMaker(std::function<PlayerPanel*()> maker);
PlayerPanel* createPlayerPanel();
bool hasPlayerPanelMaker();

}  // namespace shell
