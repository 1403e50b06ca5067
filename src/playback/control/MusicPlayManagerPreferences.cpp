// MusicPlayManager: the playback preferences in the preference store, pushed to the engine as
// they change, and the online-store values kept for the store clients. Store passwords live
// in the secret store, never in the preferences file.
#include "library/model/BaseMediaItem.h"
#include "library/prefs/PreferenceManager.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/MainQueue.h"
#include "platform/SecretStore.h"

namespace {

// These strings are the lookup keys themselves, so changing one cuts off the value already saved
// under the old spelling. The password and session keys serve twice: they name the entry in the
// secret store and also the plain copy that may still sit in the preferences.
constexpr const char* kPrefKeyPlayMode = "dPrefKeyPlayMode";
constexpr const char* kPrefKeyRepeatMode = "dPrefKeyRepeatMode";
constexpr const char* kPrefKeyEqualizerOn = "dPrefKeyEqualizerOn";
constexpr const char* kPrefKeyEqualizerTypeIsUser = "dPrefKeyEqualizerType_isuser";
constexpr const char* kPrefKeyEqualizerTypeId = "dPrefKeyEqualizerType_id";
constexpr const char* kPrefKeySurroundOn = "dPrefKeySurroundOn";
constexpr const char* kPrefKeySurroundIndex = "dPrefKeySurroundIndex";
constexpr const char* kPrefKeyUpSamplingOn = "dPrefKeyUpSamplingOn";
constexpr const char* kPrefKeyIntegralMultipleOn = "dPrefKeyIntegralMultipleOn";
constexpr const char* kPrefKeyDSDModeDoP = "dPrefKeyDSDModeDoP";
constexpr const char* kPrefKeyDSDQualityMode = "dPrefKeyDSDQualityMode";
constexpr const char* kPrefKeyFadeEffectOn = "dPrefKeyFadeEffectOn";
constexpr const char* kPrefKeyResumeMusicCallOn = "dPrefKeyResumeMusicCallOn";
constexpr const char* kPrefKeyMaxSamplingRateOutputDAC = "dPrefKeyMaxSamplingRateOutputDAC";
constexpr const char* kPrefKeySoundQualityForLHDC = "dPrefKeySoundQualityForLHDC";
constexpr const char* kPrefKeyImportStorageLocation = "dPrefKeyImportStorageLocation";
constexpr const char* kPrefKeyMoraMailAddress = "dPrefKeyMoraMailAddress";
constexpr const char* kPrefKeyMoraPassword = "dPrefKeyMoraPassword";
constexpr const char* kPrefKeyMoraSessionInfo = "dPrefKeyMoraSessionInfo";
constexpr const char* kPrefKeyImportFilterYear = "dPrefKeyImportFilterYear";
constexpr const char* kPrefKeyOtotoyMailAddress = "dPrefKeyOtotoyMailAddress";
constexpr const char* kPrefKeyOtotoyPassword = "dPrefKeyOtotoyPassword";
constexpr const char* kPrefKeyOtotoySessionInfo = "dPrefKeyOtotoySessionInfo";
constexpr const char* kPrefKeyOtotoyImportFilterYear = "dPrefKeyOtotoyImportFilterYear";
constexpr const char* kPrefKeyEOrvaloOldestOrderDate = "dPrefKeyEOrvaloOldestOrderDate";
constexpr const char* kPrefKeyEOrvaloOldestOrderId = "dPrefKeyEOrvaloOldestOrderId";
constexpr const char* kPrefKeyEOrvaloDeviceInfo = "dPrefKeyEOrvaloDeviceInfo";
constexpr const char* kPrefKeyEOrvaloUUIDInfo = "dPrefKeyEOrvaloUUIDInfo";
constexpr const char* kPrefKeyEOrvaloImportFilterYear = "dPrefKeyEOrvaloImportFilterYear";
constexpr const char* kPrefKeyEOrvaloListNumber = "dPrefKeyEOrvaloListNumber";

constexpr uint32_t kDefaultMaxSamplingRateOutputDACHz = 384000;

PreferenceManager& prefs() { return PreferenceManager::sharedManager(); }

// A password or session under its key in the secret store; a plain copy left in the preferences file by
// an older version moves there on first read.
std::optional<std::string> secret(const char* key) {
  // The secret store wins: when it already holds a value, a plain copy is dropped below without
  // being compared.
  auto stored = platform::SecretStore::shared().get(key);
  const platform::Value plain = prefs().prefObjectForKey(key);
  if (!plain.isNull()) {
    // Only a string can move, and `stored` is filled only after the secret store has accepted the
    // write. If it refuses, the caller gets none, the plain copy stays where it is and the next
    // read tries again.
    if (!stored && plain.isString() && platform::SecretStore::shared().set(key, plain.stringValue())) {
      stored = plain.stringValue();
    }
    // Erasing waits until the secret store is known to hold a value; clearing the plain copy
    // earlier could destroy the only one. Writing null makes the isNull test above skip the move
    // on later reads.
    if (stored) {
      prefs().setPrefObject(platform::Value(), key);
      prefs().synchronize();
    }
  }
  return stored;
}

// None deletes the entry, a text replaces it.
void setSecret(const char* key, const std::optional<std::string>& text) {
  if (text) {
    platform::SecretStore::shared().set(key, *text);
  } else {
    platform::SecretStore::shared().remove(key);
  }
  // The plain copy has to go on deletion too: if it stayed, the next secret() would find the store
  // empty, move the old text back in and so revive a password that was just removed.
  prefs().setPrefObject(platform::Value(), key);
  prefs().synchronize();
}

}  // namespace

