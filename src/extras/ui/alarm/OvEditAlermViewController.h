// The edit screen of one record, the alarm or the off timer as its filter says: a time picker
// (hours and minutes; every fifth minute for the off timer) and, for the alarm, the song row,
// which opens the library in its alarm-song mode over the window. Every choice is stored at once.
#pragma once

#include <optional>

#include "extras/alarm/AlarmItemData.h"
#include "extras/alarm/OffTimerItemData.h"
#include "extras/alarm/SelectAlermMusic.h"
#include "platform/NotificationCenter.h"
#include "library/model/BaseMediaQuery.h"
#include "shell/list/OvTableViewController.h"

class HighlightedEffectButton;
class QLabel;
class ScrollInsideScrollView;
class TickerLabel;

namespace alarmui {

class AlarmTimePicker;

class OvEditAlermViewController final : public shell::OvTableViewController, public SelectAlermMusicDelegate {
  Q_OBJECT
 public:
  // The song a record names, from its library (0 the Music folder, 1 the imported files).
  using SongLoader = std::function<std::shared_ptr<BaseMediaItem>(int64_t deviceType, uint64_t songId)>;

  explicit OvEditAlermViewController(QWidget* parent = nullptr);
  ~OvEditAlermViewController() override;

  void setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) override;
  bool alarmMode() const { return alarmMode_; }
  const std::optional<AlarmItemData>& alarmItem() const { return alarmItem_; }
  const std::optional<OffTimerItemData>& offTimerItem() const { return offTimerItem_; }
  void setSongLoader(SongLoader loader) { songLoader_ = std::move(loader); }

  void updateView();
  void updateMusicView();
  QString unitHourString() const;
  QString unitMinuteString() const;
  // The song row's action.
  void selectMusic();
  void selectAlermMusic(SelectAlermMusic& sender, const std::shared_ptr<BaseMediaItem>& item) override;
  // The picker's choice.
  void pickerDidSelectRow(int row, int component);

  int numberOfSections() const override { return 0; }
  int numberOfRows(int) const override { return 0; }

  QLabel* oMusicTitleLbl() const { return musicTitleLbl_; }
  TickerLabel* oMusicLbl() const { return musicLbl_; }
  HighlightedEffectButton* oMusicSelectBtn() const { return musicSelectBtn_; }
  QWidget* oMusicView() const { return musicView_; }
  AlarmTimePicker* oPickerView() const { return picker_; }
  ScrollInsideScrollView* oScrollView() const { return scrollView_; }

 protected:
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void willDisappear(bool animated) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // No rows: the table stays hidden and says nothing; the screen's own widgets fill it.
  bool isEmptyDataSource() const override { return true; }
  QString emptyString() const override { return {}; }
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own

 private:
  void storeRecord();

  bool alarmMode_ = false;
  std::optional<AlarmItemData> alarmItem_;
  std::optional<OffTimerItemData> offTimerItem_;
  SongLoader songLoader_;
  QLabel* musicTitleLbl_ = nullptr;
  TickerLabel* musicLbl_ = nullptr;
  HighlightedEffectButton* musicSelectBtn_ = nullptr;
  QWidget* musicView_ = nullptr;
  AlarmTimePicker* picker_ = nullptr;
  ScrollInsideScrollView* scrollView_ = nullptr;
  // The song chooser this screen presented while it waits for its answer; compared only.
  QObject* chooser_ = nullptr;
  platform::ObserverToken activeObserver_;
};

}  // namespace alarmui
