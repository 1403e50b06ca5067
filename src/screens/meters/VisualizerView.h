// The spectrum visualiser on screen: it takes the play controller's analysis updates while it
// is shown, redraws every 0.1 s while bars move (stopping once nothing shows), and paints the
// model's bars over a gauge of its own drawing. Time comes from a clock a test can replace.
#pragma once

#include <QColor>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/NotificationCenter.h"
#include "screens/meters/VisualizerModel.h"

class MusicPlayManager;
class QFont;

namespace meters {

class VisualizerView : public QWidget {
  Q_OBJECT
 public:
  // The gauge's proportions (its artwork's pixels).
  static constexpr double kGaugePixelWidth = 750;
  static constexpr double kGaugePixelHeight = 300;
  static constexpr int kFrameMs = 100;
  using Clock = std::function<double()>;  // seconds

  explicit VisualizerView(bool wide, QWidget* parent = nullptr);

  VisualizerModel& model() { return model_; }
  void setClock(Clock clock) { clock_ = std::move(clock); }
  bool isTimerActive() const { return timer_.isActive(); }
  // One redraw step (the timer's): the bars fall by the time since the last one.
  void fire();
  void analizeDataUpdateNotification(const platform::Notification& notification);
  // Held back by its owner (music playing to no sound card, a note in its place): hidden, and
  // no report shows it again until it is let go.
  void setWithheld(bool withheld);
  // Empty and still: the levels shown were another song's.
  void clear();
  bool isWithheld() const { return withheld_; }
  // The controller whose output is asked at each redraw whether DSD plays converted to PCM,
  // which the "PCM" badge over the gauge tells; without one there is no badge. Once it no
  // longer plays (stopped or paused) the bars are cleared.
  void setPlayManager(MusicPlayManager* manager);
  bool showsPCMBadge() const;
  // The colour around the view, which the badge above the gauge stands on (dark unless told).
  void setGround(const QColor& ground) { ground_ = ground; update(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void stopTimer();
  double now() const;

  VisualizerModel model_;
  QTimer timer_;
  Clock clock_;
  double prevDrawTime_ = -1;
  bool withheld_ = false;
  MusicPlayManager* manager_ = nullptr;
  QColor ground_;
  platform::ObserverToken observer_;
  platform::ObserverToken playingObserver_;
};

// Paints the bars of a model over the gauge into `rect`, with the "PCM" badge when asked, in
// the colour that reads on `ground` (the colour around the view; invalid: dark).
void paintVisualizer(class QPainter& painter, const QRectF& rect, const VisualizerModel& model, bool pcmBadge = false,
                     const QColor& ground = QColor());
// The badge's font and place in a view of `size`: at the gauge's top-left corner, above it
// where the view leaves room, else just inside it.
QFont pcmBadgeFont(double viewWidth);
QRectF pcmBadgeRect(const QSizeF& size, bool wide);
// The gauge in a view of `size`: the view's width, centred in its height.
QRectF gaugeRect(const QSizeF& size);
// What a meter's area gives beyond the gauge's height, above it and again below: the badge's or
// caption's line at its least size, with a little margin.
inline constexpr int kCaptionRoom = 14;
// Where a meter goes in `room`: the widest gauge that leaves the badge's (or the rate meter's
// caption's) height free above it and, centred, below it; as tall as the room, centred in it.
QRect meterRect(const QRect& room);

}  // namespace meters
