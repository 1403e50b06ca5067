// The alarm record: a time of day, the song to play (its library source and its id there) and
// whether the alarm is on. Kept in the preferences as a keyed archive of class "AlarmItemData"
// whose properties are the "NSCodingKey…" keys below; a stored record that does not read as
// one (wrong class, missing keys, values out of range) reads as none.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "library/db/DatabaseObjectRoot.h"
#include "platform/Value.h"

class PreferenceManager;

class AlarmItemData : public DatabaseObjectRoot {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  static constexpr const char* kClassName = "AlarmItemData";
  static constexpr const char* NSCodingKeyHour = "NSCodingKeyHour";
  static constexpr const char* NSCodingKeyMin = "NSCodingKeyMin";
  static constexpr const char* NSCodingKeyDeviceType = "NSCodingKeyDeviceType";
  static constexpr const char* NSCodingKeySongId = "NSCodingKeySongId";
  static constexpr const char* NSCodingKeyEnabled = "NSCodingKeyEnabled";

  AlarmItemData() = default;
  AlarmItemData(int64_t hour, int64_t minute, int64_t deviceType, uint64_t songId, bool enabled)
      : hour_(hour), minute_(minute), deviceType_(deviceType), songId_(songId), enabled_(enabled) {}

  int64_t itemId() const { return itemId_; }
  int64_t hour() const { return hour_; }
  void setHour(int64_t hour) { hour_ = hour; }
  int64_t minute() const { return minute_; }
  void setMinute(int64_t minute) { minute_ = minute; }
  // DeviceType of the song's library: 0 the Music folder, 1 the imported files, -1 none chosen.
  int64_t deviceType() const { return deviceType_; }
  void setDeviceType(int64_t deviceType) { deviceType_ = deviceType; }
  uint64_t songId() const { return songId_; }
  void setSongId(uint64_t songId) { songId_ = songId; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

  // The next time the alarm sounds after `now`, in the time zone `zoneId` (an IANA name; empty:
  // the system's zone as it is now): today at hour:minute:00 when that is later than now's
  // hour and minute, else the next calendar day at that time. Days are calendar days, so a
  // daylight-saving change keeps the wall-clock time; a time the change skips sounds as much
  // later as the clock jumped, a time it repeats sounds at its first occurrence.
  TimePoint alarmDate(TimePoint now, const std::string& zoneId = {}) const;

  // Columns "id", "hour", "minute", "deviceType" and "songId"; `enabled` stays as it is.
  bool updateFromDataRow(sqlite3_stmt* stmt) override;

  platform::Value archiveObject() const;
  static std::optional<AlarmItemData> fromArchiveObject(const platform::Value& value);

  // The record under "dPrefKeyAlarm"; none when nothing (or nothing readable) is stored.
  static std::optional<AlarmItemData> stored(const PreferenceManager& prefs);
  // Stores the record, or removes it for none, and writes the preferences out.
  static void store(PreferenceManager& prefs, const std::optional<AlarmItemData>& item);

  bool operator==(const AlarmItemData& other) const {
    return hour_ == other.hour_ && minute_ == other.minute_ && deviceType_ == other.deviceType_ &&
           songId_ == other.songId_ && enabled_ == other.enabled_;
  }

 private:
  int64_t itemId_ = 0;
  int64_t hour_ = 0;
  int64_t minute_ = 0;
  int64_t deviceType_ = -1;
  uint64_t songId_ = 0;
  bool enabled_ = false;
};
