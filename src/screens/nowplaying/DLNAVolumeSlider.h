// The volume of the selected network renderer: it asks the renderer for its volume, shows the
// answer, and sends a new volume once, on release.
#pragma once

#include <QSlider>

#include "platform/NotificationCenter.h"

class MusicPlayManager;

class DLNAVolumeSlider : public QSlider {
  Q_OBJECT
 public:
  explicit DLNAVolumeSlider(MusicPlayManager& manager, QWidget* parent = nullptr);

  // The range from the renderer's maximum, and a request for its volume.
  void update();
  void didChangeVolume();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MusicPlayManager& manager_;
  platform::ObserverToken observer_;
};