// Posts from a later turn of the main queue. The block holds a bare `this`, so it first checks
// `alive_`: if the flag is gone or false by then, the notification is dropped instead of touching
// a dead manager. `name` is kept as a pointer, not copied, and must outlive the block, as a
// constant string does.
void MusicPlayManager::postQueued(const char* name, platform::Dictionary userInfo) {
  std::weak_ptr<bool> alive = alive_;
  platform::MainQueue::async([this, alive, name, userInfo = std::move(userInfo)]() mutable {
    auto guard = alive.lock();
    if (guard && *guard) post(name, std::move(userInfo));
  });
}

platform::Value MusicPlayManager::pref(const char* key) const { return prefs().prefObjectForKey(key); }

// Stores and synchronizes in one step, so a single value needs no further call. Passing a null
// value is how the optional setters below clear a key.
void MusicPlayManager::setPref(const char* key, const platform::Value& value) {
  prefs().setPrefObject(value, key);
  prefs().synchronize();
}

// Anything stored that is not a string, null included, reads as none, so callers need not tell a
// missing value from one of the wrong type.
MusicPlayManager::Text MusicPlayManager::textPref(const char* key) const {
  const platform::Value value = pref(key);
  if (!value.isString()) return std::nullopt;
  return value.stringValue();
}

void MusicPlayManager::setTextPref(const char* key, const Text& text) {
  setPref(key, text ? platform::Value(*text) : platform::Value());
}

// ---------------------------------------------------------------------------------------------
// Play and repeat modes

int64_t MusicPlayManager::prefPlayMode() const { return pref(kPrefKeyPlayMode).toInt(); }

// Keeps the member and the stored value in step, without a notification or a rebuild of the order;
// setPlayMode adds both.
void MusicPlayManager::setPrefPlayMode(int64_t playMode) {
  playMode_ = playMode;
  setPref(kPrefKeyPlayMode, playMode);
}

// The mode is stored and announced before the order is rebuilt around the selected item, so it
// stays changed even when the rebuild fails and false is returned. Because the notification is
// queued, a caller on the main queue has finished the rebuild before observers hear of the change.
bool MusicPlayManager::setPlayMode(int64_t playMode, platform::Error* error) {
  setPrefPlayMode(playMode);
  postQueued(MusicPlayManagerDidChangeShuffleModeNotification, {{MusicPlayManagerShuffleModeKey, playMode}});
  Item start = selectedMediaItem();
  // The streaming player describes its track with an item of its own: the order is rebuilt
  // around the queue's item of that track.
  if (spotifyAudioPlayer_ && start && indexOfItem(start) == kNotFound) {
    // The asset URL is what the two items share. If no queue item has that URL, `start` stays the
    // streaming player's own item.
    if (const int64_t index = indexOfAssetURL(start->assetURL()); index != kNotFound) start = playingMediaItems_[size_t(index)];
  }
  return updatePlayingMediaItemsWithStartMediaItem(start, error);
}

