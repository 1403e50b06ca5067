// The full-window alarm screen shown while the alarm and the off timer run: the alarm's time,
// the off timer counting down every tenth of a second, a slide-to-unlock bar and a stop button
// for a mouse. It closes by the slide, the button or Escape, by the off timer ending while no alarm is armed or sounding, or when
// the window goes to the background, leaving a desktop notification. Its delegate (the
// management screen) pauses or stops the manager and dismisses it.
#pragma once

#include <QPoint>
#include <vector>

#include "extras/ui/alarm/AlarmLayout.h"
#include "platform/NotificationCenter.h"
#include "ui/kit/Scheduler.h"
#include "ui/kit/Screen.h"

class AlarmManager;
class QLabel;
class QGraphicsOpacityEffect;

namespace alarmui {

class AlarmViewController;

class AlarmViewControllerDelegate {
 public:
  virtual ~AlarmViewControllerDelegate() = default;
  virtual void alarmViewControllerWillUnlock(AlarmViewController&) {}
  virtual void alarmViewControllerDidUnlock(AlarmViewController&) {}
};

class AlarmViewController final : public ui::Screen {
  Q_OBJECT
 public:
  static constexpr int kCountdownIntervalMs = 100;
  static constexpr int kAnimationMs = 300;
  // Linux tells no program of a time-zone change: the alarm's time is rendered again this often.
  static constexpr int kTimeZoneCheckMs = 1000;

  explicit AlarmViewController(AlarmManager& manager, ui::Scheduler* scheduler = nullptr, QWidget* parent = nullptr);
  ~AlarmViewController() override;

  AlarmViewControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(AlarmViewControllerDelegate* delegate) { delegate_ = delegate; }

  void updateAlarm();
  void updateOffTimer();
  void fireOffTimer();
  void stopOffTimer();
  bool finishOffTimer();
  void delegateWillUnlock();
  void delegateDidUnlock();
  void alarmManagerDidFireOffTimer();
  void alarmManagerDidPause();
  void systemTimeZoneDidChange() { updateAlarm(); }

  // The slide, in the view's coordinates.
  void touchBegan(QPoint point);
  void touchMoved(QPoint point);
  void touchEnded(QPoint point);
  void touchCancelled();

  QWidget* oContentsView() const { return contents_; }
  QWidget* oAlarmView() const { return alarmView_; }
  QWidget* oOffTimerView() const { return offTimerView_; }
  QLabel* oAlarmTimeLbl() const { return alarmTimeLbl_; }
  QLabel* oOffTimerTimeLbl() const { return offTimerTimeLbl_; }
  QLabel* oSlideLockLbl() const { return slideLockLbl_; }
  QWidget* oSlideLockView() const { return slideLockView_; }
  // The sliding content's horizontal offset and the dark background's opacity.
  int subContentsViewLeft() const { return subContentsLeft_; }
  double backgroundOpacity() const { return backgroundOpacity_; }
  bool isCountdownRunning() const { return countdown_.isPending(); }
  bool isAlarmShown() const { return alarmShown_; }
  bool isOffTimerShown() const { return offTimerShown_; }

 protected:
  void willAppear(bool animated) override;
  void didAppear(bool animated) override;
  void willDisappear(bool animated) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void layoutSubviews();
  void scheduleCountdown();
  void scheduleTimeZoneCheck();
  void unlock();
  void setSubContentsLeft(int left);
  void animateBackground(double to, std::function<void()> done);

  AlarmManager& manager_;
  ui::Scheduler* scheduler_;
  AlarmViewControllerDelegate* delegate_ = nullptr;
  QPoint touchBeginPoint_;
  bool touching_ = false;
  bool unlocking_ = false;
  bool alarmShown_ = false;
  bool offTimerShown_ = false;
  int subContentsLeft_ = 0;
  double backgroundOpacity_ = 1;
  QWidget* contents_;
  QWidget* slider_;
  QWidget* alarmView_;
  QWidget* offTimerView_;
  QLabel* alarmCaption_;
  QLabel* offTimerCaption_;
  QLabel* alarmTimeLbl_;
  QLabel* offTimerTimeLbl_;
  QWidget* slideLockView_;
  QLabel* slideLockLbl_;
  QGraphicsOpacityEffect* fade_;
  ui::DelayedCall countdown_;
  ui::DelayedCall zoneCheck_;
  std::vector<platform::ObserverToken> observers_;
};

}  // namespace alarmui
