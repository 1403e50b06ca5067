/*
 * Keeps two lists of preset dictionaries in memory and turns them into equaliser settings and
 * back. Both lists are read in the constructor; after that only the user list changes. Lookups go
 * through listOfSection and presetAt, which turn a section and row into a dictionary or null.
 * Adding, updating and deleting change the user list first and then have writeToFile save the
 * whole of it, so memory may run ahead of the file. What the constructor learns about the user
 * file decides whether writeToFile may write at all.
 */
#include "settings/presets/EqualizerManager.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "platform/DamagedFiles.h"
#include "platform/LocalizedString.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "settings/presets/PresetValue.h"

namespace fs = std::filesystem;
using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// A missing file, or one whose root is no array, gives an empty list. The fixed presets are never
// written, so nothing has to be set aside as in readUserArray.
Array readArray(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {};
  const auto value = platform::PropertyList::readFile(file);
  return value && value->isArray() ? value->arrayValue() : Array{};
}

// The user's presets. A file that is no list of presets (or a folder in its place) is set
// aside, never saved over; one that cannot be read at all (no permission) is kept, and
// `unreadable` tells the manager not to write over it.
Array readUserArray(const fs::path& file, bool* unreadable) {
  *unreadable = false;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone does not count as
  // missing; it goes on to the checks below and is set aside.
  const fs::file_status status = fs::symlink_status(file, ec);
  // Tested before ec, because ec may be set for a missing file too, and a first run without a user
  // file must not block saving.
  if (status.type() == fs::file_type::not_found) return {};
  if (ec) {
    *unreadable = true;
    return {};
  }
  if (!fs::is_regular_file(fs::status(file, ec))) {
    // If what is there cannot be moved out of the way, saving is blocked, as the next write would
    // replace it.
    if (!platform::DamagedFiles::setAside(file)) *unreadable = true;
    return {};
  }
  platform::Error error;
  const auto value = platform::PropertyList::readFile(file, &error);
  if (value && value->isArray()) return value->arrayValue();
  // Only an input/output error keeps the file in place. Content that does not parse, or parses to
  // something other than an array, falls through to being set aside.
  if (!value && error.code == platform::PropertyList::kErrorIO) {
    std::fprintf(stderr, "EqualizerManager: %s\n", error.description.c_str());
    *unreadable = true;
    return {};
  }
  if (!platform::DamagedFiles::setAside(file)) *unreadable = true;
  return {};
}

// Tells the settings' own keys from bands. getSettingsWithIndexPath takes every other key for a
// frequency, so a new key that is no band must be added here as well.
bool isSettingKey(const std::string& key) {
  return key == EqualizerManager::kNameKey || key == EqualizerManager::kGainKey ||
         key == EqualizerManager::kBalanceKey;
}

}  // namespace

EqualizerManager& EqualizerManager::sharedManager() {
  static EqualizerManager instance(platform::Paths::resources() / kPresetResourceName,
                                   platform::Paths::documents());
  return instance;
}

EqualizerManager::EqualizerManager(const fs::path& presetFile, std::optional<fs::path> documents)
    : presetSettingList_(readArray(presetFile)), documents_(std::move(documents)) {
  // The parameter was moved from in the initialiser list, so the folder is read from the member
  // here.
  if (!documents_) return;
  const fs::path userFile = *documents_ / kUserFileName;
  platform::DamagedFiles::removeInterruptedSaves(userFile);
  userSettingList_ = readUserArray(userFile, &userFileUnreadable_);
}

const Array* EqualizerManager::listOfSection(int64_t section) const {
  if (section == kPresetSection) return &presetSettingList_;
  if (section == kUserSection) return &userSettingList_;
  return nullptr;
}

// The pointer leads into the list itself and holds only until the next change of that list.
const Value* EqualizerManager::presetAt(IndexPath indexPath) const {
  const Array* list = listOfSection(indexPath.section);
  if (!list || indexPath.row < 0 || static_cast<uint64_t>(indexPath.row) >= list->size()) return nullptr;
  return &(*list)[static_cast<size_t>(indexPath.row)];
}

// Counts the lists without renumbering them: with user presets alone the result is 1, while those
// presets stay in section 1.
int64_t EqualizerManager::sectionCount() const {
  return (presetSettingList_.empty() ? 0 : 1) + (userSettingList_.empty() ? 0 : 1);
}

int64_t EqualizerManager::getRowCountInSection(int64_t section) const {
  const Array* list = listOfSection(section);
  return list ? static_cast<int64_t>(list->size()) : 0;
}

