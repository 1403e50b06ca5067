/*
 * Loads the surround presets once, in the constructor, and hands them out by index. sharedManager
 * builds its one instance on the first call, so the file is read then and not again. presetAtIndex
 * gives shared pointers to the stored objects, not copies, so a change made through one of them is
 * seen by everyone who holds that preset.
 */
#include "settings/presets/SurroundManager.h"

#include "platform/LocalizedString.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "settings/presets/PresetValue.h"

namespace fs = std::filesystem;
using presetvalue::floatValue;
using presetvalue::unsignedValue;

SurroundManager& SurroundManager::sharedManager() {
  static SurroundManager instance(platform::Paths::resources() / kPresetResourceName);
  return instance;
}

SurroundManager::SurroundManager(const fs::path& presetFile) : presets_(loadWithContentsOfFile(presetFile)) {}

std::vector<std::shared_ptr<OvSurroundSettings>> SurroundManager::loadWithContentsOfFile(const fs::path& path) {
  std::vector<std::shared_ptr<OvSurroundSettings>> presets;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return presets;
  const auto root = platform::PropertyList::readFile(path);
  if (!root || !root->isArray()) return presets;
  for (const platform::Value& preset : root->arrayValue()) {
    auto settings = std::make_shared<OvSurroundSettings>();
    // Without a string under "Name" the settings keep the name they were constructed with.
    if (const platform::Value& name = preset["Name"]; name.isString())
      settings->setName(platform::localizedString(name.stringValue()));
    settings->setReverbRoomType(unsignedValue(preset["ReverbRoomType"]));
    settings->setSpatialMixerAttenuationCurve(unsignedValue(preset["SpatialMixerAttenuationCurve"]));
    settings->setGain(floatValue(preset["Gain"]));
    settings->setPlaybackRate(floatValue(preset["PlaybackRate"]));
    settings->setReverbBlend(floatValue(preset["ReverbBlend"]));
    settings->setGlobalReverbGain(floatValue(preset["GlobalReverbGain"]));
    settings->setOcclusionAttenuation(floatValue(preset["OcclusionAttenuation"]));
    presets.push_back(std::move(settings));
  }
  return presets;
}

// The index is unsigned, so one comparison is enough: a negative number converted to it lies far
// past the end and gives null.
std::shared_ptr<OvSurroundSettings> SurroundManager::presetAtIndex(uint64_t index) const {
  return index < presets_.size() ? presets_[index] : nullptr;
}
