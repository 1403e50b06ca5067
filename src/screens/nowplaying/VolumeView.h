// The volume controls of the now-playing screen. VolumeView sets the engine's own output
// volume (there is no system volume slider to drive): 0 to 100 per cent, sent while it moves
// and kept for the process so that a screen opened later shows the level in use.
// DLNAVolumeSlider is the volume of the selected network renderer: it asks the renderer for
// its volume, shows the answer, and sends a new volume once, on release.
#pragma once

#include <QSlider>

#include "platform/NotificationCenter.h"

class MusicPlayManager;

class VolumeView : public QSlider {
  Q_OBJECT
 public:
  static constexpr int kMaximum = 100;

  explicit VolumeView(MusicPlayManager& manager, QWidget* parent = nullptr);

  // The engine volume last set through any volume view (1.0 at start, as the engine starts).
  static double engineVolume();
  // Sets the engine's volume (0...1) through the controller; false when playback is not on
  // this device (the level is then not taken).
  bool setEngineVolume(double volume);
  // Shows the volume in use.
  void update();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MusicPlayManager& manager_;
};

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

// Paints a thin volume track and a round thumb for either slider.
void paintVolumeSlider(QSlider& slider, const QColor& minimumTrack, const QColor& maximumTrack);
