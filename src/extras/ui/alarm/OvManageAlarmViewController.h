// The alarm management screen: the alarm and the off timer, each with its switch, icon and time
// (a click on the time opens its edit screen), the start button and, while the manager is
// paused, the resume button. Both records are read from the preferences at every appearance
// (with the defaults 7:00 and 00:05, both off, when none is stored) and every change is stored
// at once. Starting or resuming presents the alarm screen over the whole window.
#pragma once

#include <optional>

#include "extras/alarm/AlarmItemData.h"
#include "extras/alarm/OffTimerItemData.h"
#include "extras/ui/alarm/AlarmViewController.h"
#include "library/model/BaseMediaQuery.h"
#include "shell/list/OvTableViewController.h"

class AlarmManager;
class HighlightedEffectButton;
class QLabel;
class QPushButton;
class QScrollArea;

namespace settingsui {
class SettingSwitchButton;
}

namespace alarmui {

class OvManageAlarmViewController final : public shell::OvTableViewController, public AlarmViewControllerDelegate {
  Q_OBJECT
 public:
  static constexpr int kStartButtonWidth = 140;

  explicit OvManageAlarmViewController(AlarmManager* manager = nullptr, QWidget* parent = nullptr);

  const std::optional<AlarmItemData>& alarmItem() const { return alarmItem_; }
  const std::optional<OffTimerItemData>& offTimerItem() const { return offTimerItem_; }

  void updateView();
  void updateLayout();
  void showAlarmView();
  // The switches' action: which switch, and its new state.
  void switchDidChangeValue(bool alarmSwitch, bool on);
  void buttonDidStart();
  void buttonDidResume();
  void buttonDidEdit(bool alarm);

  int numberOfSections() const override { return 0; }
  int numberOfRows(int) const override { return 0; }

  void alarmViewControllerWillUnlock(AlarmViewController& view) override;
  void alarmViewControllerDidUnlock(AlarmViewController& view) override;

  settingsui::SettingSwitchButton* oAlarmSwitch() const { return alarmSwitch_; }
  settingsui::SettingSwitchButton* oTimerSwitch() const { return timerSwitch_; }
  QLabel* oAlarmIconIV() const { return alarmIcon_; }
  QLabel* oTimerIconIV() const { return timerIcon_; }
  QLabel* oAlarmTimeLbl() const { return alarmTimeLbl_; }
  QLabel* oTimerTimeLbl() const { return timerTimeLbl_; }
  HighlightedEffectButton* oAlarmSetTimeBtn() const { return alarmSetTimeBtn_; }
  HighlightedEffectButton* oTimerSetTimeBtn() const { return timerSetTimeBtn_; }
  QPushButton* oStartBtn() const { return startBtn_; }
  QPushButton* oResumeBtn() const { return resumeBtn_; }
  QScrollArea* oScrollView() const { return scrollView_; }
  // The icon names the rows show ("btn_alarm_on" …).
  const QString& alarmIconName() const { return alarmIconName_; }
  const QString& timerIconName() const { return timerIconName_; }
  // The alarm screen presented now, if any.
  AlarmViewController* alarmView() const { return alarmView_; }

 protected:
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // No rows: the table stays hidden and says nothing; the screen's own widgets fill it.
  bool isEmptyDataSource() const override { return true; }
  QString emptyString() const override { return {}; }
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own

 private:
  QWidget* makeRow(bool alarm);
  AlarmManager& manager() const;

  AlarmManager* manager_;
  std::optional<AlarmItemData> alarmItem_;
  std::optional<OffTimerItemData> offTimerItem_;
  QScrollArea* scrollView_ = nullptr;
  QWidget* buttonsRow_ = nullptr;
  settingsui::SettingSwitchButton* alarmSwitch_ = nullptr;
  settingsui::SettingSwitchButton* timerSwitch_ = nullptr;
  QLabel* alarmIcon_ = nullptr;
  QLabel* timerIcon_ = nullptr;
  QLabel* alarmTimeLbl_ = nullptr;
  QLabel* timerTimeLbl_ = nullptr;
  HighlightedEffectButton* alarmSetTimeBtn_ = nullptr;
  HighlightedEffectButton* timerSetTimeBtn_ = nullptr;
  QPushButton* startBtn_ = nullptr;
  QPushButton* resumeBtn_ = nullptr;
  QString alarmIconName_;
  QString timerIconName_;
  QPointer<AlarmViewController> alarmView_;
};

}  // namespace alarmui
