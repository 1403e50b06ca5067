/*
 * Runs a drag as beginSeek(), a seek() for each move, then endSeek() or cancelSeek(), and feeds
 * position reports to the thumb and labels through updateSeekbarWithCurrentPosition(). Two flags
 * decide who owns the thumb: seeking_ keeps reports off it during a drag, and stopSeek_ keeps them
 * off after a release. active() subscribes to the manager's notifications and inactive() drops
 * them; some of these end a drag or a hold from outside.
 */
#include "screens/nowplaying/MusicPlaySeekView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "library/util/OVUtility.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/nowplaying/CancelledPress.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/TypeScale.h"

// ---- MusicPlaySeekView --------------------------------------------------------------------------

MusicPlaySeekView::MusicPlaySeekView(MusicPlayManager& manager, QWidget* parent, ui::Scheduler* scheduler)
    : QWidget(parent), manager_(manager), stopSeekCall_(scheduler) {
  setObjectName(QStringLiteral("oSeekView"));
  slider_ = new MusicPlaySlider(this);
  slider_->setDelegate(this);
  currentPosLbl_ = new QLabel(QStringLiteral("0:00"), this);
  currentPosLbl_->setObjectName(QStringLiteral("oCurrentPosLbl"));
  remainDurationLbl_ = new QLabel(QStringLiteral("-0:00"), this);
  remainDurationLbl_->setObjectName(QStringLiteral("oRemainDurationLbl"));
  remainDurationLbl_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  for (QLabel* label : {currentPosLbl_, remainDurationLbl_}) {
    label->setFont(ui::TypeScale::font(12));
    label->setMinimumWidth(44);
  }
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(currentPosLbl_);
  layout->addWidget(slider_, 1);
  layout->addWidget(remainDurationLbl_);

  // A drag the desktop cancels gets no release: it is called off as a cancelled touch is.
  dragCancel_ = new nowplaying::CancelledPress([this](QObject* o) { return o == slider_; }, [this] { cancelSeek(); },
                                               this);
  connect(slider_, &QSlider::sliderPressed, this, [this] {
    beginSeek();
    dragCancel_->begin(slider_);
  });
  connect(slider_, &QSlider::sliderMoved, this, [this] { seek(); });
  // A cancelled drag does not come through here: cancelTracking() lets the slider go with its
  // signals blocked.
  connect(slider_, &QSlider::sliderReleased, this, [this] {
    dragCancel_->end();
    endSeek();
  });
}

// The watch is a child object and outlives this class's members; ended here, it cannot call
// cancelSeek() on a view that is half gone.
MusicPlaySeekView::~MusicPlaySeekView() { dragCancel_->end(); }

void MusicPlaySeekView::active() {
  // Drops the earlier observers first, so calling active() twice does not handle each notification
  // twice.
  inactive();
  auto& center = platform::NotificationCenter::defaultCenter();
  // The drag and the hold end before the redraw, because with seeking_ set the thumb would not
  // move and with stopSeek_ set the position would only be stored as text.
  auto redraw = [this](const platform::Notification&) {
    endTracking();
    resetHold();
    updateSeekbarWithCurrentPosition(manager_.selectedMediaItemCurrentPosition(), false);
  };
  auto interaction = [this](const platform::Notification&) {
    endTracking();
    stopSeekCall_.cancelAll();
    updateSeekUserInteractionEnabled();
  };
  observers_.push_back(center.addObserver(MusicPlayManagerDidChangeSeekPositionNotification, nullptr,
                                          [this](const platform::Notification&) {
                                            // A paused player's report ends the hold at once.
                                            if (!manager_.isPlaying()) resetHold();
                                            updateSeekbarWithCurrentPosition(
                                                manager_.selectedMediaItemCurrentPosition(), false);
                                          }));
  for (const char* name : {MusicPlayManagerWillChangeMusicNotification, MusicPlayManagerDidChangeMusicNotification,
                           MusicPlayManagerDidFinishPlayingNotification, MusicPlayManagerDidFailToStartMusicNotification})
    observers_.push_back(center.addObserver(name, nullptr, redraw));
  for (const char* name : {MusicPlayManagerDidChangePlayOutputModeNotification,
                           MusicPlayManagerDidChangeLoadingNotification, MusicPlayManagerDidChangePlayingNotification})
    observers_.push_back(center.addObserver(name, nullptr, interaction));
  updateSeekbarWithCurrentPosition(manager_.selectedMediaItemCurrentPosition(), false);
  updateSeekUserInteractionEnabled();
}

