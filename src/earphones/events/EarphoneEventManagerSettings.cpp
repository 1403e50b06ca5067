// The per-model button settings: one dictionary per model in the preference store, read whole
// and written whole, with the defaults standing in until the model's first write.
#include <algorithm>

#include "earphones/events/EarphoneEventManager.h"
#include "library/prefs/PreferenceManager.h"

namespace {

// These two names end up in the stored preferences and serve both the writer and the reader of an
// equalizer slot, so changing either would leave lists that are already saved unreadable.
constexpr const char* kRowKey = "row";
constexpr const char* kSectionKey = "section";

}  // namespace

// Turns a model name into the preference key its dictionary is stored under. An absent or unknown
// name gives no key, which the readers answer with the defaults and storeValue answers with a
// refusal.
std::optional<std::string> EarphoneEventManager::earphoneName(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  if (*name == kEarphoneModelVXT47) return std::string(kPrefKeyEEMDeviceName);
  if (*name == kEarphoneModelVXC58) return std::string(kPrefKeyEEMDeviceNameVX_C58);
  if (*name == kEarphoneModelVXK84) return std::string(kPrefKeyEEMDeviceNameVX_K84);
  return std::nullopt;
}

// Slot i starts out holding preset row i and surround i, and both current indexes point at the
// last slot. All five entries that the getters look up are present here.
platform::Dictionary EarphoneEventManager::defaultDictionary() {
  platform::Array equalizers, surrounds;
  for (int64_t i = 0; i < int64_t(kSlotCount); ++i) {
    equalizers.push_back(platform::Dictionary{{kRowKey, i}, {kSectionKey, int64_t(EqualizerManager::kPresetSection)}});
    surrounds.push_back(i);
  }
  return {{kPrefKeyEEMEventType, int64_t(EarphoneEventTypeEqualizer)},
          {kPrefKeyEEMCurrentEqualizerIndex, int64_t(kSlotCount - 1)},
          {kPrefKeyEEMCurrentSurroundIndex, int64_t(kSlotCount - 1)},
          {kPrefKeyEEMCurrentEqualizerSettings, std::move(equalizers)},
          {kPrefKeyEEMCurrentSurroundSettings, std::move(surrounds)}};
}

// Expects the storage key that earphoneName returns, not the model name itself. A stored
// dictionary is taken as it is, without filling gaps from the defaults, while anything stored that
// is not a dictionary is ignored as a whole.
platform::Dictionary EarphoneEventManager::dictionaryWithDeviceName(const std::optional<std::string>& key) const {
  if (!key) return defaultDictionary();
  const platform::Value stored = preferences_.prefObjectForKey(*key);
  return stored.isDictionary() ? stored.dictionaryValue() : defaultDictionary();
}

namespace {

// Hands back a reference into the caller's dictionary, so that dictionary has to outlive its use.
// The shared empty value for a missing key is static and therefore stays valid.
const platform::Value& entry(const platform::Dictionary& dictionary, const char* key) {
  static const platform::Value none;
  const auto it = dictionary.find(key);
  return it == dictionary.end() ? none : it->second;
}

}  // namespace

int64_t EarphoneEventManager::eventTypeWithDeviceName(const std::optional<std::string>& name) const {
  // The temporary dictionary lives until the end of this full expression, long enough for toInt to
  // read through the reference that entry returns.
  return entry(dictionaryWithDeviceName(earphoneName(name)), kPrefKeyEEMEventType).toInt(0);
}

int64_t EarphoneEventManager::currentEqualizerIndexWithDeviceName(const std::optional<std::string>& name) const {
  return entry(dictionaryWithDeviceName(earphoneName(name)), kPrefKeyEEMCurrentEqualizerIndex).toInt(0);
}

int64_t EarphoneEventManager::currentSurroundIndexWithDeviceName(const std::optional<std::string>& name) const {
  return entry(dictionaryWithDeviceName(earphoneName(name)), kPrefKeyEEMCurrentSurroundIndex).toInt(0);
}

std::vector<EarphoneEventManager::IndexPath> EarphoneEventManager::equalizerSettingsWithDeviceName(
    const std::optional<std::string>& name) const {
  std::vector<IndexPath> paths;
  // Kept in a named variable because the loop below walks an array inside it; a temporary in the
  // loop's range expression could be destroyed before the first pass.
  const platform::Dictionary dictionary = dictionaryWithDeviceName(earphoneName(name));
  for (const auto& slot : entry(dictionary, kPrefKeyEEMCurrentEqualizerSettings).arrayValue())
    paths.push_back({slot[kSectionKey].toInt(0), slot[kRowKey].toInt(0)});
  return paths;
}

std::vector<int64_t> EarphoneEventManager::surroundSettingsWithDeviceName(const std::optional<std::string>& name) const {
  std::vector<int64_t> slots;
  const platform::Dictionary dictionary = dictionaryWithDeviceName(earphoneName(name));
  for (const auto& slot : entry(dictionary, kPrefKeyEEMCurrentSurroundSettings).arrayValue())
    slots.push_back(slot.toInt(0));
  return slots;
}

