/*
 * Gives typed access to the preferences kept in the standard UserDefaults store, and holds
 * temporary values in a map in memory. Typed getters read a raw value and convert it, with a
 * fallback or an empty result when it does not fit; setters wrap their argument in a Value and
 * hand it on, many of them then asking for a background sync. Structured items such as the alarm
 * and the table versions pass through a keyed archive and are stored as data. One mutex guards the
 * temporary map, another the update of the table versions.
 */
#include "library/prefs/PreferenceManager.h"

#include <cstdio>

#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

using platform::Array;
using platform::Data;
using platform::Date;
using platform::Dictionary;
using platform::KeyedArchive;
using platform::UserDefaults;
using platform::Value;

namespace {

UserDefaults& defaults() { return UserDefaults::standard(); }

// An absent string becomes a null Value, which is how the optional setters pass "no value" on to
// the store.
Value optionalString(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }

// A stored value of another type reads as absent; a number is not turned into text.
std::optional<std::string> stringOrNothing(const Value& v) {
  if (!v.isString()) return std::nullopt;
  return v.stringValue();
}

}  // namespace

// Built on the first call; C++ guarantees that concurrent first calls still construct only one
// instance.
PreferenceManager& PreferenceManager::sharedManager() {
  static PreferenceManager instance;
  return instance;
}

Value PreferenceManager::prefObjectForKey(const std::string& key) const {
  return defaults().objectForKey(key);
}

// Null skips the representability check, so setters can pass an empty optional through here. False
// means the value was refused or the store did not take it; the typed setters drop this result, so
// a caller that must know has to call this method directly.
bool PreferenceManager::setPrefObject(const Value& object, const std::string& key) {
  // A refused value leaves the old one in place.
  if (!object.isNull() && !platform::PropertyList::isRepresentable(object)) {
    std::fprintf(stderr, "PreferenceManager: value for %s cannot be stored\n", key.c_str());
    return false;
  }
  // Set in one step: a value equal to the stored one is then no change and writes nothing.
  return defaults().setObject(object, key);
}

// The result tells whether the store can be written at all. It is read right after the background
// sync is requested, so it says nothing about how that sync ended.
bool PreferenceManager::synchronize() {
  UserDefaults& d = defaults();
  d.synchronizeInBackground();
  return !d.isReadOnly();
}

// The value is copied out while the lock is held, so the caller's copy does not depend on the map
// entry staying there.
Value PreferenceManager::tmpPrefObjectForKey(const std::string& key) const {
  std::lock_guard lock(tmpMutex_);
  auto it = mTmpPrefData.find(key);
  return it == mTmpPrefData.end() ? Value() : it->second;
}

void PreferenceManager::setTempPrefObject(const Value& object, const std::string& key) {
  std::lock_guard lock(tmpMutex_);
  // Erasing first makes null mean removal. The map therefore never holds a null, and a null from
  // the getter always means that the key is absent.
  mTmpPrefData.erase(key);
  if (!object.isNull()) mTmpPrefData[key] = object;
}

// The fallback goes into the conversion and is never written back, so reading a preference does
// not create an entry for it.
bool PreferenceManager::boolValue(const char* key, bool fallback) const {
  return prefObjectForKey(key).toBool(fallback);
}

int64_t PreferenceManager::integerValue(const char* key, int64_t fallback) const {
  return prefObjectForKey(key).toInt(fallback);
}

bool PreferenceManager::displayDRMSongsOn() const { return boolValue(kPrefKeyDisplayDRMSongsOn, true); }
void PreferenceManager::setDisplayDRMSongsOn(bool on) {
  setPrefObject(Value(on), kPrefKeyDisplayDRMSongsOn);
  synchronize();
}

bool PreferenceManager::connectDeviceStartUpOn() const {
  return boolValue(kPrefKeyConnectDeviceStartUpOn, true);
}
void PreferenceManager::setConnectDeviceStartUpOn(bool on) {
  setPrefObject(Value(on), kPrefKeyConnectDeviceStartUpOn);
  synchronize();
}

bool PreferenceManager::connectDeviceConfirmOn() const {
  return boolValue(kPrefKeyConnectDeviceConfirmOn, true);
}
void PreferenceManager::setConnectDeviceConfirmOn(bool on) {
  setPrefObject(Value(on), kPrefKeyConnectDeviceConfirmOn);
  synchronize();
}

// Defaults to false, unlike the display and connection switches above, which are on until
// something else is stored.
bool PreferenceManager::notEvaluateApp() const { return boolValue(kPrefKeyNotEvaluateApp, false); }
void PreferenceManager::setNotEvaluateApp(bool on) {
  setPrefObject(Value(on), kPrefKeyNotEvaluateApp);
  synchronize();
}

int64_t PreferenceManager::evaluateAppCount() const {
  return integerValue(kPrefKeyEvaluateAppCount, 0);
}
void PreferenceManager::setEvaluateAppCount(int64_t count) {
  setPrefObject(Value(count), kPrefKeyEvaluateAppCount);
  synchronize();
}

