// PreferenceManager's encrypted values, apart from the rest so that a program that reads and
// writes only plain preferences (library-cli, for one) links no libcrypto: its loading and
// relocation are a good part of such a program's start.
#include <cstdio>

#include "library/prefs/PreferenceManager.h"
#include "platform/Crypto.h"
#include "platform/KeyedArchive.h"
#include "platform/UserDefaults.h"

using platform::Data;
using platform::KeyedArchive;
using platform::UserDefaults;
using platform::Value;

namespace {

// A view of the string's own bytes, not a copy: valid only while `s` lives and is not changed.
std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

// Asks for the key without creating one, so reading never writes to the store. With no key, no
// stored value, a failed decryption or an unreadable archive, the result is the same null.
Value PreferenceManager::manualWifiSettingItem() const {
  std::string key = manualWifiSettingEncryptKey(false);
  if (key.empty()) return Value();
  std::optional<Data> archive = prefObjectForKey(kPrefKeyManualWifiSetting, key);
  if (!archive) return Value();
  return KeyedArchive::unarchive(*archive).value_or(Value());
}

// The three-argument call picks the encrypting overload. A null item passes `create` as false, so
// removing the setting does not leave a new key behind; the key may then be empty, which does no
// harm because nothing is encrypted.
void PreferenceManager::setManualWifiSettingItem(const Value& item) {
  setPrefObject(item, kPrefKeyManualWifiSetting, manualWifiSettingEncryptKey(!item.isNull()));
}

// A stored key is never replaced, since a value encrypted under it could no longer be decrypted.
// The lock keeps the check and the store together.
std::string PreferenceManager::manualWifiSettingEncryptKey(bool create) const {
  std::lock_guard lock(encryptKeyMutex_);
  std::string key = UserDefaults::standard().stringForKey(kPrefKeyManualWifiSettingEncryptKey);
  if (key.empty() && create) {
    key = kManualWifiSettingFirstKey;
    // No disk write is requested here; setManualWifiSettingItem gets one from the synchronize()
    // that ends the encrypting setPrefObject.
    UserDefaults::standard().setString(key, kPrefKeyManualWifiSettingEncryptKey);
  }
  return key;
}

void PreferenceManager::setPrefObject(const Value& object, const std::string& key,
                                      const std::string& encryptKey) {
  // Stays null for a null object, which makes the plain overload below remove the key.
  Value stored;
  if (!object.isNull()) {
    std::optional<Data> archive = KeyedArchive::archive(object);
    std::optional<Data> encrypted = archive ? encryptData(*archive, encryptKey) : std::nullopt;
    if (!encrypted) {
      // Names only the preference key, not its value. Returning here leaves the old stored value
      // in place.
      std::fprintf(stderr, "PreferenceManager: cannot archive and encrypt %s\n", key.c_str());
      return;
    }
    stored = Value(std::move(*encrypted));
  }
  setPrefObject(stored, key);
  synchronize();
}

std::optional<Data> PreferenceManager::prefObjectForKey(const std::string& key,
                                                        const std::string& encryptKey) const {
  Value stored = prefObjectForKey(key);
  // An entry of another type counts as no encrypted value.
  if (!stored.isData()) return std::nullopt;
  return decryptData(stored.dataValue(), encryptKey);
}

Data PreferenceManager::makeHashData(std::span<const uint8_t> data) {
  platform::Crypto::Sha256Digest digest = platform::Crypto::sha256(data);
  return Data(digest.begin(), digest.end());
}

std::optional<Data> PreferenceManager::encryptData(std::span<const uint8_t> data,
                                                   const std::string& key) {
  // The 32 digest bytes supply both key and IV, so nothing but the ciphertext has to be stored.
  Data hash = makeHashData(bytesOf(key));
  return platform::Crypto::aes128CbcEncrypt(data, std::span<const uint8_t, 16>(hash.data(), 16),
                                            std::span<const uint8_t, 16>(hash.data() + 16, 16));
}

std::optional<Data> PreferenceManager::decryptData(std::span<const uint8_t> data,
                                                   const std::string& key) {
  // Must split the digest exactly as encryptData does, or values already stored become unreadable.
  Data hash = makeHashData(bytesOf(key));
  return platform::Crypto::aes128CbcDecrypt(data, std::span<const uint8_t, 16>(hash.data(), 16),
                                            std::span<const uint8_t, 16>(hash.data() + 16, 16));
}