std::string EqualizerManager::getNameWithIndexPath(IndexPath indexPath) const {
  const Value* preset = presetAt(indexPath);
  if (!preset) return "";
  const Value& name = (*preset)[kNameKey];
  if (!name.isString()) return "";
  return indexPath.section == kPresetSection ? platform::localizedString(name.stringValue())
                                             : name.stringValue();
}

std::shared_ptr<OvEqualizerSettings> EqualizerManager::getSettingsWithIndexPath(IndexPath indexPath) const {
  const Value* preset = presetAt(indexPath);
  if (!preset) return nullptr;
  auto settings = std::make_shared<OvEqualizerSettings>();
  settings->setGain(presetvalue::floatValue((*preset)[kGainKey]));
  settings->setBalance(presetvalue::floatValue((*preset)[kBalanceKey]));
  std::vector<std::shared_ptr<OvBandParameter>> bands;
  for (const auto& [key, value] : preset->dictionaryValue()) {
    if (isSettingKey(key)) continue;
    bands.push_back(std::make_shared<OvBandParameter>(presetvalue::floatValueOfText(key), presetvalue::floatValue(value),
                                                      kBandwidthOctaves));
  }
  settings->setBandData(std::move(bands));
  return settings;
}

Dictionary EqualizerManager::settingsToDictionary(const OvEqualizerSettings& settings,
                                                  const std::optional<std::string>& name) {
  Dictionary preset;
  preset[kGainKey] = Value(double{settings.gain()});
  preset[kBalanceKey] = Value(double{settings.balance()});
  if (name) preset[kNameKey] = Value(*name);
  for (const auto& band : settings.bandData()) {
    if (!band) continue;
    // 31.5 becomes the key 31. The largest int rounds up to 2147483648 as a float, one more than
    // an int holds, so the upper bound itself is excluded.
    const float frequency = std::trunc(band->frequency());
    // The key is the frequency as an int; a value without one cannot be stored.
    if (!std::isfinite(frequency) || frequency < static_cast<float>(std::numeric_limits<int>::min()) ||
        frequency >= static_cast<float>(std::numeric_limits<int>::max()))
      continue;
    preset[std::to_string(static_cast<int>(frequency))] = Value(double{band->gain()});
  }
  return preset;
}

int64_t EqualizerManager::addUserInfoManager(const OvEqualizerSettings& settings,
                                             const std::optional<std::string>& name) {
  userSettingList_.push_back(Value(settingsToDictionary(settings, name)));
  writeToFile();
  // Returned even when the save failed, since the preset is in the list either way.
  return static_cast<int64_t>(userSettingList_.size()) - 1;
}

void EqualizerManager::updateUserInfoManager(const OvEqualizerSettings& settings, int64_t row) {
  if (row < 0 || static_cast<uint64_t>(row) >= userSettingList_.size()) return;
  // The whole dictionary is rebuilt, so bands and a name that the new settings lack do not survive
  // from the old preset.
  userSettingList_[static_cast<size_t>(row)] = Value(settingsToDictionary(settings, settings.equalizerName()));
  writeToFile();
}

void EqualizerManager::deleteUserInfoManager(int64_t row) {
  if (row < 0 || static_cast<uint64_t>(row) >= userSettingList_.size()) return;
  userSettingList_.erase(userSettingList_.begin() + static_cast<std::ptrdiff_t>(row));
  writeToFile();
}

std::optional<fs::path> EqualizerManager::userFilePath() const {
  if (!documents_) return std::nullopt;
  return *documents_ / kUserFileName;
}

bool EqualizerManager::writeToFile(platform::Error* error) {
  const auto file = userFilePath();
  if (!file) return false;
  platform::Error writeError;
  if (userFileUnreadable_) {
    // Saving now would replace the presets the file holds with the few in memory.
    writeError = {platform::PropertyList::kErrorDomain, platform::PropertyList::kErrorIO,
                  file->string() + " could not be read; the presets are not saved over it", {}};
  } else if (platform::PropertyList::writeFile(Value(userSettingList_), *file, platform::PropertyList::Format::Xml,
                                               &writeError)) {
    // Lets the next failure after this success be logged again.
    writeFailureLogged_ = false;
    return true;
  }
  // Its callers go on with the list in memory; say once that the presets are not saved.
  if (!writeFailureLogged_) {
    std::fprintf(stderr, "EqualizerManager: the user presets could not be saved: %s\n",
                 writeError.description.c_str());
    writeFailureLogged_ = true;
  }
  // Moved from only now, as the log line above still needs the description.
  if (error) *error = std::move(writeError);
  return false;
}