void MusicPlaySeekView::inactive() { observers_.clear(); }

void MusicPlaySeekView::resetHold() {
  stopSeekCall_.cancelAll();
  stopSeek_ = false;
  stopSeekPositionStr_.reset();
}

void MusicPlaySeekView::endTracking() {
  // The drag ends with its tracking: a seek bar left "seeking" would never show a report again.
  dragCancel_->end();
  slider_->cancelTracking();
  seeking_ = false;
}

void MusicPlaySeekView::updateSeekbarWithCurrentPosition(double seconds, bool manualSeek) {
  const double whole = std::isfinite(seconds) ? std::floor(seconds) : 0.0;
  const std::string text = OVUtility::stringFromPlaybackSecond(whole);
  // During the hold only the report's text is kept. Afterwards a report with that same text is
  // taken as the late one and skipped, and the first different one moves the bar: if "1:05" came
  // during the hold, another "1:05" changes nothing and "1:06" is shown.
  if (stopSeek_) {
    stopSeekPositionStr_ = text;
    return;
  }
  if (stopSeekPositionStr_ && *stopSeekPositionStr_ == text) return;
  stopSeekPositionStr_.reset();
  const double duration = manager_.selectedMediaItemDuration();
  // The maximum goes in before the value, which setValueSeconds() clamps to it.
  slider_->setMaximumSeconds(duration);
  if (!seeking_ || manualSeek) slider_->setValueSeconds(seconds);
  // Reports during a drag get no further than the maximum; the labels then follow the thumb
  // through the manualSeek calls.
  if (seeking_ && !manualSeek) return;
  // A duration of 200.4 s at 65 s elapsed gives 135. With the thumb at the end, or a duration that
  // is not finite, it is 0.
  const double remaining =
      slider_->value() < slider_->maximum() && std::isfinite(duration) ? std::round(duration - whole) : 0.0;
  remainDurationLbl_->setText(QStringLiteral("-") + QString::fromStdString(OVUtility::stringFromPlaybackSecond(remaining)));
  currentPosLbl_->setText(QString::fromStdString(text));
}

void MusicPlaySeekView::seekTo(bool sendSeek, bool forceSeek) {
  if (!seeking_) return;
  const double dy = std::abs(double(slider_->touchMovePoint().y() - slider_->touchBeganPoint().y()));
  // The step in seconds by vertical distance in pixels: 10 at 0, 5 at 100, 1 from 180 on.
  double step = dy < 200 ? (1.0 - dy / 200.0) * 10.0 : 0.0;
  if (step < 1) step = 1;
  const double value = slider_->positionSeconds();
  const double low = std::max(currentSeekPosition_ - step, slider_->minimum() / 1000.0);
  const double high = std::min(currentSeekPosition_ + step, slider_->maximumSeconds());
  // The thumb has to travel a full step before the position changes: from 60 s with a step of 10,
  // 65 is within and 70 is not. The bounds stop at the ends of the track, so with a maximum of 64
  // s, 64 still gets through. The equality test covers a thumb resting at an end, where the strict
  // comparisons alone would seek again on each move.
  const bool within = (value > low && value < high) || value == currentSeekPosition_;
  bool seeked = false;
  if (!within) {
    currentSeekPosition_ = value;
    updateSeekbarWithCurrentPosition(currentSeekPosition_, true);
    if (sendSeek) {
      seeked = manager_.seekTo(currentSeekPosition_);
      soughtWhileDragged_ = true;
    }
  }
  // On release the exact position is sent even if it lies within a step, unless the block above
  // has just sent it and the manager returned true.
  if (forceSeek && !seeked) {
    currentSeekPosition_ = value;
    updateSeekbarWithCurrentPosition(currentSeekPosition_, true);
    manager_.seekTo(currentSeekPosition_);
    soughtWhileDragged_ = true;
  }
  // Puts the thumb back on the last accepted position, which makes the drag move in steps.
  if (within && !forceSeek) updateSeekbarWithCurrentPosition(currentSeekPosition_, true);
}