bool PreferenceManager::connectNetworkDevice() const {
  return boolValue(kPrefKeyConnectNetworkDevice, true);
}
void PreferenceManager::setConnectNetworkDevice(bool on) {
  setPrefObject(Value(on), kPrefKeyConnectNetworkDevice);
  synchronize();
}

// The item is archived before the store is touched, so a failed archive returns early and the
// previous value stays. A null item skips archiving and is passed on as null.
void PreferenceManager::setArchivedObject(const Value& item, const char* key) {
  Value stored;
  if (!item.isNull()) {
    platform::Error error;
    std::optional<Data> archive = KeyedArchive::archive(item, &error);
    if (!archive) {
      std::fprintf(stderr, "PreferenceManager: cannot archive %s: %s\n", key,
                   error.description.c_str());
      return;
    }
    stored = Value(std::move(*archive));
  }
  setPrefObject(stored, key);
  synchronize();
}

// Null comes back in three cases that the caller cannot tell apart: nothing is stored, the stored
// value is not data, or the data cannot be unarchived.
Value PreferenceManager::archivedObject(const char* key) const {
  Value stored = prefObjectForKey(key);
  if (!stored.isData()) return Value();
  return KeyedArchive::unarchive(stored.dataValue()).value_or(Value());
}

Value PreferenceManager::alarmItem() const { return archivedObject(kPrefKeyAlarm); }
void PreferenceManager::setAlarmItem(const Value& item) { setArchivedObject(item, kPrefKeyAlarm); }

Value PreferenceManager::offTimerItem() const { return archivedObject(kPrefKeyOffTimer); }
void PreferenceManager::setOffTimerItem(const Value& item) {
  setArchivedObject(item, kPrefKeyOffTimer);
}

bool PreferenceManager::shareTextEnabled() const {
  return boolValue(kPrefKeyShareTextEnabled, false);
}
void PreferenceManager::setShareTextEnabled(bool on) {
  setPrefObject(Value(on), kPrefKeyShareTextEnabled);
  synchronize();
}

// Each item has its own key, made of the shared prefix, an underscore and the decimal index: index
// 2 ends in "_2". Changing this format would orphan the switches already stored.
std::string PreferenceManager::shareTextItemKey(int64_t index) {
  return std::string(kPrefKeyShareTextItemEnabled) + "_" + std::to_string(index);
}

bool PreferenceManager::shareTextItemEnabled(int64_t index) const {
  // The default depends on the index: an item never set counts as enabled, except the one whose
  // index equals kShareTextItemOffByDefault.
  return prefObjectForKey(shareTextItemKey(index)).toBool(index != kShareTextItemOffByDefault);
}
void PreferenceManager::setShareTextItem(int64_t index, bool enabled) {
  setPrefObject(Value(enabled), shareTextItemKey(index));
  synchronize();
}

std::optional<std::string> PreferenceManager::shareTextOriginalMessage() const {
  return stringOrNothing(prefObjectForKey(kPrefKeyShareTextOriginalMessage));
}
void PreferenceManager::setShareTextOriginalMessage(const std::optional<std::string>& message) {
  setPrefObject(optionalString(message), kPrefKeyShareTextOriginalMessage);
  synchronize();
}

// No result means that no array is stored, while a stored empty array gives an empty list.
// Elements that are not numbers are dropped, so the list can be shorter than the stored array.
std::optional<std::vector<int64_t>> PreferenceManager::visibleTabTypes() const {
  Value stored = prefObjectForKey(kPrefKeyVisibleTabTypes);
  if (!stored.isArray()) return std::nullopt;
  std::vector<int64_t> types;
  for (const Value& v : stored.arrayValue())
    if (v.isNumber()) types.push_back(v.toInt());
  return types;
}
void PreferenceManager::setVisibleTabTypes(const std::optional<std::vector<int64_t>>& types) {
  Value stored;
  // An empty list is stored as an empty array and an absent one as null, which keeps "no tabs"
  // apart from "never chosen" when read back.
  if (types) {
    Array list;
    for (int64_t t : *types) list.push_back(Value(t));
    stored = Value(std::move(list));
  }
  setPrefObject(stored, kPrefKeyVisibleTabTypes);
  synchronize();
}

std::optional<std::string> PreferenceManager::accessToken() const {
  return stringOrNothing(prefObjectForKey(kPrefKeyAccessToken));
}
// The setters for the token, its expiration date and the country code do not call synchronize(); a
// caller that wants a sync at once must request it.
void PreferenceManager::setAccessToken(const std::optional<std::string>& token) {
  setPrefObject(optionalString(token), kPrefKeyAccessToken);
}

std::optional<Date> PreferenceManager::expirationDate() const {
  Value stored = prefObjectForKey(kPrefKeyExpirationDate);
  if (!stored.isDate()) return std::nullopt;
  return stored.dateValue();
}
void PreferenceManager::setExpirationDate(const std::optional<Date>& date) {
  setPrefObject(date ? Value(*date) : Value(), kPrefKeyExpirationDate);
}