bool EarphoneEventManager::validRangeEqualizerIndex(int64_t index, const std::optional<std::string>& name) {
  // The cast folds both bounds into one comparison: -1 becomes 18446744073709551615 and fails like
  // any index past the end. Only the presence of a name is tested here; whether the model is known
  // is settled in storeValue.
  return name && uint64_t(index) < kSlotCount;
}
bool EarphoneEventManager::validRangeSurroundIndex(int64_t index, const std::optional<std::string>& name) {
  return name && uint64_t(index) < kSlotCount;
}
bool EarphoneEventManager::validEqualizerCount(size_t count, const std::optional<std::string>& name) {
  return name && count == kSlotCount;
}
bool EarphoneEventManager::validSurroundCount(size_t count, const std::optional<std::string>& name) {
  return name && count == kSlotCount;
}

bool EarphoneEventManager::storeValue(const std::optional<std::string>& name, const char* key, platform::Value value) {
  const auto storageKey = earphoneName(name);
  // A name that is none of the three models has nowhere to be stored.
  if (!storageKey) return false;
  // A model's first write starts from the defaults, so changing one entry also saves the other
  // four.
  platform::Dictionary dictionary = dictionaryWithDeviceName(storageKey);
  dictionary[key] = std::move(value);
  if (!preferences_.setPrefObject(platform::Value(std::move(dictionary)), *storageKey)) return false;
  preferences_.synchronize();
  return true;
}

bool EarphoneEventManager::setEventType(int64_t type, const std::optional<std::string>& name) {
  if (!name) return false;
  return storeValue(name, kPrefKeyEEMEventType, type);
}

bool EarphoneEventManager::setCurrentEqualizerIndex(int64_t index, const std::optional<std::string>& name) {
  if (!validRangeEqualizerIndex(index, name)) return false;
  return storeValue(name, kPrefKeyEEMCurrentEqualizerIndex, index);
}

bool EarphoneEventManager::setCurrentSurroundIndex(int64_t index, const std::optional<std::string>& name) {
  if (!validRangeSurroundIndex(index, name)) return false;
  return storeValue(name, kPrefKeyEEMCurrentSurroundIndex, index);
}

bool EarphoneEventManager::setEqualizerSettings(const std::vector<IndexPath>& settings,
                                                const std::optional<std::string>& name) {
  // A list replaces the stored one completely, so it must fill exactly kSlotCount slots; a shorter
  // or longer one is refused and the old list stays.
  if (!validEqualizerCount(settings.size(), name)) return false;
  platform::Array slots;
  for (const auto& path : settings) slots.push_back(platform::Dictionary{{kRowKey, path.row}, {kSectionKey, path.section}});
  return storeValue(name, kPrefKeyEEMCurrentEqualizerSettings, std::move(slots));
}

bool EarphoneEventManager::setSurroundSettings(const std::vector<int64_t>& settings, const std::optional<std::string>& name) {
  if (!validSurroundCount(settings.size(), name)) return false;
  platform::Array slots(settings.begin(), settings.end());
  return storeValue(name, kPrefKeyEEMCurrentSurroundSettings, std::move(slots));
}

// Keeps each model's slots in step after a user equalizer is removed. Slots on a higher user row
// move down one, and a slot on the deleted row falls back to a free preset. With preset 0, user 2
// and user 4 in the list, deleting user 2 gives preset 0, preset 1 and user 3.
void EarphoneEventManager::deleteEqualizerAtIndexPath(IndexPath deleted) {
  if (deleted.section != EqualizerManager::kUserSection) return;
  for (const auto& model : supportedDevices()) {
    const auto list = equalizerSettingsWithDeviceName(model);
    // The lowest preset row that no preset slot of the old list holds.
    int64_t freeRow = 0;
    // The search ends because a list of n slots can occupy at most n preset rows, so freeRow never
    // passes n.
    while (std::any_of(list.begin(), list.end(), [&](const IndexPath& p) {
      return p.section == EqualizerManager::kPresetSection && p.row == freeRow;
    }))
      ++freeRow;
    std::vector<IndexPath> renumbered;
    for (const auto& slot : list) {
      if (slot.section == EqualizerManager::kUserSection && slot.row > deleted.row)
        renumbered.push_back({EqualizerManager::kUserSection, slot.row - 1});
      else if (slot.section == EqualizerManager::kUserSection && slot.row == deleted.row)
        renumbered.push_back({EqualizerManager::kPresetSection, freeRow});
      else
        renumbered.push_back(slot);
    }
    // Written back even if no slot changed, so a model that had nothing stored gets its defaults
    // saved here.
    setEqualizerSettings(renumbered, model);
  }
}
