/*
 * Checks how preferences are stored, read back and saved, by comparing three views: the typed
 * getters, the raw value under its key in the shared user defaults, and the file on disk. Setters
 * change the in-memory store first; some then ask for a save, which runs on another thread, so the
 * file may only be looked at after waiting for it. Structured objects go in as keyed archives, one
 * of them encrypted as well. Making a second manager shows that a value lives in the user defaults
 * and not in the object that set it.
 */
#include "library/prefs/PreferenceManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/KeyedArchive.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

namespace {

using platform::Array;
using platform::Data;
using platform::Date;
using platform::Dictionary;
using platform::KeyedArchive;
using platform::UserDefaults;
using platform::Value;

// What the preferences file holds once the saves asked for have run (not the in-memory store).
Value onDisk(const std::string& key) {
  // Without this wait the file could still be the old one, or not exist yet, because saves run in
  // the background.
  UserDefaults::standard().waitForBackgroundSaves();
  // A separate object opened on the same path reads the file itself; the shared one would answer
  // from memory and hide a save that never happened.
  return UserDefaults(platform::Paths::home() / UserDefaults::kFileName).objectForKey(key);
}

Data bytesOf(const std::string& s) { return Data(s.begin(), s.end()); }

std::string toHex(const Data& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    // The high four bits come first, so the byte 186 gives digits 11 and 10, "ba".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Nests an object and an array in an object and includes non-ASCII text, so a round trip covers
// more than flat values. Two calls give equal values, which lets tests compare against a new one.
Value alarm() {
  return KeyedArchive::object(
      "OvAlarmItem",
      Dictionary{{"hour", Value(6)},
                 {"minute", Value(45)},
                 {"enabled", Value(true)},
                 {"weekdays", Value(Array{Value(1), Value(2), Value(3)})},
                 {"song", KeyedArchive::object("Song", Dictionary{{"title", Value("朝の歌")}})}});
}

// GoogleTest builds a new fixture for each test, so no manager is carried over from one test to
// the next.
struct PreferenceManagerTest : ::testing::Test {
  PreferenceManager prefs;  // a fresh object over the test's own user defaults
};

TEST_F(PreferenceManagerTest, FreshInstallDefaults) {
  EXPECT_TRUE(prefs.displayDRMSongsOn());
  EXPECT_TRUE(prefs.connectDeviceStartUpOn());
  EXPECT_TRUE(prefs.connectDeviceConfirmOn());
  EXPECT_FALSE(prefs.notEvaluateApp());
  EXPECT_EQ(prefs.evaluateAppCount(), 0);
  EXPECT_TRUE(prefs.connectNetworkDevice());
  EXPECT_FALSE(prefs.shareTextEnabled());
  // Item 7 is the one item in this range that starts switched off; the getter supplies the default
  // from the item number, as nothing is stored yet.
  for (int64_t item = 0; item <= 12; ++item)
    EXPECT_EQ(prefs.shareTextItemEnabled(item), item != 7) << "share-text item " << item;
  EXPECT_FALSE(prefs.shareTextOriginalMessage());
  EXPECT_FALSE(prefs.visibleTabTypes());
  EXPECT_FALSE(prefs.accessToken());
  EXPECT_FALSE(prefs.expirationDate());
  EXPECT_FALSE(prefs.countryCode());
  EXPECT_FALSE(prefs.getSortedCategoryListForKey(PreferenceManager::kHighResolutionLibraryList));
  EXPECT_EQ(prefs.dbVersion(), 0);
  EXPECT_EQ(prefs.qfDBVersion(), 0);
  EXPECT_EQ(prefs.dbTableVersionWithKey("tblSong"), 0);
  EXPECT_EQ(prefs.userDBVersion(), 0);
  EXPECT_TRUE(prefs.isSound());
  EXPECT_TRUE(prefs.isSE());
  EXPECT_TRUE(prefs.isBGM());
  EXPECT_TRUE(prefs.isVibrate());
  EXPECT_TRUE(prefs.alarmItem().isNull());
  EXPECT_TRUE(prefs.offTimerItem().isNull());
  EXPECT_TRUE(prefs.manualWifiSettingItem().isNull());
  EXPECT_TRUE(prefs.getAlbumData().isNull());
  EXPECT_TRUE(prefs.getGenreData().isNull());
  // Nothing was registered or written by reading.
  EXPECT_TRUE(UserDefaults::standard().dictionaryRepresentation().empty());
}

// Each setter: the stored form under its key, and whether it reaches the disk at once.
TEST_F(PreferenceManagerTest, SettersStoreTheirKeyAndWriteWhereTheyShould) {
  struct Case {
    const char* name;
    std::function<void(PreferenceManager&)> set;
    // The key is spelled out as text, so renaming it in the manager fails here. Values already
    // saved by users are found only under the old name.
    std::string key;
    Value stored;
    // False means the setter changes memory only and leaves the save to a later call, as the
    // access token, sound and list data setters do.
    bool writesToDisk;
  } cases[] = {
      {"drm", [](auto& p) { p.setDisplayDRMSongsOn(false); }, "dPrefKeyDisplayDRMSongsOn", Value(false), true},
      {"startup", [](auto& p) { p.setConnectDeviceStartUpOn(false); }, "dPrefKeyConnectDeviceStartUpOn", Value(false), true},
      {"confirm", [](auto& p) { p.setConnectDeviceConfirmOn(false); }, "dPrefKeyConnectDeviceConfirmOn", Value(false), true},
      {"evaluate", [](auto& p) { p.setNotEvaluateApp(true); }, "dPrefKeyNotEvaluateApp", Value(true), true},
      {"count", [](auto& p) { p.setEvaluateAppCount(12); }, "dPrefKeyEvaluateAppCount", Value(12), true},
      {"network", [](auto& p) { p.setConnectNetworkDevice(false); }, "dPrefKeyConnectNetworkDevice", Value(false), true},
      {"share", [](auto& p) { p.setShareTextEnabled(true); }, "dPrefKeyShareTextEnabled", Value(true), true},
      {"item 3", [](auto& p) { p.setShareTextItem(3, false); }, "dPrefKeyShareTextItemEnabled_3", Value(false), true},
      {"message", [](auto& p) { p.setShareTextOriginalMessage("Listening ♪"); }, "dPrefKeyShareTextOriginalMessage", Value("Listening ♪"), true},
      {"tabs", [](auto& p) { p.setVisibleTabTypes(std::vector<int64_t>{2, 0, 5}); }, "dPrefKeyVisibleTabTypes", Value(Array{Value(2), Value(0), Value(5)}), true},
      {"category", [](auto& p) { p.setSortedCategoryList(Array{Value("songs"), Value("albums")}, "spotifyStreamingList"); }, "spotifyStreamingList", Value(Array{Value("songs"), Value("albums")}), true},
      {"db", [](auto& p) { p.setDBVersion(100); }, "dbver", Value(100), true},
      {"qfdb", [](auto& p) { p.setQfDBVersion(100); }, "qfdbver", Value(100), true},
      {"token", [](auto& p) { p.setAccessToken("tok"); }, "accessToken", Value("tok"), false},
      {"expiry", [](auto& p) { p.setExpirationDate(Date{1800000000}); }, "expiredKey", Value(Date{1800000000}), false},
      {"country", [](auto& p) { p.setCountryCode("JP"); }, "countryCode", Value("JP"), false},
      {"sound", [](auto& p) { p.setIsSound(false); }, "isSound", Value(false), false},
      {"se", [](auto& p) { p.setIsSE(false); }, "isSE", Value(false), false},
      {"bgm", [](auto& p) { p.setIsBGM(false); }, "isBGM", Value(false), false},
      {"vibrate", [](auto& p) { p.setIsVibrate(false); }, "isVibrate", Value(false), false},
      {"albums", [](auto& p) { p.setAlbumData(Value(Array{Value(1)})); }, "A1DATAS", Value(Array{Value(1)}), false},
      {"artists", [](auto& p) { p.setArtistData(Value("x")); }, "A2DATAS", Value("x"), false},
      {"playlists", [](auto& p) { p.setPlaylistData(Value(3)); }, "PDATAS", Value(3), false},
      {"genres", [](auto& p) { p.setGenreData(Value(Data{1})); }, "GDATAS", Value(Data{1}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set(prefs);
    // Looks at the raw value, so a setter that used another key or another type would fail even if
    // its own getter still agreed with it.
    EXPECT_TRUE(prefs.prefObjectForKey(c.key) == c.stored);
    // Works in both directions: a case marked true must be in the file, and one marked false must
    // still be missing there. After setCountryCode, for example, the store holds "JP" while the
    // file has nothing under that key.
    EXPECT_EQ(onDisk(c.key) == c.stored, c.writesToDisk);
  }
  // And the getters read them back.
  EXPECT_FALSE(prefs.displayDRMSongsOn());
  EXPECT_EQ(prefs.evaluateAppCount(), 12);
  EXPECT_FALSE(prefs.shareTextItemEnabled(3));
  EXPECT_EQ(prefs.shareTextOriginalMessage(), "Listening ♪");
  EXPECT_EQ(prefs.visibleTabTypes(), (std::vector<int64_t>{2, 0, 5}));
  EXPECT_EQ(prefs.getSortedCategoryListForKey("spotifyStreamingList")->size(), 2u);
  EXPECT_EQ(prefs.dbVersion(), 100);
  EXPECT_EQ(prefs.accessToken(), "tok");
  EXPECT_EQ(prefs.expirationDate(), Date{1800000000});
  EXPECT_FALSE(prefs.isVibrate());
  // setUserDBVersion stores nothing but writes the rest to disk.
  prefs.setUserDBVersion(5);
  EXPECT_EQ(prefs.userDBVersion(), 0);
  // A save writes the whole store, not one key, so the token that setAccessToken left in memory
  // reaches the file together with the rest.
  EXPECT_TRUE(onDisk("accessToken") == Value("tok"));
}

// A setting is written on the store's own thread, so the caller (the main thread) never waits
// on the disk; setting the value already stored writes nothing.
TEST_F(PreferenceManagerTest, SettersWriteOffTheCallersThreadAndOnlyOnAChange) {
  UserDefaults& defaults = UserDefaults::standard();
  const std::thread::id caller = std::this_thread::get_id();
  // Atomic because the hook may count on the store's thread while the test runs on its own.
  std::atomic<int> onCaller{0};
  std::atomic<int> onStoreThread{0};
  defaults.setWillWriteForTesting([&] { ++(std::this_thread::get_id() == caller ? onCaller : onStoreThread); });
  // Takes the hook out however the test ends. It is declared after the counters and therefore
  // destroyed before them, so the hook, which holds references to them, cannot be called once they
  // are gone.
  struct Unhook {
    UserDefaults& defaults;
    ~Unhook() { defaults.setWillWriteForTesting(nullptr); }
  } unhook{defaults};
  const struct {
    const char* name;
    std::function<void(PreferenceManager&)> set;
  } cases[] = {
      {"switch", [](auto& p) { p.setDisplayDRMSongsOn(false); }},
      {"count", [](auto& p) { p.setEvaluateAppCount(3); }},
      {"archived object", [](auto& p) { p.setAlarmItem(alarm()); }},
      {"object", [](auto& p) {
         // This setter is paired with an explicit synchronize; the two calls together must still
         // cause a single write, and none when repeated.
         p.setPrefObject(Value(Array{Value(1), Value("two")}), "dPrefKeyRepeatMode");
         p.synchronize();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case counts from zero. The wait at the end of the round before makes sure no late write
    // is added to the new count.
    onCaller = onStoreThread = 0;
    c.set(prefs);
    // The counters mean something only once pending saves have run; read earlier, they could show
    // 0 for a write still to come.
    defaults.waitForBackgroundSaves();
    EXPECT_EQ(onCaller.load(), 0) << "written on the caller's thread";
    EXPECT_EQ(onStoreThread.load(), 1);
    c.set(prefs);
    defaults.waitForBackgroundSaves();
    // The sum stays at the 1 from the first call, so the repeated call wrote nothing on either
    // thread.
    EXPECT_EQ(onCaller.load() + onStoreThread.load(), 1) << "the same value written again";
  }
}

TEST_F(PreferenceManagerTest, ShareTextItemSevenIsOffUntilSwitchedOn) {
  EXPECT_EQ(PreferenceManager::shareTextItemKey(7), "dPrefKeyShareTextItemEnabled_7");
  EXPECT_FALSE(prefs.shareTextItemEnabled(7));
  // A stored value wins over the default both ways: item 7 can be switched on, and item 2, which
  // starts on, can be switched off. Item 1 was never set and keeps its default.
  prefs.setShareTextItem(7, true);
  EXPECT_TRUE(prefs.shareTextItemEnabled(7));
  prefs.setShareTextItem(2, false);
  EXPECT_FALSE(prefs.shareTextItemEnabled(2));
  EXPECT_TRUE(prefs.shareTextItemEnabled(1));
}

TEST_F(PreferenceManagerTest, NilRemovesTheKeyAndTheDefaultReturns) {
  // Values are stored first so that the second half really removes something; on an empty store
  // the checks would pass without it.
  prefs.setAlarmItem(alarm());
  prefs.setOffTimerItem(KeyedArchive::object("OvOffTimer", {{"minutes", Value(30)}}));
  prefs.setShareTextOriginalMessage("hi");
  prefs.setVisibleTabTypes(std::vector<int64_t>{1});
  prefs.setSortedCategoryList(Array{Value("a")}, "appleMusicLibraryList");
  prefs.setAccessToken("t");
  prefs.setExpirationDate(Date{1});
  prefs.setCountryCode("US");
  prefs.setAlbumData(Value(1));
  prefs.setManualWifiSettingItem(KeyedArchive::object("WifiSetting", {{"ssid", Value("home")}}));

  // There are two ways to say nothing: an empty Value for setters that take a Value, and nullopt
  // for those with a typed argument. Both must remove the key.
  prefs.setAlarmItem(Value());
  prefs.setOffTimerItem(Value());
  prefs.setShareTextOriginalMessage(std::nullopt);
  prefs.setVisibleTabTypes(std::nullopt);
  prefs.setSortedCategoryList(std::nullopt, "appleMusicLibraryList");
  prefs.setAccessToken(std::nullopt);
  prefs.setExpirationDate(std::nullopt);
  prefs.setCountryCode(std::nullopt);
  prefs.setAlbumData(Value());
  // An empty setting removes the key as well; it is not archived and encrypted like a real one,
  // which would leave data behind.
  prefs.setManualWifiSettingItem(Value());

  // The raw keys are checked as well as the getters, because a getter could return its default
  // while a leftover value stayed in the store.
  for (const char* key : {"dPrefKeyAlarm", "dPrefKeyOffTimer", "dPrefKeyShareTextOriginalMessage",
                          "dPrefKeyVisibleTabTypes", "appleMusicLibraryList", "accessToken",
                          "expiredKey", "countryCode", "A1DATAS", "dPrefKeyManualWifiSetting"})
    EXPECT_TRUE(prefs.prefObjectForKey(key).isNull()) << key;
  EXPECT_TRUE(prefs.alarmItem().isNull());
  EXPECT_TRUE(prefs.offTimerItem().isNull());
  EXPECT_FALSE(prefs.shareTextOriginalMessage());
  EXPECT_FALSE(prefs.visibleTabTypes());
  EXPECT_FALSE(prefs.getSortedCategoryListForKey("appleMusicLibraryList"));
  EXPECT_FALSE(prefs.countryCode());
  EXPECT_TRUE(prefs.manualWifiSettingItem().isNull());
}

TEST_F(PreferenceManagerTest, ObjectsAreStoredAsKeyedArchivesAndPersist) {
  prefs.setAlarmItem(alarm());
  Value stored = onDisk("dPrefKeyAlarm");
  // Has to stop here on failure, since the next line reads the value as bytes.
  ASSERT_TRUE(stored.isData());
  auto unarchived = KeyedArchive::unarchive(stored.dataValue());
  ASSERT_TRUE(unarchived);
  EXPECT_TRUE(*unarchived == alarm());
  // A new manager has no state from the setter, so the alarm must come out of the user defaults.
  EXPECT_TRUE(PreferenceManager().alarmItem() == alarm());
  // A damaged archive reads as nothing.
  prefs.setPrefObject(Value(Data{1, 2, 3}), "dPrefKeyAlarm");
  EXPECT_TRUE(prefs.alarmItem().isNull());
}

TEST_F(PreferenceManagerTest, EncryptionKnownAnswer) {
  // AES-128-CBC, key = SHA-256("Sample1234567") bytes 0-15, IV = bytes 16-31 (from the
  // openssl tool).
  auto cipher = PreferenceManager::encryptData(bytesOf("The quick brown fox"), "Sample1234567");
  ASSERT_TRUE(cipher);
  EXPECT_EQ(toHex(*cipher), "1e98abe561de85163b92767a72e1439f1fddc22580d29437a845faf0513031a2");
  auto plain = PreferenceManager::decryptData(*cipher, "Sample1234567");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, bytesOf("The quick brown fox"));
  // With this other key string the result is empty, not a block of wrong bytes.
  EXPECT_FALSE(PreferenceManager::decryptData(*cipher, "Sample7654321"));
  // The well-known SHA-256 test value for "abc", which checks the hash apart from the cipher.
  EXPECT_EQ(toHex(PreferenceManager::makeHashData(bytesOf("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(PreferenceManagerTest, EncryptedPairRoundTrips) {
  // With a key string as third argument the value is archived first and then encrypted.
  prefs.setPrefObject(alarm(), "secretKey", "Sample1234567");
  Value stored = onDisk("secretKey");
  ASSERT_TRUE(stored.isData());
  // Reading with a key string undoes only the encryption. What comes back is the archive's bytes,
  // so the caller has to unarchive them.
  auto archive = prefs.prefObjectForKey("secretKey", "Sample1234567");
  ASSERT_TRUE(archive);
  auto back = KeyedArchive::unarchive(*archive);
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == alarm());
  // A wrong key string and a missing key look the same to the caller: no value.
  EXPECT_FALSE(prefs.prefObjectForKey("secretKey", "Wrongkey0000000"));
  EXPECT_FALSE(prefs.prefObjectForKey("absentKey", "Sample1234567"));
}

TEST_F(PreferenceManagerTest, ManualWifiSettingIsEncryptedUnderTheKeySetting) {
  Value setting = KeyedArchive::object("WifiSetting", {{"ssid", Value("living-room")},
                                                      {"address", Value("192.168.1.20")}});
  prefs.setManualWifiSettingItem(setting);
  EXPECT_TRUE(prefs.manualWifiSettingItem() == setting);
  EXPECT_TRUE(PreferenceManager().manualWifiSettingItem() == setting);

  // The stored bytes are not the archive in clear.
  Data stored = onDisk("dPrefKeyManualWifiSetting").dataValue();
  std::string text(stored.begin(), stored.end());
  // The network name would be readable in a plain archive, so not finding it among the stored
  // bytes shows that the encryption took place.
  EXPECT_EQ(text.find("living-room"), std::string::npos);

  // The key string is a setting of its own, first the program's one key string, so that another
  // installation's setting reads here too.
  const std::string key = prefs.manualWifiSettingEncryptKey(false);
  EXPECT_EQ(key, "Orvalo4817263");
  // The key string was saved to the file too. If it were kept only in memory, the setting could
  // not be relied on to open after a restart.
  EXPECT_EQ(onDisk(PreferenceManager::kPrefKeyManualWifiSettingEncryptKey).stringValue(), key);
  Value other = KeyedArchive::object("WifiSetting", {{"ssid", Value("studio")}});
  // Builds by hand what another installation would have stored, and puts it in through the plain
  // setter so that it is not archived and encrypted a second time.
  auto encrypted = PreferenceManager::encryptData(*KeyedArchive::archive(other), "Orvalo4817263");
  ASSERT_TRUE(encrypted);
  prefs.setPrefObject(Value(*encrypted), PreferenceManager::kPrefKeyManualWifiSetting);
  EXPECT_TRUE(PreferenceManager().manualWifiSettingItem() == other);

  // A key provisioned in the setting is used as given, and a wrong key reads as nothing.
  UserDefaults::standard().setString("Sample1234567", PreferenceManager::kPrefKeyManualWifiSettingEncryptKey);
  // The stored setting was encrypted under the earlier key string, so it cannot be read after the
  // change and counts as absent.
  EXPECT_TRUE(prefs.manualWifiSettingItem().isNull());
  // Writing again encrypts with the key string now in the setting, which the read below confirms
  // by passing that string itself.
  prefs.setManualWifiSettingItem(setting);
  auto archive = prefs.prefObjectForKey(PreferenceManager::kPrefKeyManualWifiSetting, "Sample1234567");
  ASSERT_TRUE(archive);
  EXPECT_TRUE(KeyedArchive::unarchive(*archive) == setting);
}

TEST_F(PreferenceManagerTest, TableVersionsKeepEachOther) {
  prefs.setDBTableVersion(3, "tblSong");
  prefs.setDBTableVersion(5, "tblAlbum");
  // The versions share one archived dictionary under "dbTver". Setting one must read the
  // dictionary, change a single entry and put it back: tblSong goes from 3 to 4 while tblAlbum
  // stays at 5.
  prefs.setDBTableVersion(4, "tblSong");
  EXPECT_EQ(prefs.dbTableVersionWithKey("tblSong"), 4);
  EXPECT_EQ(prefs.dbTableVersionWithKey("tblAlbum"), 5);
  EXPECT_EQ(prefs.dbTableVersionWithKey("tblGenre"), 0);
  EXPECT_TRUE(onDisk("dbTver").isData());
  EXPECT_EQ(PreferenceManager().dbTableVersionWithKey("tblAlbum"), 5);

  // A damaged dictionary is replaced by a fresh one on the next write.
  prefs.setPrefObject(Value("garbage"), "dbTver");
  EXPECT_EQ(prefs.dbTableVersionWithKey("tblAlbum"), 0);
  // Starting afresh means the versions held before are lost: tblAlbum reads 0 from here on, the
  // same as a table that was never set.
  prefs.setDBTableVersion(1, "tblGenre");
  EXPECT_EQ(prefs.dbTableVersionWithKey("tblGenre"), 1);
}

TEST_F(PreferenceManagerTest, TemporaryValuesStayInMemory) {
  prefs.setTempPrefObject(Value("now"), "session");
  EXPECT_EQ(prefs.tmpPrefObjectForKey("session").stringValue(), "now");
  // Temporary values have a store of their own, so the same name looked up as a normal preference
  // finds nothing.
  EXPECT_TRUE(prefs.prefObjectForKey("session").isNull());
  // Forces a save, to show that the temporary value is left out of it and was not merely waiting
  // to be written.
  prefs.synchronize();
  EXPECT_TRUE(onDisk("session").isNull());
  prefs.setTempPrefObject(Value(), "session");
  EXPECT_TRUE(prefs.tmpPrefObjectForKey("session").isNull());
}

TEST_F(PreferenceManagerTest, RefusedValueKeepsTheOldOne) {
  prefs.setPrefObject(Value(1), "k");
  // An array with a null in it cannot be stored. The setter says so with false and must leave the
  // earlier 1 alone, neither removing it nor storing part of the array.
  EXPECT_FALSE(prefs.setPrefObject(Value(Array{Value()}), "k"));
  EXPECT_EQ(prefs.prefObjectForKey("k").toInt(), 1);
}

TEST_F(PreferenceManagerTest, SharedManagerFollowsTheTestHome) {
  PreferenceManager& shared = PreferenceManager::sharedManager();
  // The shared manager outlives a single test, so it must look up the user defaults at each use;
  // values kept from an earlier home would show up in the check below.
  EXPECT_EQ(&shared, &PreferenceManager::sharedManager());
  EXPECT_EQ(shared.dbVersion(), 0);  // nothing leaks in from other tests' homes
  shared.setDBVersion(100);
  EXPECT_TRUE(onDisk("dbver") == Value(100));
}

TEST_F(PreferenceManagerTest, ConcurrentSettersLoseNothing) {
  // Four threads with 15 rounds make 60 table versions, which the last check counts.
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < kRounds; ++i) {
        // The threads use different names but change the same dictionary. If reading, changing and
        // storing it were not one step, a thread could put back a copy that lacks another's new
        // entry.
        prefs.setDBTableVersion(i, "table" + std::to_string(t) + "." + std::to_string(i));
        prefs.setShareTextItem(t, i % 2 == 0);
        prefs.setTempPrefObject(Value(i), "tmp" + std::to_string(t));
        // A read in the middle of the writes, so that getters and setters overlap too.
        prefs.evaluateAppCount();
      }
    });
  // The checks may start only when the setters have finished.
  for (auto& th : threads) th.join();
  PreferenceManager reloaded;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kRounds; ++i)
      EXPECT_EQ(reloaded.dbTableVersionWithKey("table" + std::to_string(t) + "." + std::to_string(i)), i);
    // The last round is 14, an even number, so the item must end up on.
    EXPECT_EQ(reloaded.shareTextItemEnabled(t), (kRounds - 1) % 2 == 0);
    // Temporary values are not in the user defaults, so they are read from the object that took
    // them. The last round leaves 14.
    EXPECT_EQ(prefs.tmpPrefObjectForKey("tmp" + std::to_string(t)).toInt(), kRounds - 1);
  }
  auto versionsOnDisk = KeyedArchive::unarchive(onDisk("dbTver").dataValue());
  ASSERT_TRUE(versionsOnDisk);
  // The count is needed besides the loop above: round 0 stores version 0, which is also what a
  // missing entry reads as, so only the size of 60 shows that those entries were kept.
  EXPECT_EQ(versionsOnDisk->dictionaryValue().size(), size_t{kThreads * kRounds});
}

}  // namespace
