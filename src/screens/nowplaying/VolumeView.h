// The volume of playback on this computer: the engine's own output volume (there is no system
// volume slider to drive), 0 to 100 per cent, sent while it moves and kept for the process so
// that a screen opened later shows the level in use.
#pragma once

#include <QSlider>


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

// Paints a thin volume track and a round thumb for either slider.
void paintVolumeSlider(QSlider& slider, const QColor& minimumTrack, const QColor& maximumTrack);
