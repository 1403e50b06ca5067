// The store of equaliser presets: the fixed presets of the resource "presetEqualizer.plist" and
// the presets the user saved, kept in Documents/".UserEqualizer.db". Both files are property
// lists whose root is an array of preset dictionaries: "name" (a string-table key for a fixed
// preset, the typed name for a user preset), "gain" (dB), "revalance" (balance −1 … +1; the key is
// spelled so) and one band per other key, the key being the band's frequency in Hz as a decimal
// integer and the value its gain in dB. The user file is written as XML with every number a real,
// replaced atomically after each change.
//
// A preset is addressed by an index path: section 0 the fixed presets, section 1 the user's.
// Out-of-range paths never fail: names are "", settings none, row counts 0. Main thread only.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/graph/OvEqualizerSettings.h"
#include "platform/Error.h"
#include "platform/Value.h"

class EqualizerManager {
 public:
  struct IndexPath {
    int64_t section = 0;
    int64_t row = 0;
    auto operator<=>(const IndexPath&) const = default;
  };

  static constexpr const char* kPresetResourceName = "presetEqualizer.plist";
  static constexpr const char* kUserFileName = ".UserEqualizer.db";
  static constexpr int64_t kPresetSection = 0;
  static constexpr int64_t kUserSection = 1;
  static constexpr float kBandwidthOctaves = 2.0f;
  static constexpr const char* kNameKey = "name";
  static constexpr const char* kGainKey = "gain";
  static constexpr const char* kBalanceKey = "revalance";

  // Loads the resource from Paths::resources() and the user file from Paths::documents().
  static EqualizerManager& sharedManager();

  // The fixed presets from `presetFile`; the user presets from `documents`/.UserEqualizer.db, or
  // none kept at all (and nothing written) without a Documents folder.
  EqualizerManager(const std::filesystem::path& presetFile, std::optional<std::filesystem::path> documents);
  EqualizerManager(const EqualizerManager&) = delete;
  EqualizerManager& operator=(const EqualizerManager&) = delete;

  const platform::Array& presetSettingList() const { return presetSettingList_; }
  const platform::Array& userSettingList() const { return userSettingList_; }

  // The number of non-empty lists.
  int64_t sectionCount() const;
  int64_t getRowCountInSection(int64_t section) const;
  // A fixed preset's name translated through the string table; a user preset's as typed.
  std::string getNameWithIndexPath(IndexPath indexPath) const;
  // New settings without a name, bands of 2 octaves in the dictionary's key order.
  std::shared_ptr<OvEqualizerSettings> getSettingsWithIndexPath(IndexPath indexPath) const;

  // Appends a user preset and returns its row in section 1.
  int64_t addUserInfoManager(const OvEqualizerSettings& settings, const std::optional<std::string>& name);
  // Replaces the user preset at `row`, named with the settings' equalizerName; outside the list
  // nothing happens.
  void updateUserInfoManager(const OvEqualizerSettings& settings, int64_t row);
  // Removes the user preset at `row`; outside the list nothing happens.
  void deleteUserInfoManager(int64_t row);

  // "gain", "revalance", "name" when given, and one key per band (its frequency truncated to an
  // integer; a later band with the same key replaces an earlier one). A band whose frequency has
  // no integer form (not finite, beyond the int range) is left out.
  static platform::Dictionary settingsToDictionary(const OvEqualizerSettings& settings,
                                                   const std::optional<std::string>& name);

  // Writes the user list to the user file. A failure keeps the list in memory, is written once to
  // the log until a write succeeds again, and the next change tries the whole file again.
  bool writeToFile(platform::Error* error = nullptr);
  std::optional<std::filesystem::path> userFilePath() const;

 private:
  const platform::Array* listOfSection(int64_t section) const;
  const platform::Value* presetAt(IndexPath indexPath) const;

  platform::Array presetSettingList_;
  platform::Array userSettingList_;
  std::optional<std::filesystem::path> documents_;
  bool writeFailureLogged_ = false;
  bool userFileUnreadable_ = false;
};
