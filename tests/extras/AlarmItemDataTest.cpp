/*
 * Checks how a time of day turns into the instant an alarm sounds, and how the alarm and off-timer
 * records are kept in the preferences. The date tests hand in the current time and the zone, so
 * the machine's own clock and zone play no part. The record tests write with store, read with
 * stored and feed hand-built archives to fromArchiveObject, where a single bad property makes the
 * whole record read as none.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "extras/alarm/AlarmItemData.h"
#include "extras/alarm/OffTimerItemData.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/KeyedArchive.h"

using namespace std::chrono;
using platform::Dictionary;
using platform::KeyedArchive;
using platform::Value;

namespace {

// Durations are added to midnight UTC, so no zone rule touches the expected values: utc(2027y / 1
// / 10, 6h) is 07:00 in Berlin.
system_clock::time_point utc(year_month_day day, hours h, minutes m = minutes(0), seconds s = seconds(0)) {
  return sys_days(day) + h + m + s;
}

struct AlarmDateCase {
  const char* what;
  system_clock::time_point now;
  int hour;
  int minute;
  system_clock::time_point expected;
};

// Europe/Berlin: CET is UTC+1, CEST UTC+2; in 2027 summer time starts on 28 March at 02:00
// and ends on 31 October at 03:00.
TEST(AlarmItemDataAlarmDate, NextTimeOfDayInBerlin) {
  // Adding 24 hours to today's alarm would fail here. On 27 March 07:00 is 06:00 UTC, but on the
  // 28th Berlin is at UTC+2 and 07:00 is 05:00 UTC, only 23 hours later. The skipped 02:30 is read
  // with the winter offset, giving 01:30 UTC, when the clock shows 03:30.
  const AlarmDateCase cases[] = {
      {"a minute ago sounds tomorrow", utc(2027y / 1 / 10, 6h, 0min, 30s), 7, 0, utc(2027y / 1 / 11, 6h)},
      {"later today sounds today", utc(2027y / 1 / 10, 5h, 59min), 7, 0, utc(2027y / 1 / 10, 6h)},
      {"the current minute sounds tomorrow", utc(2027y / 1 / 10, 6h, 0min, 0s), 7, 0, utc(2027y / 1 / 11, 6h)},
      {"midnight from 23:59:30", utc(2027y / 1 / 10, 22h, 59min, 30s), 0, 0, utc(2027y / 1 / 10, 23h)},
      {"across the spring change keeps 07:00", utc(2027y / 3 / 27, 7h), 7, 0, utc(2027y / 3 / 28, 5h)},
      {"late on the eve of the 23-hour day", utc(2027y / 3 / 27, 22h, 30min), 7, 0, utc(2027y / 3 / 28, 5h)},
      {"across the autumn change keeps 07:00", utc(2027y / 10 / 30, 8h), 7, 0, utc(2027y / 10 / 31, 6h)},
      {"early in the 25-hour day, tomorrow", utc(2027y / 10 / 30, 22h, 30min), 0, 15, utc(2027y / 10 / 31, 23h, 15min)},
      {"a skipped time sounds an hour later", utc(2027y / 3 / 28, 0h), 2, 30, utc(2027y / 3 / 28, 1h, 30min)},
      {"a repeated time sounds at its first", utc(2027y / 10 / 30, 22h), 2, 30, utc(2027y / 10 / 31, 0h, 30min)},
  };
  for (const AlarmDateCase& c : cases) {
    AlarmItemData alarm(c.hour, c.minute, 1, 5, true);
    const auto got = alarm.alarmDate(c.now, "Europe/Berlin");
    // The cast truncates toward zero, so a difference of less than a second either way passes.
    EXPECT_EQ(duration_cast<seconds>(got - c.expected).count(), 0) << c.what;
  }
}

TEST(AlarmItemDataAlarmDate, FollowsTheZoneItIsReadIn) {
  AlarmItemData alarm(7, 0, 1, 5, true);
  const auto now = utc(2027y / 1 / 10, 3h);
  EXPECT_EQ(alarm.alarmDate(now, "Asia/Tokyo"), utc(2027y / 1 / 10, 22h));  // 12:00 there: tomorrow
  EXPECT_EQ(alarm.alarmDate(now, "UTC"), utc(2027y / 1 / 10, 7h));
}

struct AlarmRecordTest : ::testing::Test {
  PreferenceManager prefs;  // the test's own user defaults
};

TEST_F(AlarmRecordTest, BothRecordsSurviveARestartWithTheirArchiveKeys) {
  // The song id is 16 below 2^64, beyond a signed 64-bit integer and not exact as a double, so
  // equality after the reload needs all 64 bits kept.
  AlarmItemData alarm(6, 45, 0, 0xFFFFFFFFFFFFFFF0ull, true);
  AlarmItemData::store(prefs, alarm);
  OffTimerItemData::store(prefs, OffTimerItemData(1, 15, true));

  // A second manager must find what the first wrote, so the records cannot live inside prefs
  // alone.
  PreferenceManager restarted;
  ASSERT_EQ(AlarmItemData::stored(restarted), alarm);
  ASSERT_EQ(OffTimerItemData::stored(restarted), OffTimerItemData(1, 15, true));
  // 1 hour 15 minutes is 3600 + 900 seconds; the ASSERT above has ruled out an empty optional.
  EXPECT_DOUBLE_EQ(OffTimerItemData::stored(restarted)->timeInterval(), 4500);
  const Value archived = restarted.alarmItem();
  ASSERT_TRUE(KeyedArchive::isObjectOf(archived, "AlarmItemData"));
  for (const char* key : {"NSCodingKeyHour", "NSCodingKeyMin", "NSCodingKeyDeviceType", "NSCodingKeySongId",
                          "NSCodingKeyEnabled"})
    EXPECT_EQ(archived.dictionaryValue().count(key), 1u) << key;

  AlarmItemData::store(prefs, std::nullopt);
  OffTimerItemData::store(prefs, std::nullopt);
  EXPECT_FALSE(AlarmItemData::stored(prefs));
  EXPECT_FALSE(OffTimerItemData::stored(prefs));
  EXPECT_TRUE(prefs.prefObjectForKey("dPrefKeyAlarm").isNull());
}

TEST_F(AlarmRecordTest, AStoredRecordThatDoesNotReadAsOneIsNone) {
  const Dictionary good{{"NSCodingKeyHour", Value(7)},       {"NSCodingKeyMin", Value(0)},
                        {"NSCodingKeyDeviceType", Value(1)}, {"NSCodingKeySongId", Value(3)},
                        {"NSCodingKeyEnabled", Value(true)}};
  ASSERT_TRUE(AlarmItemData::fromArchiveObject(KeyedArchive::object("AlarmItemData", good)));
  struct Bad {
    const char* what;
    const char* key;
    Value value;
  };
  const Bad bad[] = {{"hour 24", "NSCodingKeyHour", Value(24)},   {"hour -1", "NSCodingKeyHour", Value(-1)},
                     {"minute 60", "NSCodingKeyMin", Value(60)},  {"text hour", "NSCodingKeyHour", Value("7")},
                     {"no enabled", "NSCodingKeyEnabled", Value()}, {"real minute", "NSCodingKeyMin", Value(0.5)}};
  for (const Bad& b : bad) {
    // Each case alters a fresh copy of a record that reads well, so a refusal comes from that one
    // property. A null value means the key is left out.
    Dictionary properties = good;
    if (b.value.isNull())
      properties.erase(b.key);
    else
      properties[b.key] = b.value;
    EXPECT_FALSE(AlarmItemData::fromArchiveObject(KeyedArchive::object("AlarmItemData", properties))) << b.what;
  }
  // The properties are good, so it is the class name that gets this one refused.
  EXPECT_FALSE(AlarmItemData::fromArchiveObject(KeyedArchive::object("OffTimerItemData", good)));
  EXPECT_FALSE(OffTimerItemData::fromArchiveObject(KeyedArchive::object("OffTimerItemData",
      Dictionary{{"NSCodingKeyHour", Value(100)}, {"NSCodingKeyMin", Value(0)}, {"NSCodingKeyEnabled", Value(true)}})));

  // Bytes that are no archive at all read as none and are left where they are.
  prefs.setPrefObject(Value(platform::Data{1, 2, 3}), "dPrefKeyOffTimer");
  EXPECT_FALSE(OffTimerItemData::stored(prefs));
  EXPECT_TRUE(prefs.prefObjectForKey("dPrefKeyOffTimer").isData());
}

}  // namespace
