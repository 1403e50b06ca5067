/*
 * Converts the off-timer record to and from a keyed archive value; stored() and store() go through
 * these conversions, so a saved value is checked for class and ranges before it becomes a record.
 */
#include "extras/alarm/OffTimerItemData.h"

#include "extras/alarm/AlarmRecordValues.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/KeyedArchive.h"

using platform::Dictionary;
using platform::KeyedArchive;
using platform::Value;

Value OffTimerItemData::archiveObject() const {
  return KeyedArchive::object(kClassName, Dictionary{{NSCodingKeyHour, Value(hour_)},
                                                     {NSCodingKeyMin, Value(minute_)},
                                                     {NSCodingKeyEnabled, Value(enabled_)}});
}

std::optional<OffTimerItemData> OffTimerItemData::fromArchiveObject(const Value& value) {
  if (!KeyedArchive::isObjectOf(value, kClassName)) return std::nullopt;
  const Dictionary& properties = value.dictionaryValue();
  // The picker offers 0-23 hours and 0-55 minutes; anything else was not written by this program.
  const auto hour = alarmrecord::integer(properties, NSCodingKeyHour, 0, 23);
  // Minutes 56 to 59 pass too, though the picker does not offer them: 1 hour 59 minutes reads as
  // 7140 seconds, while 60 is refused.
  const auto minute = alarmrecord::integer(properties, NSCodingKeyMin, 0, 59);
  const auto enabled = alarmrecord::boolean(properties, NSCodingKeyEnabled);
  // One missing or out-of-range property rejects the whole record; no default is filled in for it.
  if (!hour || !minute || !enabled) return std::nullopt;
  return OffTimerItemData(*hour, *minute, *enabled);
}

std::optional<OffTimerItemData> OffTimerItemData::stored(const PreferenceManager& prefs) {
  return fromArchiveObject(prefs.offTimerItem());
}

void OffTimerItemData::store(PreferenceManager& prefs, const std::optional<OffTimerItemData>& item) {
  prefs.setOffTimerItem(item ? item->archiveObject() : Value());
}
