// What the alarm screens compute, apart from their widgets: the texts of the times, when the
// start button is enabled, where the start and resume buttons stand, the picker's rows, and the
// alarm screen's scaled layout and slide-to-unlock rule.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "extras/alarm/AlarmClock.h"
#include "extras/alarm/AlarmItemData.h"
#include "extras/alarm/OffTimerItemData.h"

namespace alarmui {

// "%zd:%02zd" of the alarm's hour and minute ("7:00").
QString alarmTimeText(int64_t hour, int64_t minute);
// "%02zd:%02zd" of the off timer's hours and minutes ("00:05").
QString offTimerTimeText(int64_t hour, int64_t minute);
// The countdown: the remaining seconds rounded up to a whole second as "%02d:%02d:%02d".
QString countdownText(double remainingSeconds);
// The hour and minute a date shows in a time zone (empty: the system's).
std::pair<int, int> hourMinuteOf(AlarmClock::TimePoint date, const std::string& zoneId);

// The start button is enabled when the alarm is on with a song source it can play from (the
// Music folder or the imported files), or the off timer is on.
bool isStartEnabled(const std::optional<AlarmItemData>& alarm, const std::optional<OffTimerItemData>& offTimer);

// Where the start and resume buttons stand in a row `width` wide: the start button's left
// edge, and while paused the resume button's distance from the right edge.
struct ManageButtons {
  int startLeft;
  std::optional<int> resumeRight;
};
ManageButtons manageButtons(double width, double startButtonWidth, bool paused);

// The edit screen's picker: 0 hours, 1 the hour unit, 2 minutes (every minute for the alarm,
// every fifth for the off timer), 3 the minute unit.
struct AlarmPickerModel {
  bool alarmMode = true;
  static constexpr int kComponents = 4;
  static constexpr int kRowHeight = 43;
  static constexpr int kNumberWidth = 50;
  int numberOfRows(int component) const;
  // The number rows' texts ("%zd" hours, "%02zd" minutes); empty for the unit components.
  QString rowText(int row, int component) const;
  // The row showing a record's hour (component 0) or minute (component 2).
  int rowForHour(int64_t hour) const { return static_cast<int>(hour); }
  int rowForMinute(int64_t minute) const { return static_cast<int>(alarmMode ? minute : minute / 5); }
  int64_t minuteForRow(int row) const { return alarmMode ? row : row * 5; }
};

// The alarm screen's geometry for a view of `width` × `height` (its sides in the current
// orientation).
struct AlarmScreenBase {
  double alarmViewWidth = 150;
  double alarmTimeLblTop = 8;
  double alarmTimeLblFontSize = 28;
  double slideLockViewBottom = 30;
  double slideLockViewHeight = 50;
  double slideLockViewLeft = 20;
  double slideLockLblFontSize = 18;
};
struct AlarmScreenGeometry {
  double scale;
  int alarmViewWidth;
  int alarmTimeLblTop;
  int alarmTimeFontSize;
  int slideLockViewBottom;
  int slideLockViewHeight;
  int slideLockViewLeft;
  int slideLockFontSize;
  int alarmViewLeft;     // and the countdown block's right
  int blocksTop;
};
AlarmScreenGeometry alarmScreenGeometry(double width, double height, bool isPad, bool bothShown,
                                        const AlarmScreenBase& base = {});

// The sliding content's offset for a drag of `dx` (leftward drags move a third, rounded).
int slideOffset(double dx);
// How far the content must slide to unlock: half the shorter side × 0.8 (× 0.5 on a tablet).
double unlockThreshold(double width, double height, bool isPad);

}  // namespace alarmui
