/*
 * Works out when an alarm record next sounds and moves the record between its database row, its
 * keyed archive and the preferences. Reading back is all or nothing: a single bad property gives
 * no record. The date is computed with an ICU calendar in the requested zone, so it follows that
 * zone's clock changes.
 */
#include "extras/alarm/AlarmItemData.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <memory>

#include "extras/alarm/AlarmRecordValues.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/KeyedArchive.h"

using platform::Dictionary;
using platform::KeyedArchive;
using platform::Value;

AlarmItemData::TimePoint AlarmItemData::alarmDate(TimePoint now, const std::string& zoneId) const {
  // ICU answers an unknown zone name with a zone that behaves as GMT, not with an error, so a
  // misspelt `zoneId` shifts the alarm instead of failing.
  std::unique_ptr<icu::TimeZone> zone(zoneId.empty() ? icu::TimeZone::detectHostTimeZone()
                                                     : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(zone.release(), status);  // adopts the zone
  // A time the clock shows twice sounds the first time; one it skips, as much later as it jumps.
  calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  // With clocks going from 02:00 to 03:00, an alarm at 02:30 sounds at 03:30 that day.
  calendar.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
  const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  calendar.setTime(static_cast<UDate>(nowMs), status);
  const int32_t nowHour = calendar.get(UCAL_HOUR_OF_DAY, status);
  const int32_t nowMinute = calendar.get(UCAL_MINUTE, status);
  // A calendar day rather than 86,400 s: on a 23- or 25-hour day the seconds would land on the
  // wrong date (a day late, or in the past).
  if (hour_ < nowHour || (hour_ == nowHour && minute_ <= nowMinute)) calendar.add(UCAL_DATE, 1, status);
  // The day is settled first, then the time is set on it. At 07:30:20 an alarm for 07:30 has
  // already moved to tomorrow, because the minutes are equal; one for 07:31 stays today, at
  // 07:31:00.
  calendar.set(UCAL_HOUR_OF_DAY, static_cast<int32_t>(hour_));
  calendar.set(UCAL_MINUTE, static_cast<int32_t>(minute_));
  calendar.set(UCAL_SECOND, 0);
  calendar.set(UCAL_MILLISECOND, 0);
  const UDate date = calendar.getTime(status);
  // ICU calls do nothing once the status has failed, so this one check covers all the steps that
  // take it.
  if (U_FAILURE(status)) return now;
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
      std::chrono::milliseconds(static_cast<int64_t>(date))));
}

bool AlarmItemData::updateFromDataRow(sqlite3_stmt* stmt) {
  itemId_ = columnIntWithStmt(stmt, "id");
  hour_ = columnIntWithStmt(stmt, "hour");
  minute_ = columnIntWithStmt(stmt, "minute");
  deviceType_ = columnIntWithStmt(stmt, "deviceType");
  // The id is unsigned here but a signed 64-bit column in the database; the cast keeps its bits.
  songId_ = static_cast<uint64_t>(columnInt64WithStmt(stmt, "songId"));
  return true;
}

Value AlarmItemData::archiveObject() const {
  return KeyedArchive::object(kClassName, Dictionary{{NSCodingKeyHour, Value(hour_)},
                                                     {NSCodingKeyMin, Value(minute_)},
                                                     {NSCodingKeyDeviceType, Value(deviceType_)},
                                                     {NSCodingKeySongId, Value(songId_)},
                                                     {NSCodingKeyEnabled, Value(enabled_)}});
}

// The item id is not archived, so a record read back has id 0; equality ignores the id too. Hour
// must lie in 0 to 23 and minute in 0 to 59, while device type and song id may be any 64-bit
// integer.
std::optional<AlarmItemData> AlarmItemData::fromArchiveObject(const Value& value) {
  if (!KeyedArchive::isObjectOf(value, kClassName)) return std::nullopt;
  const Dictionary& properties = value.dictionaryValue();
  const auto hour = alarmrecord::integer(properties, NSCodingKeyHour, 0, 23);
  const auto minute = alarmrecord::integer(properties, NSCodingKeyMin, 0, 59);
  const auto deviceType = alarmrecord::integer(properties, NSCodingKeyDeviceType, INT64_MIN, INT64_MAX);
  const auto songId = alarmrecord::integer(properties, NSCodingKeySongId, INT64_MIN, INT64_MAX);
  const auto enabled = alarmrecord::boolean(properties, NSCodingKeyEnabled);
  if (!hour || !minute || !deviceType || !songId || !enabled) return std::nullopt;
  return AlarmItemData(*hour, *minute, *deviceType, static_cast<uint64_t>(*songId), *enabled);
}

std::optional<AlarmItemData> AlarmItemData::stored(const PreferenceManager& prefs) {
  return fromArchiveObject(prefs.alarmItem());
}

void AlarmItemData::store(PreferenceManager& prefs, const std::optional<AlarmItemData>& item) {
  prefs.setAlarmItem(item ? item->archiveObject() : Value());
}