void MusicPlaySeekView::updateSeekUserInteractionEnabled() {
  const bool enabled =
      manager_.playOutputMode() != MusicPlayOutputModeRenderer && manager_.canSeek() && !manager_.isLoading();
  slider_->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void MusicPlaySeekView::beginSeek() {
  seeking_ = true;
  // The thumb and the player can stand apart, for instance when a new drag begins during the hold
  // of the last one. Steps are counted from the thumb's place, while a cancelled drag returns to
  // the player's.
  currentSeekPosition_ = slider_->valueSeconds();
  pressPosition_ = manager_.selectedMediaItemCurrentPosition();
  soughtWhileDragged_ = false;
  resetHold();
}

void MusicPlaySeekView::seek() {
  const int64_t mode = manager_.playOutputMode();
  // Only a local song is sought while it is dragged. For a network source or the renderer just the
  // bar moves, and endSeek() sends the position. In another output mode a move does nothing.
  if (mode == MusicPlayOutputModeDevice)
    seekTo(!manager_.isNetworkPlaying(), false);
  else if (mode == MusicPlayOutputModeRenderer)
    seekTo(false, false);
}

void MusicPlaySeekView::endSeek() {
  // A local song has followed the drag already, so its release sends nothing more.
  if (manager_.playOutputMode() == MusicPlayOutputModeRenderer ||
      (manager_.playOutputMode() == MusicPlayOutputModeDevice && manager_.isNetworkPlaying()))
    seekTo(true, true);
  stopSeekCall_.cancelAll();
  stopSeekCall_.schedule(std::chrono::milliseconds(kStopSeekMs), [this] { finishStopSeek(); });
  // The flags change after seekTo(), which returns at once when seeking_ is false and could not
  // move the bar with stopSeek_ set.
  stopSeek_ = true;
  seeking_ = false;
}

void MusicPlaySeekView::cancelSeek() {
  // Taken before the flags are cleared below. They must be clear by the last line, or the bar
  // would not take the player's position.
  const bool sought = seeking_ && soughtWhileDragged_;
  // The slider lets go of the pointer; its late release, if one comes, is ignored.
  dragCancel_->end();
  slider_->cancelTracking();
  stopSeekCall_.cancelAll();
  stopSeekPositionStr_.reset();
  stopSeek_ = false;
  seeking_ = false;
  soughtWhileDragged_ = false;
  // A local song followed the thumb as it moved: calling the drag off takes it back to where the
  // press began, as a network source that seeks only on release never left it.
  if (sought) manager_.seekTo(pressPosition_);
  // The thumb leaves a place the player was not sent to (a network source seeks only on
  // release); paused, no report would come to put it back.
  updateSeekbarWithCurrentPosition(manager_.selectedMediaItemCurrentPosition(), false);
}

// Reached by a click off the thumb, so the steps of a drag do not apply. The bar is redrawn from
// the position the manager then gives, unless a hold is running.
void MusicPlaySeekView::musicPlaySliderDidChangeValue(MusicPlaySlider&, double value) {
  manager_.seekTo(value);
  updateSeekbarWithCurrentPosition(manager_.selectedMediaItemCurrentPosition(), false);
}
