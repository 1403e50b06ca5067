// Reading the properties of the stored alarm and off-timer records: typed, and bounded, since
// the preference file is the user's to edit.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Value.h"

namespace alarmrecord {

inline std::optional<int64_t> integer(const platform::Dictionary& properties, const char* key, int64_t min,
                                      int64_t max) {
  auto it = properties.find(key);
  if (it == properties.end() || !it->second.isInteger()) return std::nullopt;
  const int64_t value = it->second.toInt();
  if (value < min || value > max) return std::nullopt;
  return value;
}

inline std::optional<bool> boolean(const platform::Dictionary& properties, const char* key) {
  auto it = properties.find(key);
  if (it == properties.end() || !(it->second.isBool() || it->second.isInteger())) return std::nullopt;
  return it->second.toBool();
}

}  // namespace alarmrecord
