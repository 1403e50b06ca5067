// The seek bar of the current song with the elapsed time on its left and the remaining time on
// its right. It follows the play controller's position reports, seeks live while a local file
// is dragged (in steps that shrink from 10 s to 1 s as the pointer moves away from the track
// vertically) and once on release for network sources, and keeps the thumb where it was
// released for 1.5 s so a late report does not pull it back. On a network renderer it only
// shows the position.
#pragma once

#include <QPoint>
#include <QSlider>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "ui/kit/Scheduler.h"

class MusicPlayManager;
class QLabel;

class MusicPlaySlider;

class MusicPlaySliderDelegate {
 public:
  virtual ~MusicPlaySliderDelegate() = default;
  virtual void musicPlaySliderDidChangeValue(MusicPlaySlider& slider, double value) {}
};

// A slider over seconds (milliseconds inside) with a 5-point track painted as a gradient up to
// the thumb and a plain colour after it; a click off the thumb jumps there.
class MusicPlaySlider : public QSlider {
  Q_OBJECT
 public:
  static constexpr int kTrackHeight = 5;
  static constexpr int kThumbSide = 14;

  explicit MusicPlaySlider(QWidget* parent = nullptr);
  void setDelegate(MusicPlaySliderDelegate* delegate) { delegate_ = delegate; }

  double valueSeconds() const { return value() / 1000.0; }
  void setValueSeconds(double seconds);
  double maximumSeconds() const { return maximum() / 1000.0; }
  void setMaximumSeconds(double seconds);
  void setTrackGradientColor(const QColor& start, const QColor& end, const QColor& maximumTrack);

  QPoint touchBeganPoint() const { return touchBeganPoint_; }
  QPoint touchMovePoint() const { return touchMovePoint_; }
  // A tap at x (the slider's own coordinates): ignored while the thumb is dragged.
  void tapGesture(int x);
  // Ends a drag without its release reaching anyone; the pointer is ignored until it is let go.
  void cancelTracking();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect thumbRect() const;

  MusicPlaySliderDelegate* delegate_ = nullptr;
  QPoint touchBeganPoint_, touchMovePoint_;
  QColor start_, end_, maximumTrack_;
  bool cancelled_ = false;
  int grabOffset_ = 0;
};

class MusicPlaySeekView : public QWidget, public MusicPlaySliderDelegate {
  Q_OBJECT
 public:
  static constexpr int kStopSeekMs = 1500;

  explicit MusicPlaySeekView(MusicPlayManager& manager, QWidget* parent = nullptr, ui::Scheduler* scheduler = nullptr);

  void active();
  void inactive();
  bool isActive() const { return !observers_.empty(); }

  void updateSeekbarWithCurrentPosition(double seconds, bool manualSeek);
  void seekTo(bool sendSeek, bool forceSeek);
  void updateSeekUserInteractionEnabled();

  // The slider's events (touch down, value changed while dragged, touch up, touch cancel).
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
  QLabel* currentPosLbl_;
  QLabel* remainDurationLbl_;
  bool seeking_ = false;
  bool stopSeek_ = false;
  double currentSeekPosition_ = 0;
  std::optional<std::string> stopSeekPositionStr_;
  ui::DelayedCall stopSeekCall_;
  std::vector<platform::ObserverToken> observers_;
};
