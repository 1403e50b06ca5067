// The off-timer record: how long music plays on before it is paused, and whether the off timer
// is on. Kept in the preferences as a keyed archive of class "OffTimerItemData"; a stored record
// that does not read as one reads as none.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Value.h"

class PreferenceManager;

class OffTimerItemData {
 public:
  static constexpr const char* kClassName = "OffTimerItemData";
  static constexpr const char* NSCodingKeyHour = "NSCodingKeyHour";
  static constexpr const char* NSCodingKeyMin = "NSCodingKeyMin";
  static constexpr const char* NSCodingKeyEnabled = "NSCodingKeyEnabled";

  OffTimerItemData() = default;
  OffTimerItemData(int64_t hour, int64_t minute, bool enabled) : hour_(hour), minute_(minute), enabled_(enabled) {}

  int64_t hour() const { return hour_; }
  void setHour(int64_t hour) { hour_ = hour; }
  int64_t minute() const { return minute_; }
  void setMinute(int64_t minute) { minute_ = minute; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

  // Seconds: hour × 3600 + minute × 60.
  double timeInterval() const { return static_cast<double>(hour_ * 3600 + minute_ * 60); }

  platform::Value archiveObject() const;
  static std::optional<OffTimerItemData> fromArchiveObject(const platform::Value& value);

  // The record under "dPrefKeyOffTimer"; none when nothing (or nothing readable) is stored.
  static std::optional<OffTimerItemData> stored(const PreferenceManager& prefs);
  static void store(PreferenceManager& prefs, const std::optional<OffTimerItemData>& item);

  bool operator==(const OffTimerItemData& other) const {
    return hour_ == other.hour_ && minute_ == other.minute_ && enabled_ == other.enabled_;
  }

 private:
  int64_t hour_ = 0;
  int64_t minute_ = 0;
  bool enabled_ = false;
};
