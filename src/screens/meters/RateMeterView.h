// The rate meter and the song rows' playing mark on screen, fed by the play controller's
// analysis reports: the rate meter shows for reports without a spectrum (and hides for a
// spectrum), animating every 0.05 s while playing; the playing mark takes new random heights at
// each report while shown and falls back between them.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/NotificationCenter.h"
#include "screens/meters/RateMeterModel.h"

namespace meters {

class RateMeterView : public QWidget {
  Q_OBJECT
 public:
  explicit RateMeterView(bool wide, QWidget* parent = nullptr);
  RateMeterModel& model() { return model_; }
  bool isTimerActive() const { return timer_.isActive(); }
  void analizeDataUpdateNotification(const platform::Notification& notification);
  void musicPlayManagerDidChangePlaying(bool playing);
  // Held back by its owner (music playing to no sound card, a note in its place): hidden, and
  // no report shows it again until it is let go.
  void setWithheld(bool withheld);
  bool isWithheld() const { return withheld_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  RateMeterModel model_;
  bool withheld_ = false;
  QTimer timer_;
  platform::ObserverToken analysisObserver_;
};

class SongWaveformView : public QWidget {
  Q_OBJECT
 public:
  using Random = std::function<uint32_t()>;  // 0 ... 2^31 − 1
  using Clock = std::function<double()>;     // seconds
  explicit SongWaveformView(QWidget* parent = nullptr);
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
