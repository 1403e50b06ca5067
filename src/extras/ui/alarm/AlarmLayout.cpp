/*
 * Pure calculations for the alarm screens: numbers, records and view sizes go in, and texts, pixel
 * positions and yes-or-no answers come out. Nothing is kept between calls, so the functions need
 * no order. Positions are worked out in doubles and rounded at the end, while the picker's row
 * texts go through the model's own row count and minute step.
 */
#include "extras/ui/alarm/AlarmLayout.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace alarmui {

QString alarmTimeText(int64_t hour, int64_t minute) {
  return QString::asprintf("%lld:%02lld", static_cast<long long>(hour), static_cast<long long>(minute));
}

QString offTimerTimeText(int64_t hour, int64_t minute) {
  return QString::asprintf("%02lld:%02lld", static_cast<long long>(hour), static_cast<long long>(minute));
}

// Rounding up keeps the last second on show until it has fully passed: 0.2 gives 00:00:01, and
// 3661.2 becomes 3662, so 01:01:02. Zero and negative input give 00:00:00.
QString countdownText(double remainingSeconds) {
  const int64_t r = remainingSeconds > 0 ? static_cast<int64_t>(std::ceil(remainingSeconds)) : 0;
  const int64_t hours = r / 3600;
  const int64_t minutes = (r - hours * 3600) / 60;
  const int64_t seconds = r - hours * 3600 - minutes * 60;
  return QString::asprintf("%02d:%02d:%02d", static_cast<int>(hours), static_cast<int>(minutes),
                           static_cast<int>(seconds));
}

std::pair<int, int> hourMinuteOf(AlarmClock::TimePoint date, const std::string& zoneId) {
  std::unique_ptr<icu::TimeZone> zone(zoneId.empty() ? icu::TimeZone::detectHostTimeZone()
                                                     : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
  UErrorCode status = U_ZERO_ERROR;
  // The calendar adopts the zone, hence release(): the unique_ptr must not delete it as well.
  icu::GregorianCalendar calendar(zone.release(), status);
  calendar.setTime(static_cast<UDate>(
                       std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count()),
                   status);
  return {calendar.get(UCAL_HOUR_OF_DAY, status), calendar.get(UCAL_MINUTE, status)};
}

// An enabled alarm with any other device type doesn't count, but an enabled off timer is enough by
// itself. A missing record counts as off.
bool isStartEnabled(const std::optional<AlarmItemData>& alarm, const std::optional<OffTimerItemData>& offTimer) {
  const bool alarmReady = alarm && alarm->enabled() && (alarm->deviceType() == 0 || alarm->deviceType() == 1);
  return alarmReady || (offTimer && offTimer->enabled());
}

ManageButtons manageButtons(double width, double startButtonWidth, bool paused) {
  if (paused) {
    // Both buttons get the same inset from their own edge: width 320 with a button of 100 gives
    // (160 - 100) * 0.57 = 34.2, so 34. Unpaused, the lone button is centred at 110.
    const int side = static_cast<int>(std::lround((width * 0.5 - startButtonWidth) * 0.57));
    return {side, side};
  }
  return {static_cast<int>(std::lround((width - startButtonWidth) * 0.5)), std::nullopt};
}

int AlarmPickerModel::numberOfRows(int component) const {
  switch (component) {
    case 0: return 24;
    case 2: return alarmMode ? 60 : 12;
    case 1:
    case 3: return 1;
    default: return 0;
  }
}

QString AlarmPickerModel::rowText(int row, int component) const {
  // This check also turns away unknown components, whose row count is 0.
  if (row < 0 || row >= numberOfRows(component)) return {};
  if (component == 0) return QString::number(row);
  if (component == 2) return QString::asprintf("%02d", static_cast<int>(minuteForRow(row)));
  return {};
}

AlarmScreenGeometry alarmScreenGeometry(double width, double height, bool isPad, bool bothShown,
                                        const AlarmScreenBase& base) {
  const double scale = isPad ? 1.5 : std::min(width, height) / 320.0;
  const auto r = [](double v) { return static_cast<int>(std::lround(v)); };
  AlarmScreenGeometry g{};
  g.scale = scale;
  g.alarmViewWidth = r(scale * base.alarmViewWidth);
  g.alarmTimeLblTop = r(scale * base.alarmTimeLblTop);
  g.alarmTimeFontSize = r(scale * base.alarmTimeLblFontSize);
  g.slideLockViewBottom = r(scale * base.slideLockViewBottom);
  g.slideLockViewHeight = r(scale * base.slideLockViewHeight);
  g.slideLockViewLeft = r(scale * base.slideLockViewLeft);
  g.slideLockFontSize = r(scale * base.slideLockLblFontSize);
  // With both blocks shown, each is placed within its half, slightly towards the middle. At scale
  // 1 and width 320, the left is (160 - 150) * 0.57, so 6; a single block is centred at 85.
  const double factor = bothShown ? 0.57 : 0.5;
  const double span = bothShown ? width / 2 : width;
  g.alarmViewLeft = r((span - g.alarmViewWidth) * factor);
  g.blocksTop = r((height - g.slideLockViewHeight - g.slideLockViewBottom) * 0.33);
  return g;
}

// Rightward drags drop the fraction (10.9 gives 10); leftward ones resist (-10 gives -3).
int slideOffset(double dx) { return dx >= 0 ? static_cast<int>(dx) : static_cast<int>(std::lround(dx / 3)); }

double unlockThreshold(double width, double height, bool isPad) {
  return std::min(width, height) * 0.5 * (isPad ? 0.5 : 0.8);
}

}  // namespace alarmui
