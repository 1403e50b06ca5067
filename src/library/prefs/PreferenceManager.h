// The preference store: every app setting and small persistent value, as typed getters and
// setters over the standard user defaults. Each key has its default, applied by the getter
// while the key is absent (nothing is registered up front). Objects are stored as keyed
// archives; one value, the manual Wi-Fi setting, is stored encrypted with AES-128-CBC under
// a key string taken from a setting. Temporary values live in memory only.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Value.h"

class PreferenceManager {
 public:
  static constexpr const char* kPrefKeyDisplayDRMSongsOn = "dPrefKeyDisplayDRMSongsOn";
  static constexpr const char* kPrefKeyConnectDeviceStartUpOn = "dPrefKeyConnectDeviceStartUpOn";
  static constexpr const char* kPrefKeyConnectDeviceConfirmOn = "dPrefKeyConnectDeviceConfirmOn";
  static constexpr const char* kPrefKeyNotEvaluateApp = "dPrefKeyNotEvaluateApp";
  static constexpr const char* kPrefKeyEvaluateAppCount = "dPrefKeyEvaluateAppCount";
  static constexpr const char* kPrefKeyConnectNetworkDevice = "dPrefKeyConnectNetworkDevice";
  static constexpr const char* kPrefKeyAlarm = "dPrefKeyAlarm";
  static constexpr const char* kPrefKeyOffTimer = "dPrefKeyOffTimer";
  static constexpr const char* kPrefKeyManualWifiSetting = "dPrefKeyManualWifiSetting";
  static constexpr const char* kPrefKeyShareTextEnabled = "dPrefKeyShareTextEnabled";
  static constexpr const char* kPrefKeyShareTextItemEnabled = "dPrefKeyShareTextItemEnabled";
  static constexpr const char* kPrefKeyShareTextOriginalMessage = "dPrefKeyShareTextOriginalMessage";
  static constexpr const char* kPrefKeyVisibleTabTypes = "dPrefKeyVisibleTabTypes";
  static constexpr const char* kPrefKeyAccessToken = "accessToken";
  static constexpr const char* kPrefKeyExpirationDate = "expiredKey";
  static constexpr const char* kPrefKeyCountryCode = "countryCode";
  static constexpr const char* kPrefKeyDBVersion = "dbver";
  static constexpr const char* kPrefKeyQfDBVersion = "qfdbver";
  static constexpr const char* kPrefKeyDBTableVersion = "dbTver";
  static constexpr const char* kPrefKeyIsSound = "isSound";
  static constexpr const char* kPrefKeyIsSE = "isSE";
  static constexpr const char* kPrefKeyIsBGM = "isBGM";
  static constexpr const char* kPrefKeyIsVibrate = "isVibrate";
  static constexpr const char* kPrefKeyAlbumData = "A1DATAS";
  static constexpr const char* kPrefKeyArtistData = "A2DATAS";
  static constexpr const char* kPrefKeyPlaylistData = "PDATAS";
  static constexpr const char* kPrefKeyGenreData = "GDATAS";
  // Category orders of the library and streaming home lists (keys chosen by the callers).
  static constexpr const char* kHighResolutionLibraryList = "highResolutionLibraryList";
  static constexpr const char* kAppleMusicLibraryList = "appleMusicLibraryList";
  static constexpr const char* kSpotifyStreamingList = "spotifyStreamingList";
  static constexpr const char* kAppleMusicStreamingList = "appleMusicStreamingList";
  // The setting that holds the key string of the encrypted manual Wi-Fi setting, a setting rather
  // than a string built into the program. When it is absent, the first write stores
  // kManualWifiSettingFirstKey here; a key stored by an earlier version is kept and used.
  static constexpr const char* kPrefKeyManualWifiSettingEncryptKey =
      "dPrefKeyManualWifiSettingEncryptKey";
  static constexpr const char* kManualWifiSettingFirstKey = "Orvalo4817263";

  // The one share-text item that is off until the user switches it on.
  static constexpr int64_t kShareTextItemOffByDefault = 7;

  static PreferenceManager& sharedManager();

  PreferenceManager() = default;
  PreferenceManager(const PreferenceManager&) = delete;
  PreferenceManager& operator=(const PreferenceManager&) = delete;

  // The stored object, or null.
  platform::Value prefObjectForKey(const std::string& key) const;
  // Replaces the key's value; null only removes. No disk write. A value the store cannot hold
  // (null inside a collection) is refused with false and the old value kept.
  bool setPrefObject(const platform::Value& object, const std::string& key);
  // Has the standard user defaults written to disk on their own thread (the caller, often the
  // main thread, never waits on the disk; requests close together make one write). False when
  // the store could not be read at start and is not written this session.
  bool synchronize();