int64_t MusicPlayManager::prefRepeatMode() const { return pref(kPrefKeyRepeatMode).toInt(); }

// Stores and announces the mode first, then passes it on in one of two ways: as a queue mode to a
// player that runs its own queue, or as a looping flag to the engine and the renderer player. Only
// the None and All path without such a queue can return false; the new mode is kept even then.
bool MusicPlayManager::setRepeatMode(int64_t repeatMode, platform::Error* error) {
  setPref(kPrefKeyRepeatMode, repeatMode);
  repeatMode_ = repeatMode;
  postQueued(MusicPlayManagerDidChangeRepeatModeNotification, {{MusicPlayManagerRepeatModeKey, repeatMode}});
  // The streaming player comes first: while it exists, the engine is not asked whether it plays a
  // queue, and the lambda below picks its target by the same test.
  const bool ownQueue = spotifyAudioPlayer_ || audioPlayer_->queuePlaying();
  auto setQueueRepeatMode = [&](int mode) {
    if (spotifyAudioPlayer_) {
      spotifyAudioPlayer_->setQueueRepeatMode(mode);
    } else {
      audioPlayer_->setQueueRepeatMode(mode);
    }
  };
  if (repeatMode == MusicRepeatModeNone || repeatMode == MusicRepeatModeAll) {
    if (ownQueue) {
      // The queue players number their modes differently from a plain flag: 0 for none, 1 for one
      // track, 2 for all. Repeat all thus sends 2, and repeat one sends 1 further down.
      setQueueRepeatMode(repeatMode == MusicRepeatModeAll ? 2 : 0);
      return true;
    }
    // The result is held back so that looping is switched off in both players even when handing
    // over the next item fails.
    const bool handedOver = setNextDataSourceWithError(error);
    audioPlayer_->setLooping(false);
    dlnaAudioPlayer_->setLooping(false);
    return handedOver;
  }
  // Repeating one track needs no next item: the current one loops. Both players get the flag, so
  // it holds whichever of them is playing.
  if (repeatMode == MusicRepeatModeOne) {
    if (ownQueue) {
      setQueueRepeatMode(1);
    } else {
      audioPlayer_->setLooping(true);
      dlnaAudioPlayer_->setLooping(true);
    }
  }
  // A mode other than the three handled above also ends here: stored and announced, with no player
  // told.
  return true;
}

// ---------------------------------------------------------------------------------------------
// Equaliser and surround

bool MusicPlayManager::equalizerOn() const { return pref(kPrefKeyEqualizerOn).toBool(); }

// The preference is written first because the notification reads both the switch and the preset
// position back from the store. It is posted directly, not through postQueued, after the engine
// has been switched.
void MusicPlayManager::setEqualizerOn(bool on) {
  setPref(kPrefKeyEqualizerOn, on);
  audioPlayer_->setEqualizerEnabled(on);
  auto [section, row] = equalizerType();
  post(MusicPlayManagerDidChangeEqualizerNotification,
       {{MusicPlayManagerEqualizerOnKey, equalizerOn()},
        {MusicPlayManagerEqualizerTypeKey, platform::Array{section, row}}});
}

std::pair<int64_t, int64_t> MusicPlayManager::equalizerType() const {
  return {pref(kPrefKeyEqualizerTypeIsUser).toInt(), pref(kPrefKeyEqualizerTypeId).toInt()};
}

