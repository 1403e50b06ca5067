// The rate meter and the song rows' playing mark on screen, fed by the play controller's
// analysis reports: the rate meter shows for reports without a spectrum (and hides for a
// spectrum), animating every 0.05 s while playing; the playing mark takes new random heights at
// each report while shown and falls back between them.
#pragma once

#include <QColor>
#include <QFont>
#include <QPolygonF>
#include <QRectF>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/NotificationCenter.h"
#include "screens/meters/RateMeterModel.h"

class MusicPlayManager;

namespace meters {

// The rate meter's caption above its gauge: the mode ("DoP", "PCM"), then the signal's path as
// two names with a filled arrow between them. Places are the caption's own, from its top-left.
struct RateMeterCaption {
  QFont font;
  QString mode, from, to;  // each may be empty; the path has both ends or none
  QRectF modeRect, fromRect, toRect;
  QPolygonF arrow;
  QSizeF size;
  bool empty() const { return mode.isEmpty() && from.isEmpty(); }
};
// The caption of `model` in a view `viewWidth` wide, at most `maxWidth` wide: a path too long
// for it gives up the end of its longer name (an ellipsis in its place).
RateMeterCaption rateMeterCaption(const RateMeterModel& model, double viewWidth, double maxWidth,
                                  const std::string& deviceModel, const std::string& storageName);

class RateMeterView : public QWidget {
  Q_OBJECT
 public:
  explicit RateMeterView(bool wide, QWidget* parent = nullptr);
  RateMeterModel& model() { return model_; }
  bool isTimerActive() const { return timer_.isActive(); }
  void analizeDataUpdateNotification(const platform::Notification& notification);
  void musicPlayManagerDidChangePlaying(bool playing);
  // The controller whose playing state stops and restarts the animation (its pause and resume).
  void setPlayManager(MusicPlayManager* manager);
  // The names the caption's path gives this computer's output and the Wi-Fi storage.
  void setPathNames(const std::string& deviceModel, const std::string& storageName);
  // The colour around the view, which the caption above the gauge stands on (dark unless told).
  void setGround(const QColor& ground);
  RateMeterCaption caption() const;
  // Where the caption stands in the view.
  QRectF captionRect() const;
  // Held back by its owner (music playing to no sound card, a note in its place): hidden, and
  // no report shows it again until it is let go.
  void setWithheld(bool withheld);
  bool isWithheld() const { return withheld_; }
  // No lit squares, still: the rates shown were another song's.
  void clear();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  RateMeterModel model_;
  bool withheld_ = false;
  QTimer timer_;
  MusicPlayManager* manager_ = nullptr;
  std::string deviceModel_, storageName_;
  QColor ground_;
  platform::ObserverToken analysisObserver_;
  platform::ObserverToken playingObserver_;
};

class SongWaveformView : public QWidget {
  Q_OBJECT
 public:
  using Random = std::function<uint32_t()>;  // 0 ... 2^31 − 1
  using Clock = std::function<double()>;     // seconds
  explicit SongWaveformView(QWidget* parent = nullptr);
  // The bars and the rest lines alike.
  static inline const QColor kBarColor{0, 131, 255};
  // The "bg" gauge's pixel size; the bars are laid out on it.
  static constexpr QSize kGaugePixelSize{120, 140};
  struct Layout {
    QRectF gauge;  // where "bg" is drawn
    double gaugeHeight = 0;
    double slot = 0;    // one band's room; a bar is half of it
    double firstX = 0;  // the first bar's left edge
  };
  static Layout layout(QSizeF size, bool wide);
  SongWaveformModel& model() { return model_; }
  void setRandom(Random random) { random_ = std::move(random); }
  void setClock(Clock clock) { clock_ = std::move(clock); }
  bool isTimerActive() const { return timer_.isActive(); }
  void analizeDataUpdateNotification();
  void fire();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  SongWaveformModel model_;
  QTimer timer_;
  Random random_;
  Clock clock_;
  double prevDrawTime_ = -1;
  platform::ObserverToken observer_;
};

}  // namespace meters