std::optional<std::string> PreferenceManager::countryCode() const {
  return stringOrNothing(prefObjectForKey(kPrefKeyCountryCode));
}
void PreferenceManager::setCountryCode(const std::optional<std::string>& code) {
  setPrefObject(optionalString(code), kPrefKeyCountryCode);
}

std::optional<Array> PreferenceManager::getSortedCategoryListForKey(const std::string& key) const {
  // Looks the key up in a dictionary of the whole store instead of asking for the single value, so
  // each call costs more as the store grows.
  Dictionary all = defaults().dictionaryRepresentation();
  auto it = all.find(key);
  if (it == all.end() || !it->second.isArray()) return std::nullopt;
  return it->second.arrayValue();
}
void PreferenceManager::setSortedCategoryList(const std::optional<Array>& list,
                                              const std::string& key) {
  if (list) {
    // Goes to the store directly, without the check in setPrefObject, so a list that cannot be
    // stored shows up only in this result. The sync below is requested in either case.
    if (!defaults().setObject(Value(*list), key))
      std::fprintf(stderr, "PreferenceManager: list for %s cannot be stored\n", key.c_str());
  } else {
    defaults().removeObject(key);
  }
  synchronize();
}

int64_t PreferenceManager::dbVersion() const { return integerValue(kPrefKeyDBVersion, 0); }
void PreferenceManager::setDBVersion(int64_t version) {
  setPrefObject(Value(version), kPrefKeyDBVersion);
  synchronize();
}

int64_t PreferenceManager::qfDBVersion() const { return integerValue(kPrefKeyQfDBVersion, 0); }
void PreferenceManager::setQfDBVersion(int64_t version) {
  setPrefObject(Value(version), kPrefKeyQfDBVersion);
  synchronize();
}

// The versions of all tables share one archived dictionary, which is unarchived whole on each
// read. A table without an entry reads as 0.
int64_t PreferenceManager::dbTableVersionWithKey(const std::string& key) const {
  return archivedObject(kPrefKeyDBTableVersion)[key].toInt(0);
}

void PreferenceManager::setDBTableVersion(int64_t version, const std::string& key) {
  // The lock spans load, change and store. Without it, two threads setting versions for tables A
  // and B could both load the old dictionary, and the later store would drop the other's entry.
  std::lock_guard lock(tableVersionMutex_);
  Value versions = archivedObject(kPrefKeyDBTableVersion);
  // With no usable dictionary stored, the update starts from an empty one, since the next line
  // needs a dictionary to write into.
  if (!versions.isDictionary()) versions = Value(Dictionary{});
  versions.mutableDictionary()[key] = Value(version);
  setArchivedObject(versions, kPrefKeyDBTableVersion);
}

int64_t PreferenceManager::userDBVersion() const { return 0; }
void PreferenceManager::setUserDBVersion(int64_t) { synchronize(); }

// These four switches are on until stored otherwise, and their setters request no sync.
bool PreferenceManager::isSound() const { return boolValue(kPrefKeyIsSound, true); }
void PreferenceManager::setIsSound(bool on) { setPrefObject(Value(on), kPrefKeyIsSound); }
bool PreferenceManager::isSE() const { return boolValue(kPrefKeyIsSE, true); }
void PreferenceManager::setIsSE(bool on) { setPrefObject(Value(on), kPrefKeyIsSE); }
bool PreferenceManager::isBGM() const { return boolValue(kPrefKeyIsBGM, true); }
void PreferenceManager::setIsBGM(bool on) { setPrefObject(Value(on), kPrefKeyIsBGM); }
bool PreferenceManager::isVibrate() const { return boolValue(kPrefKeyIsVibrate, true); }
void PreferenceManager::setIsVibrate(bool on) { setPrefObject(Value(on), kPrefKeyIsVibrate); }

// The album, artist, playlist and genre data are stored as given, without archiving. A value that
// a property list cannot represent is therefore refused, and the earlier one stays.
Value PreferenceManager::getAlbumData() const { return prefObjectForKey(kPrefKeyAlbumData); }
void PreferenceManager::setAlbumData(const Value& data) { setPrefObject(data, kPrefKeyAlbumData); }
Value PreferenceManager::getArtistData() const { return prefObjectForKey(kPrefKeyArtistData); }
void PreferenceManager::setArtistData(const Value& data) { setPrefObject(data, kPrefKeyArtistData); }
Value PreferenceManager::getPlaylistData() const { return prefObjectForKey(kPrefKeyPlaylistData); }
void PreferenceManager::setPlaylistData(const Value& data) {
  setPrefObject(data, kPrefKeyPlaylistData);
}
Value PreferenceManager::getGenreData() const { return prefObjectForKey(kPrefKeyGenreData); }
void PreferenceManager::setGenreData(const Value& data) { setPrefObject(data, kPrefKeyGenreData); }