// The position is saved as two values, for example section 1, row 3 as 1 under the first key and 3
// under the second. Both are written before a single synchronize, which is why this bypasses
// setPref.
void MusicPlayManager::setEqualizerType(std::pair<int64_t, int64_t> indexPath) {
  prefs().setPrefObject(indexPath.first, kPrefKeyEqualizerTypeIsUser);
  prefs().setPrefObject(indexPath.second, kPrefKeyEqualizerTypeId);
  prefs().synchronize();
  applyEqualizerPreset(indexPath.first, indexPath.second);
  auto [section, row] = equalizerType();
  post(MusicPlayManagerDidChangeEqualizerNotification,
       {{MusicPlayManagerEqualizerOnKey, equalizerOn()},
        {MusicPlayManagerEqualizerTypeKey, platform::Array{section, row}}});
}

// Changes only the engine, not the stored position: if section 1, row 3 is gone, the engine gets
// section 0, row 0 while equalizerType() still reports 1 and 3. Without a preset source, or when
// the first preset is missing as well, the current settings stay.
void MusicPlayManager::applyEqualizerPreset(int64_t section, int64_t row) {
  if (!presets_) return;
  // A stored preset that no longer exists falls back to the first one rather than leaving the
  // engine without settings.
  auto settings = presets_->equalizerSettings(section, row);
  if (!settings) settings = presets_->equalizerSettings(0, 0);
  if (settings) setCurEqualizerSettings(settings);
}

void MusicPlayManager::setCurEqualizerSettings(std::shared_ptr<OvEqualizerSettings> settings) {
  // The member must be assigned before the next line, which moves `settings` away and leaves it
  // empty.
  curEqualizerSettings_ = settings;
  audioPlayer_->setEqualizerSettings(std::move(settings));
}

bool MusicPlayManager::surroundOn() const { return pref(kPrefKeySurroundOn).toBool(); }

// Same order as the equaliser switch: store, engine, then a notification whose values are read
// back from the store.
void MusicPlayManager::setSurroundOn(bool on) {
  setPref(kPrefKeySurroundOn, on);
  audioPlayer_->setSurroundEnabled(on);
  post(MusicPlayManagerDidChangeSurroundNotification,
       {{MusicPlayManagerSurroundOnKey, surroundOn()}, {MusicPlayManagerSurroundTypeKey, surroundIndex()}});
}

uint64_t MusicPlayManager::surroundIndex() const { return uint64_t(pref(kPrefKeySurroundIndex).toInt()); }

void MusicPlayManager::setSurroundIndex(uint64_t index) {
  setPref(kPrefKeySurroundIndex, index);
  applySurroundPreset(index);
  post(MusicPlayManagerDidChangeSurroundNotification,
       {{MusicPlayManagerSurroundOnKey, surroundOn()}, {MusicPlayManagerSurroundTypeKey, surroundIndex()}});
}

// Follows the equaliser's fallback, with preset 0 as the substitute; the stored index is left
// alone, so surroundIndex() may differ from the preset in use.
void MusicPlayManager::applySurroundPreset(uint64_t index) {
  if (!presets_) return;
  auto settings = presets_->surroundPreset(index);
  if (!settings) settings = presets_->surroundPreset(0);
  if (settings) audioPlayer_->setSurroundSettings(settings);
}

// ---------------------------------------------------------------------------------------------
// Sound settings

bool MusicPlayManager::upSamplingOn() const { return pref(kPrefKeyUpSamplingOn).toBool(); }

// Must store before calling updateUpSampling(), which takes no argument and reads both switches
// from the preferences.
void MusicPlayManager::setUpSamplingOn(bool on) {
  setPref(kPrefKeyUpSamplingOn, on);
  updateUpSampling();
}

bool MusicPlayManager::integralMultipleOn() const { return pref(kPrefKeyIntegralMultipleOn).toBool(); }

void MusicPlayManager::setIntegralMultipleOn(bool on) {
  setPref(kPrefKeyIntegralMultipleOn, on);
  updateUpSampling();
}

