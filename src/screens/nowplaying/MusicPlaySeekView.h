// The seek bar of the current song with the elapsed time on its left and the remaining time on
// its right. It follows the play controller's position reports, seeks live while a local file
// is dragged (in steps that shrink from 10 s to 1 s as the pointer moves away from the track
// vertically) and once on release for network sources, and keeps the thumb where it was
// released for 1.5 s so a late report does not pull it back. A drag the desktop cancels (Escape,
// the window losing activation, a popup or another widget taking the pointer, the slider hidden
// or disabled) ends without the release's seek or hold, and a song it moved goes back to where
// the press began. On a network renderer it only shows the
// position.
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "screens/nowplaying/MusicPlaySlider.h"
#include "ui/kit/Scheduler.h"

class MusicPlayManager;
class QLabel;
namespace nowplaying {
class CancelledPress;
}

class MusicPlaySeekView : public QWidget, public MusicPlaySliderDelegate {
  Q_OBJECT
 public:
  static constexpr int kStopSeekMs = 1500;

  explicit MusicPlaySeekView(MusicPlayManager& manager, QWidget* parent = nullptr, ui::Scheduler* scheduler = nullptr);
  ~MusicPlaySeekView() override;

  void active();
  void inactive();
  bool isActive() const { return !observers_.empty(); }

  void updateSeekbarWithCurrentPosition(double seconds, bool manualSeek);
  void seekTo(bool sendSeek, bool forceSeek);
  void updateSeekUserInteractionEnabled();

  // The slider's events (touch down, value changed while dragged, touch up, touch cancel). A
  // cancelled drag sends no seek; the bar shows the player's position again.
  void beginSeek();
  void seek();
  void endSeek();
  void cancelSeek();
  void finishStopSeek() { stopSeek_ = false; }

  void musicPlaySliderDidChangeValue(MusicPlaySlider& slider, double value) override;

  bool isSeeking() const { return seeking_; }
  bool isStopSeek() const { return stopSeek_; }
  double currentSeekPosition() const { return currentSeekPosition_; }
  MusicPlaySlider* slider() const { return slider_; }
  QLabel* currentPosLabel() const { return currentPosLbl_; }
  QLabel* remainDurationLabel() const { return remainDurationLbl_; }

 private:
  void endTracking();
  void resetHold();

  MusicPlayManager& manager_;
  MusicPlaySlider* slider_;
  nowplaying::CancelledPress* dragCancel_;
  QLabel* currentPosLbl_;
  QLabel* remainDurationLbl_;
  bool seeking_ = false;
  bool stopSeek_ = false;
  double currentSeekPosition_ = 0;
  // The song's position when the drag began, and whether the drag has moved it since.
  double pressPosition_ = 0;
  bool soughtWhileDragged_ = false;
  std::optional<std::string> stopSeekPositionStr_;
  ui::DelayedCall stopSeekCall_;
  std::vector<platform::ObserverToken> observers_;
};