  // The same pair over the in-memory dictionary; nothing of it reaches the disk.
  platform::Value tmpPrefObjectForKey(const std::string& key) const;
  void setTempPrefObject(const platform::Value& object, const std::string& key);

  bool displayDRMSongsOn() const;
  void setDisplayDRMSongsOn(bool on);
  bool connectDeviceStartUpOn() const;
  void setConnectDeviceStartUpOn(bool on);
  bool connectDeviceConfirmOn() const;
  void setConnectDeviceConfirmOn(bool on);
  bool notEvaluateApp() const;
  void setNotEvaluateApp(bool on);
  int64_t evaluateAppCount() const;
  void setEvaluateAppCount(int64_t count);
  bool connectNetworkDevice() const;
  void setConnectNetworkDevice(bool on);

  // Archived objects (KeyedArchive object values); null when none is stored or the archive
  // cannot be read. Null removes.
  platform::Value alarmItem() const;
  void setAlarmItem(const platform::Value& item);
  platform::Value offTimerItem() const;
  void setOffTimerItem(const platform::Value& item);
  platform::Value manualWifiSettingItem() const;
  void setManualWifiSettingItem(const platform::Value& item);

  bool shareTextEnabled() const;
  void setShareTextEnabled(bool on);
  // "dPrefKeyShareTextItemEnabled_<index>".
  static std::string shareTextItemKey(int64_t index);
  bool shareTextItemEnabled(int64_t index) const;
  void setShareTextItem(int64_t index, bool enabled);
  std::optional<std::string> shareTextOriginalMessage() const;
  void setShareTextOriginalMessage(const std::optional<std::string>& message);
  std::optional<std::vector<int64_t>> visibleTabTypes() const;
  void setVisibleTabTypes(const std::optional<std::vector<int64_t>>& types);

  // Streaming account values; their setters do not write to disk.
  std::optional<std::string> accessToken() const;
  void setAccessToken(const std::optional<std::string>& token);
  std::optional<platform::Date> expirationDate() const;
  void setExpirationDate(const std::optional<platform::Date>& date);
  std::optional<std::string> countryCode() const;
  void setCountryCode(const std::optional<std::string>& code);

  std::optional<platform::Array> getSortedCategoryListForKey(const std::string& key) const;
  void setSortedCategoryList(const std::optional<platform::Array>& list, const std::string& key);

  int64_t dbVersion() const;
  void setDBVersion(int64_t version);
  int64_t qfDBVersion() const;
  void setQfDBVersion(int64_t version);
  int64_t dbTableVersionWithKey(const std::string& key) const;
  void setDBTableVersion(int64_t version, const std::string& key);
  int64_t userDBVersion() const;
  void setUserDBVersion(int64_t version);

  // Setters without a disk write.
  bool isSound() const;
  void setIsSound(bool on);
  bool isSE() const;
  void setIsSE(bool on);
  bool isBGM() const;
  void setIsBGM(bool on);
  bool isVibrate() const;
  void setIsVibrate(bool on);
  platform::Value getAlbumData() const;
  void setAlbumData(const platform::Value& data);
  platform::Value getArtistData() const;
  void setArtistData(const platform::Value& data);
  platform::Value getPlaylistData() const;
  void setPlaylistData(const platform::Value& data);
  platform::Value getGenreData() const;
  void setGenreData(const platform::Value& data);

  // Encrypted values: the object's keyed archive, encrypted; the getter gives the decrypted
  // archive bytes, or nothing when none is stored or it cannot be decrypted.
  void setPrefObject(const platform::Value& object, const std::string& key,
                     const std::string& encryptKey);
  std::optional<platform::Data> prefObjectForKey(const std::string& key,
                                                 const std::string& encryptKey) const;
  // AES-128-CBC with PKCS#7; key = bytes 0-15 and IV = bytes 16-31 of makeHashData(key).
  static std::optional<platform::Data> encryptData(std::span<const uint8_t> data,
                                                   const std::string& key);
  static std::optional<platform::Data> decryptData(std::span<const uint8_t> data,
                                                   const std::string& key);
  // SHA-256 of the bytes.
  static platform::Data makeHashData(std::span<const uint8_t> data);

  // The key string of the manual Wi-Fi setting (kPrefKeyManualWifiSettingEncryptKey); made
  // and stored on first use when `create` is set, else empty while none is stored.
  std::string manualWifiSettingEncryptKey(bool create) const;

 private:
  bool boolValue(const char* key, bool fallback) const;
  int64_t integerValue(const char* key, int64_t fallback) const;
  void setArchivedObject(const platform::Value& item, const char* key);
  platform::Value archivedObject(const char* key) const;

  mutable std::mutex tmpMutex_;
  platform::Dictionary mTmpPrefData;  // guarded by tmpMutex_
  std::mutex tableVersionMutex_;      // makes the "dbTver" read-modify-write whole
  mutable std::mutex encryptKeyMutex_;
};