// Folds two switches into one engine mode. The integral-multiple switch counts only while
// up-sampling is on: off and on gives the source rate, on and on gives power of two, on and off
// gives the highest rate.
void MusicPlayManager::updateUpSampling() {
  OvUpSamplingMode mode = OvUpSamplingModeSourceRate;
  if (upSamplingOn()) mode = integralMultipleOn() ? OvUpSamplingModePowerOfTwo : OvUpSamplingModeHighest;
  audioPlayer_->setUpSamplingMode(mode);
}

bool MusicPlayManager::DSDModeDoP() const { return pref(kPrefKeyDSDModeDoP).toBool(); }

// As with up-sampling, the value is stored first because updateDSDMode() reads it back.
void MusicPlayManager::setDSDModeDoP(bool on) {
  setPref(kPrefKeyDSDModeDoP, on);
  updateDSDMode();
}

void MusicPlayManager::updateDSDMode() { audioPlayer_->setDSDMode(DSDModeDoP() ? OvDSDModeDoP : OvDSDModePCM); }

uint32_t MusicPlayManager::DSDQualityMode() const { return uint32_t(pref(kPrefKeyDSDQualityMode).toInt()); }

// The preference holds the engine's own enum number, so renumbering OvDSDQualityMode would change
// the meaning of values already saved.
void MusicPlayManager::setDSDQualityMode(uint32_t mode) {
  setPref(kPrefKeyDSDQualityMode, mode);
  audioPlayer_->setDSDQualityMode(OvDSDQualityMode(mode));
}

bool MusicPlayManager::fadeEffectOn() const { return pref(kPrefKeyFadeEffectOn).toBool(); }

void MusicPlayManager::setFadeEffectOn(bool on) {
  setPref(kPrefKeyFadeEffectOn, on);
  audioPlayer_->setFade(on);
}

bool MusicPlayManager::resumeMusicCallOn() const { return pref(kPrefKeyResumeMusicCallOn).toBool(); }

void MusicPlayManager::setResumeMusicCallOn(bool on) {
  setPref(kPrefKeyResumeMusicCallOn, on);
  audioPlayer_->setResumeInterrupted(on);
  // The renderer player is given what the engine reports after the change, not `on` itself, so the
  // two players agree.
  dlnaAudioPlayer_->setResumeInterrupted(audioPlayer_->resumeInterrupted());
}

// The default of 384000 Hz stands in only for a missing value and is not written back. A stored
// 96000 comes back as 96000.
uint32_t MusicPlayManager::maxSamplingRateOutputDAC() const {
  const platform::Value value = pref(kPrefKeyMaxSamplingRateOutputDAC);
  return value.isNull() ? kDefaultMaxSamplingRateOutputDACHz : uint32_t(value.toInt());
}

void MusicPlayManager::setMaxSamplingRateOutputDAC(uint32_t rateHz) {
  setPref(kPrefKeyMaxSamplingRateOutputDAC, rateHz);
  audioPlayer_->setMaxSamplingrate(rateHz);
}

int64_t MusicPlayManager::soundQualityForLHDC() const { return pref(kPrefKeySoundQualityForLHDC).toInt(); }
// Only stored: unlike the setters above, this one and the import location pass nothing to the
// engine, so whoever uses the value has to read it.
void MusicPlayManager::setSoundQualityForLHDC(int64_t quality) { setPref(kPrefKeySoundQualityForLHDC, quality); }
int64_t MusicPlayManager::importStorageLocation() const { return pref(kPrefKeyImportStorageLocation).toInt(); }
void MusicPlayManager::setImportStorageLocation(int64_t location) { setPref(kPrefKeyImportStorageLocation, location); }

// ---------------------------------------------------------------------------------------------
// Online-store values

MusicPlayManager::Text MusicPlayManager::moraSigninMailAddress() const { return textPref(kPrefKeyMoraMailAddress); }
// The mail address is an ordinary preference, whereas the password and session below go through
// the secret store. Passing none clears either kind.
void MusicPlayManager::setMoraSigninMailAddress(const Text& text) { setTextPref(kPrefKeyMoraMailAddress, text); }
MusicPlayManager::Text MusicPlayManager::moraSigninPassword() const { return secret(kPrefKeyMoraPassword); }
void MusicPlayManager::setMoraSigninPassword(const Text& text) { setSecret(kPrefKeyMoraPassword, text); }
MusicPlayManager::Text MusicPlayManager::moraSessionInfo() const { return secret(kPrefKeyMoraSessionInfo); }
void MusicPlayManager::setMoraSessionInfo(const Text& text) { setSecret(kPrefKeyMoraSessionInfo, text); }
int64_t MusicPlayManager::importFilterYear() const { return pref(kPrefKeyImportFilterYear).toInt(); }
void MusicPlayManager::setImportFilterYear(int64_t year) { setPref(kPrefKeyImportFilterYear, year); }
MusicPlayManager::Text MusicPlayManager::ototoySigninMailAddress() const {
  return textPref(kPrefKeyOtotoyMailAddress);
}
void MusicPlayManager::setOtotoySigninMailAddress(const Text& text) { setTextPref(kPrefKeyOtotoyMailAddress, text); }
MusicPlayManager::Text MusicPlayManager::ototoySigninPassword() const { return secret(kPrefKeyOtotoyPassword); }
void MusicPlayManager::setOtotoySigninPassword(const Text& text) { setSecret(kPrefKeyOtotoyPassword, text); }
MusicPlayManager::Text MusicPlayManager::ototoySessionInfo() const { return secret(kPrefKeyOtotoySessionInfo); }
void MusicPlayManager::setOtotoySessionInfo(const Text& text) { setSecret(kPrefKeyOtotoySessionInfo, text); }
int64_t MusicPlayManager::ototoyImportFilterYear() const { return pref(kPrefKeyOtotoyImportFilterYear).toInt(); }
void MusicPlayManager::setOtotoyImportFilterYear(int64_t year) { setPref(kPrefKeyOtotoyImportFilterYear, year); }
// A stored value that is not a date reads as none, the same answer as when nothing has been saved.
std::optional<platform::Date> MusicPlayManager::eOrvaloOldestOrderDate() const {
  const platform::Value value = pref(kPrefKeyEOrvaloOldestOrderDate);
  if (!value.isDate()) return std::nullopt;
  return value.dateValue();
}
// None is written as a null value, which the getter's isDate test turns back into none.
void MusicPlayManager::setEOrvaloOldestOrderDate(const std::optional<platform::Date>& date) {
  setPref(kPrefKeyEOrvaloOldestOrderDate, date ? platform::Value(*date) : platform::Value());
}
MusicPlayManager::Text MusicPlayManager::eOrvaloOldestOrderId() const { return textPref(kPrefKeyEOrvaloOldestOrderId); }
void MusicPlayManager::setEOrvaloOldestOrderId(const Text& text) { setTextPref(kPrefKeyEOrvaloOldestOrderId, text); }
MusicPlayManager::Text MusicPlayManager::eOrvaloDeviceInfo() const { return textPref(kPrefKeyEOrvaloDeviceInfo); }
void MusicPlayManager::setEOrvaloDeviceInfo(const Text& text) { setTextPref(kPrefKeyEOrvaloDeviceInfo, text); }
MusicPlayManager::Text MusicPlayManager::eOrvaloUUIDInfo() const { return textPref(kPrefKeyEOrvaloUUIDInfo); }
void MusicPlayManager::setEOrvaloUUIDInfo(const Text& text) { setTextPref(kPrefKeyEOrvaloUUIDInfo, text); }
int64_t MusicPlayManager::eOrvaloImportFilterYear() const { return pref(kPrefKeyEOrvaloImportFilterYear).toInt(); }
void MusicPlayManager::setEOrvaloImportFilterYear(int64_t year) { setPref(kPrefKeyEOrvaloImportFilterYear, year); }
int64_t MusicPlayManager::eOrvaloListNumber() const { return pref(kPrefKeyEOrvaloListNumber).toInt(); }
void MusicPlayManager::setEOrvaloListNumber(int64_t number) { setPref(kPrefKeyEOrvaloListNumber, number); }
